// The per-log settings dialog as the capture program opens it, over the real main window and its
// log windows: the settings button (one dialog per log, Apply reaching the running recorder), the
// recording locks, the log processor's ACTIVE and IDLE, the add-log road and the unload, the format
// chooser of an MP3 output, the silence period's refusal, and the planner's inline period editor.
#include "capture/shell/app/captureprogram.h"
#include "capture/options/core/directoryfileedits.h"
#include "capture/shell/core/capturestartup.h"
#include "capture/shell/periphery/windows/frmdisablelog.h"
#include "platform/widgetry/systeminformation.h"
#include "shared/logtypes/carvodirectory.h"
#include "shared/logtypes/carvodirentry.h"
#include "shared/logtypes/carvodirentrylist.h"
#include "capture/shell/app/tests/heldwriter.h"
#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "capture/engine/clogrecorder.h"
#include "capture/logsettings/core/driveinfo.h"
#include "capture/logsettings/windows/frmchooseaudioformat.h"
#include "capture/logsettings/windows/frmdiskspacecalc.h"
#include "capture/logsettings/windows/frmlogsettings.h"
#include "capture/logsettings/windows/udiskspacecalc.h"
#include "capture/logsettings/windows/uformateditor.h"
#include "capture/logsettings/windows/uloglength.h"
#include "capture/logsettings/windows/plannerchart.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/logmodel/clogperiods.h"
#include "capture/shell/app/logsettingshooks.h"
#include "shared/general/settingskeys.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/messagehandler.h"
#include "capture/shell/core/programsettings.h"
#include "capture/shell/core/shellstate.h"
#include "capture/shell/logwindow/core/logcontrol.h"
#include "capture/shell/logwindow/windows/frmlogcontrol.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/logcontrolslot.h"
#include "capture/shell/windows/tests/freshcaptureprogram.h"
#include "capture/shell/windows/tests/seedcapturelog.h"
#include "shared/logmodel/cstream.h"
#include "platform/profile/inifile.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/lockpassword.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "platform/widgetry/networkshares.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "shared/audiofiles/caudionct.h"
#include "testsupport/polling.h"
#include "testsupport/stallhere.h"
#include "testsupport/testsandbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>
#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>

namespace {

using namespace SettingsKeys;

// Every settings dialog the program has open.
QList<frmLogSettings*> openDialogs()
{
    QList<frmLogSettings*> list;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<frmLogSettings*>(w); d && d->isVisible())
            list << d;
    return list;
}

class LogSettingsWiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetCaptureProgram();
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("UseAddLogWizard"), 0, 0);
        root = testsupport::makeTempFolder(QStringLiteral("logsettingswiring"));
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int style, const QString&) {
            boxes << prompt;
            if (onPrompt)
                onPrompt();
            return (style & 7) == 4 ? startAnswer : 1;
        });
        GeneralUtilities::SetMessageBoxHandler([this](const QString& prompt, const QStringList&, const QString&, int) {
            boxes << prompt;
            if (onPrompt)
                onPrompt();
            if (!customAnswers.empty()) {
                const QString answer = customAnswers.front();
                customAnswers.pop_front();
                return answer;
            }
            return QStringLiteral("Don't Stop the Logs");
        });
    }
    void TearDown() override
    {
        onPrompt = {};
        ShellDialogs::SetHook({});
        for (const QString& n : NetworkShares::ShareNames())
            NetworkShares::RemoveShare(n);
        MessageBoxes::SetMsgBoxHandler({});
        GeneralUtilities::SetMessageBoxHandler({});
        ErrorList::resetInstance();
        platform::WaveDevices::useDefaultDeclarations();
    }

    // A configured log that does not start by itself.
    void seedLog(int n, bool enabled = true) { testsupport::seedCaptureLog(root, n, {.enabled = enabled}); }

    static frmLogControl* logWindow(frmAVCapture& w, int n)
    {
        for (const auto& slot : w.Logs().windows())
            if (slot->logNum() == n)
                if (auto* s = dynamic_cast<LogControlSlot*>(slot.get()))
                    return s->Form();
        return nullptr;
    }

    // The dialog of log n, opened by its log window's settings button.
    static frmLogSettings* openSettings(frmAVCapture& w, int n)
    {
        logWindow(w, n)->cmdSettings->Click();
        return frmLogSettings::openFor(qint16(n));
    }

    // Runs `act` on the modal settings dialog once it is up (the caller is blocked in it).
    void whenModal(std::function<void(frmLogSettings&)> act)
    {
        auto* timer = new QTimer;
        const QDeadlineTimer deadline(10000);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, deadline, act] {
            for (frmLogSettings* d : openDialogs()) {
                if (d->isModal()) {
                    timer->deleteLater();
                    modalSeen = true;
                    act(*d);
                    return;
                }
            }
            if (deadline.hasExpired())
                timer->deleteLater();
        });
        timer->start(10);
    }

    // The description a log folder's settings file holds.
    static QString storedDescription(const QString& folder)
    {
        CLog stored;
        return stored.LoadLog(folder, -1) ? stored.description : QStringLiteral("<not read>");
    }

    // What the event loop saw while an Apply waited for a log disk that stalled.
    struct StalledApply {
        bool applied = false;
        int stalls = 0;              // waits through which the loop turned while the disk stalled
        bool busyThroughout = true;  // the dialog showed itself busy at every turn of them
        bool dialogDisabled = false; // at one turn the whole dialog was disabled
    };

    // Runs the dialog's Apply from a queued call with the disk under the stall root frozen. Each
    // time the loop has turned 20 times inside the Apply while it waits, the disk goes on; each
    // question the operator is asked freezes it again, so the work after every answer meets a
    // stalled disk too. The loop never touches the disk while it is frozen (the test's thread is
    // the loop's: it would stall itself).
    StalledApply applyOnAStalledDisk(frmLogSettings& dialog)
    {
        namespace stall = testsupport::stallhere;
        StalledApply run;
        bool started = false;
        bool finished = false;
        bool frozen = false;
        int turns = 0;
        // A loop that stood on the disk is let go (and the test fails on the loop's waits).
        std::optional<stall::ThawAfter> guard;
        const auto freeze = [&] {
            stall::freeze();
            frozen = true;
            turns = 0;
            guard.emplace(60000);
        };
        onPrompt = [&] {
            if (started && !finished && !frozen)
                freeze();
        };
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (!started || finished || !frozen)
                return;
            const QCursor* cursor = QApplication::overrideCursor();
            run.busyThroughout = run.busyThroughout && cursor && cursor->shape() == Qt::WaitCursor;
            run.dialogDisabled = run.dialogDisabled || !dialog.isEnabled();
            if (++turns < 20)
                return;
            stall::thaw();
            frozen = false;
            guard.reset();
            ++run.stalls;
        });
        ticker.start(5);
        freeze();
        QTimer::singleShot(0, [&] {
            started = true;
            run.applied = dialog.Apply();
            finished = true;
        });
        EXPECT_TRUE(testsupport::pollUntil([&] { return finished; }, 300000)) << "the Apply never ended";
        onPrompt = {};
        stall::thaw();
        return run;
    }

    QString root;
    QStringList boxes;
    int startAnswer = 7;
    bool modalSeen = false;
    std::deque<QString> customAnswers;   // the answers to questions with buttons of their own, in order
    std::function<void()> onPrompt;      // called at every message box, before it is answered
};

// Every file under folder (its settings file aside) with its bytes, by its path inside folder.
QMap<QString, QByteArray> hourFiles(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(folder).relativeFilePath(path);
        if (name == QLatin1String("Arvo.ini"))
            continue;
        QFile f(path);
        files.insert(name, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
    }
    return files;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Two recorded hours of a stopped log, each with its audio and its hour file's action points.
void recordedHours(const QString& folder)
{
    for (const char* hour : {"0800", "0900"}) {
        const QString h = folder + QStringLiteral("/20260301/") + QLatin1String(hour) + QLatin1Char('/') + QLatin1String(hour);
        writeFile(h + QStringLiteral("00a.wav"), QByteArray(400, 'a'));
        writeFile(h + QStringLiteral("00.INF"), "[ActionDates]\r\nStandardAudioAt=2026-03-02 10:00\r\n"
                                                "ArchiveAudioAt=-1\r\nDeleteAudioAt=2026-04-01 10:00\r\n");
    }
}

QString iniValue(const QString& file, const char* section, const char* key)
{
    return platform::IniFile::readString(file, QLatin1String(section), QLatin1String(key), QStringLiteral("<none>"));
}

TEST_F(LogSettingsWiringTest, SettingsButtonOpensOneDialogPerLogAndApplyReachesTheRecorder)
{
    seedLog(1);
    seedLog(2);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    ASSERT_EQ(w.Logs().GetLogCount(), 2);
    frmLogControl* window2 = logWindow(w, 2);
    ASSERT_TRUE(window2);
    EXPECT_TRUE(window2->cmdSettings->isEnabled()) << "the dialog is there to be opened";

    CLogRecorder* recorder = w.Logs().GetLogRecorder(2);
    recorder->Stream()->Running = true;   // as while it records: the dialog edits the live log
    window2->cmdSettings->Click();
    ASSERT_EQ(openDialogs().size(), 1);
    QPointer<frmLogSettings> dialog = openDialogs().first();
    EXPECT_EQ(dialog->logNum(), 2);
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->parentWidget(), &w);
    EXPECT_EQ(dialog->txtLogName()->text(), "Studio 2");
    EXPECT_FALSE(dialog->cboSegmentCount()->isEnabled()) << "locked while the log records";

    // A second click brings the same dialog forward instead of opening another.
    window2->cmdSettings->Click();
    EXPECT_EQ(openDialogs().size(), 1);
    EXPECT_EQ(openDialogs().first(), dialog.data());

    const QString otherDescription = w.Logs().GetLogRecorder(1)->Log()->description;
    dialog->txtLogDescription()->setText(QStringLiteral("Morning show feed"));
    EXPECT_TRUE(dialog->Apply());
    EXPECT_EQ(recorder->Log()->description, "Morning show feed");
    EXPECT_TRUE(recorder->Stream()->Running);
    EXPECT_TRUE(testsupport::pollUntil([&] { return storedDescription(recorder->Stream()->LogPath()) == "Morning show feed"; }, 60000))
        << "stored by the log's writer";
    EXPECT_EQ(w.Logs().GetLogRecorder(1)->Log()->description, otherDescription) << "the other log is untouched";

    // Log 1's button opens a dialog of its own.
    logWindow(w, 1)->cmdSettings->Click();
    EXPECT_EQ(openDialogs().size(), 2);
    EXPECT_TRUE(frmLogSettings::openFor(1));

    recorder->Stream()->Running = false;
    w.close();
    EXPECT_TRUE(w.isUnloaded());
    EXPECT_FALSE(dialog) << "the unload closes the open dialogs";
    EXPECT_TRUE(openDialogs().isEmpty());
}

// The log window locks and unlocks its open dialog as its log starts and stops; the log processor's
// ACTIVE and IDLE reach the folder chooser of every open dialog.
TEST_F(LogSettingsWiringTest, RecordingLocksAndTheLogProcessorReachTheOpenDialog)
{
    seedLog(1);
    seedLog(2);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    logWindow(w, 1)->cmdSettings->Click();
    logWindow(w, 2)->cmdSettings->Click();
    frmLogSettings* one = frmLogSettings::openFor(1);
    frmLogSettings* two = frmLogSettings::openFor(2);
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(one->cboSegmentCount()->isEnabled());

    LogControl& control = logWindow(w, 1)->Control();
    control.StartVisLog();
    EXPECT_FALSE(one->cboSegmentCount()->isEnabled());
    EXPECT_FALSE(one->cmdChooseLogPath()->isEnabled());
    EXPECT_TRUE(two->cboSegmentCount()->isEnabled()) << "only the dialog of the log that started";
    control.StopVisLog();
    EXPECT_TRUE(one->cboSegmentCount()->isEnabled());
    EXPECT_TRUE(one->cmdChooseLogPath()->isEnabled());

    // The log folder label and the comments folder chooser are greyed only while the log processor
    // works on that log, and come back when it leaves it.
    struct Step {
        const char* message;
        bool oneLocked;
        bool twoLocked;
    };
    const Step steps[] = {
        {"ACTIVE 2", false, true},
        {"ACTIVE 1", true, false},
        {"IDLE", false, false},
        {"ACTIVE 1", true, false},
        {"ACTIVE 2", false, true},
    };
    for (const Step& s : steps) {
        w.MsgHandler()->CopyDataReceived(QString::fromLatin1(s.message));
        EXPECT_EQ(!one->cmdChooseLogPath()->isEnabled(), s.oneLocked) << s.message;
        EXPECT_EQ(!two->cmdChooseLogPath()->isEnabled(), s.twoLocked) << s.message;
        for (auto [dialog, locked] : {std::pair{one, s.oneLocked}, std::pair{two, s.twoLocked}}) {
            EXPECT_EQ(!dialog->lblLogPath()->isEnabled(), locked) << s.message << " log " << dialog->logNum();
            EXPECT_EQ(!dialog->cmdChooseAltCommentLoc()->isEnabled(), locked) << s.message << " log " << dialog->logNum();
        }
    }
    w.MsgHandler()->CopyDataReceived(QStringLiteral("IDLE"));
    // A recording log keeps its chooser locked when the log processor goes idle.
    w.Logs().GetLogRecorder(2)->Stream()->Running = true;
    w.MsgHandler()->CopyDataReceived(QStringLiteral("ACTIVE 1"));
    w.MsgHandler()->CopyDataReceived(QStringLiteral("IDLE"));
    EXPECT_TRUE(one->cmdChooseLogPath()->isEnabled());
    EXPECT_FALSE(two->cmdChooseLogPath()->isEnabled());
    w.Logs().GetLogRecorder(2)->Stream()->Running = false;
    w.close();
}

// "Add a Log", and the settings button of a disabled log, run the dialog modal over the main window:
// OK keeps the log (enabled, its settings saved, asked whether to start it), Cancel takes the last
// log's window away again.
TEST_F(LogSettingsWiringTest, AddingALogRunsTheDialogModalAndKeepsOrDropsTheLog)
{
    struct Case {
        const char* name;
        bool ok;
        bool disabledLog2;   // log 2 exists, disabled: its own settings button brings it back
    };
    const Case cases[] = {
        {"OK", true, false},
        {"Cancel", false, false},
        {"OK", true, true},
        {"Cancel", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.disabledLog2 ? " on disabled log 2" : " on a new log"));
        platform::RegistryStore::instance().deleteKey(kCaptureKey);
        seedLog(1);
        if (c.disabledLog2)
            seedLog(2, false);
        boxes.clear();
        modalSeen = false;
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        // The load reads the stored choice of the add-log road: here the settings dialog's.
        program.settings().setUseAddLogWizard(false);
        w.show();
        QString shownFor;
        whenModal([&](frmLogSettings& d) {
            shownFor = QString::number(d.logNum());
            EXPECT_EQ(d.parentWidget(), &w);
            d.txtLogName()->setText(QStringLiteral("Added %1").arg(c.name));
            // The client folder as the operator would choose it: here, the log folder itself.
            d.lblClientLogPath()->setText(d.lblLogPath()->text());
            (c.ok ? d.cmdOK() : d.cmdCancel())->click();
            if (d.isVisible()) {
                ADD_FAILURE() << "the dialog stayed open: " << boxes.join('\n').toStdString();
                d.cmdCancel()->click();
            }
        });
        if (c.disabledLog2) {
            frmLogControl* window2 = logWindow(w, 2);
            ASSERT_TRUE(window2);
            EXPECT_TRUE(window2->cmdSettings->isEnabled());
            window2->cmdSettings->Click();
        } else {
            w.mnuFileAddLog_Click();
        }
        EXPECT_TRUE(modalSeen);
        EXPECT_EQ(shownFor, "2");
        EXPECT_TRUE(openDialogs().isEmpty());
        const bool asked = boxes.contains("Do you want to start your new logger?");
        if (c.ok) {
            ASSERT_EQ(w.Logs().GetLogCount(), 2);
            CLogRecorder* added = w.Logs().GetLogRecorder(2);
            EXPECT_TRUE(added->Stream()->Enabled());
            EXPECT_TRUE(added->Stream()->AutoStart());
            EXPECT_FALSE(added->Stream()->Running) << "the operator said not to start it";
            EXPECT_EQ(added->Log()->Name(), "Added OK");
            EXPECT_TRUE(asked) << boxes.join('\n').toStdString();
            EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kCaptureKey, "LogCount", -1), 2);
        } else {
            // The last log's window goes, even when that log was there before, disabled; its own
            // settings button, still in its click, must survive that.
            EXPECT_FALSE(asked);
            EXPECT_EQ(w.Logs().GetLogCount(), 1);
            EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kCaptureKey, "LogCount", -1), 1);
        }
        w.close();
        EXPECT_TRUE(w.isUnloaded());
    }
}

// The format chooser opened from the dialog offers MP3 and WMA, so an output that records either
// (as the setup wizard may have made it) can be changed and applied.
TEST_F(LogSettingsWiringTest, AnMp3OrWmaOutputCanBeChangedInTheFormatChooser)
{
    const struct {
        const char* name;
        std::function<std::shared_ptr<IAudioFormat>()> stored;   // the output's format before
        qint32 type;
        const char* list;                                        // the chooser's list the operator changes
        int choice;                                              // the entry chosen there (its data)
        std::function<qint32(const std::shared_ptr<IAudioFormat>&)> applied;   // -1: not that type
    } cases[] = {
        {"MP3",
         [] {
             auto mp3 = std::make_shared<CAudioNCT>();
             mp3->SetFileFormat(aftMP3, 44100, 128, 2, 0);
             return std::static_pointer_cast<IAudioFormat>(mp3);
         },
         4, "cboMP3BitRate", 64,
         [](const std::shared_ptr<IAudioFormat>& f) {
             const auto mp3 = std::dynamic_pointer_cast<CAudioNCT>(f);
             return mp3 && mp3->FormatType() == 4 ? mp3->BitRate() : -1;
         }},
        {"WMA",
         [] {
             auto wma = std::make_shared<CAudioWMA>();
             wma->setProfileNum(23);
             return std::static_pointer_cast<IAudioFormat>(wma);
         },
         16, "cboWMAProfile", 7,
         [](const std::shared_ptr<IAudioFormat>& f) {
             const auto wma = std::dynamic_pointer_cast<CAudioWMA>(f);
             return wma ? wma->ProfileNum() : -1;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::RegistryStore::instance().deleteKey(kCaptureKey);
        seedLog(1);
        {
            CLog log;
            const QString folder = root + QStringLiteral("/Log1");
            ASSERT_TRUE(log.LoadLog(folder, LogSettings::All));
            log.AudioFormat(0)->setPeriod(0, c.stored());
            ASSERT_TRUE(log.SaveLog(folder, LogSettings::All));
        }
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        w.show();
        frmLogSettings* dialog = openSettings(w, 1);
        ASSERT_TRUE(dialog);
        dialog->tbsOptions()->setCurrentIndex(3);
        dialog->lstOutputFormats()->setCurrentRow(0);
        ASSERT_EQ(dialog->FormatEditor(0)->Format()->FormatType(), c.type);

        QStringList types;
        int shownType = -1;
        bool okEnabled = false;
        uFormatEditor::setChooserRunner([&](frmChooseAudioFormat& chooser) {
            for (int i = 0; i < chooser.cboAudioFormat()->count(); ++i)
                types << chooser.cboAudioFormat()->itemText(i);
            shownType = chooser.model().types.value();
            okEnabled = chooser.cmdOK()->isEnabled();
            QComboBox* choices = chooser.list(c.list);
            choices->setCurrentIndex(choices->findData(c.choice));
            emit choices->activated(choices->currentIndex());
            QTest::mouseClick(chooser.cmdOK(), Qt::LeftButton);
        });
        QTest::mouseClick(dialog->FormatEditor(0)->cmdAddFormat(), Qt::LeftButton);
        uFormatEditor::setChooserRunner({});
        EXPECT_TRUE(types.contains(QStringLiteral("MPEG Layer 3 (MP3)"))) << types.join('|').toStdString();
        EXPECT_TRUE(types.contains(QStringLiteral("Windows Media Audio (WMA)"))) << types.join('|').toStdString();
        EXPECT_EQ(shownType, c.type);
        EXPECT_TRUE(okEnabled);
        ASSERT_TRUE(dialog->Apply()) << boxes.join('\n').toStdString();
        EXPECT_EQ(c.applied(w.Logs().GetLogRecorder(1)->Log()->AudioFormat(0)->Period(0)), c.choice);
        w.close();
    }
}

// A refused silence period, left with a click on OK, shows its message once and OK does not run.
TEST_F(LogSettingsWiringTest, ARefusedSilencePeriodIsShownOnceAndStopsOK)
{
    seedLog(1);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    QPointer<frmLogSettings> dialog = openSettings(w, 1);
    ASSERT_TRUE(dialog);
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.data()));
    dialog->tbsOptions()->setCurrentIndex(5);
    if (!dialog->chkUseSD()->isChecked())
        dialog->chkUseSD()->click();
    const qint16 storedPeriod = w.Logs().GetLogRecorder(1)->Log()->SDPeriod();
    dialog->txtPeriod()->setFocus();
    ASSERT_TRUE(testsupport::pollUntil([&] { return dialog->txtPeriod()->hasFocus(); }));
    dialog->txtPeriod()->setText(QStringLiteral("0"));
    boxes.clear();
    QTest::mouseClick(dialog->cmdOK(), Qt::LeftButton);
    EXPECT_EQ(boxes.count(QStringLiteral("You must enter a number between 0.1 and 60")), 1) << boxes.join('\n').toStdString();
    ASSERT_TRUE(dialog) << "OK did not close the dialog";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(testsupport::pollUntil([&] { return dialog->txtPeriod()->hasFocus(); })) << "the focus stays in the box";
    EXPECT_EQ(w.Logs().GetLogRecorder(1)->Log()->SDPeriod(), storedPeriod) << "nothing was applied";

    // Corrected, the same click goes through.
    dialog->txtPeriod()->setText(QStringLiteral("2.5"));
    boxes.clear();
    QTest::mouseClick(dialog->cmdOK(), Qt::LeftButton);
    EXPECT_TRUE(boxes.filter(QStringLiteral("between 0.1 and 60")).isEmpty());
    EXPECT_TRUE(testsupport::pollUntil([&] { return !dialog || !dialog->isVisible(); }));
    EXPECT_EQ(w.Logs().GetLogRecorder(1)->Log()->SDPeriod(), 25);
    w.close();
}

// The planner opened from the dialog: its inline period editor is opaque, so the chart under it does
// not show through between its boxes.
TEST_F(LogSettingsWiringTest, ThePlannersInlinePeriodEditorHidesTheChartUnderIt)
{
    seedLog(1);
    DriveInfo::setSource({[](const QString&) { return QStringLiteral("/"); }, [](const QString&) { return 1e9; }});
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    frmLogSettings* dialog = openSettings(w, 1);
    ASSERT_TRUE(dialog);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(dialog->findChild<uLogLength*>(QStringLiteral("PeriodLength%1").arg(i))->model().BackStyle(), 1);
    bool opened = false;
    frmLogSettings::setPlannerRunner([&](frmDiskSpaceCalc& window) {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        uDiskSpaceCalc* planner = window.uDiskSpaceCalc1();
        QWidget* chart = planner->picSliders();
        QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseDClick(chart, Qt::LeftButton, {}, QPoint(20, 20));
        uLogLength* editor = planner->periodEditor();
        ASSERT_TRUE(editor->isVisible());
        opened = true;
        // The editor's own surface: its rectangle less its boxes and labels.
        QList<QPoint> surface;
        for (int y = 0; y < editor->height(); ++y)
            for (int x = 0; x < editor->width(); ++x) {
                bool child = false;
                for (QWidget* c : editor->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    child = child || (c->isVisible() && c->geometry().contains(x, y));
                if (!child)
                    surface << QPoint(x, y);
            }
        ASSERT_FALSE(surface.isEmpty());
        const QPoint at = editor->mapTo(planner, QPoint(0, 0));
        const QColor face = editor->palette().color(QPalette::Window);
        editor->hide();
        const QImage under = planner->grab().toImage().convertToFormat(QImage::Format_RGB32);
        editor->show();
        const QImage over = planner->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int chartShowing = 0, notFace = 0;
        for (const QPoint& p : surface) {
            chartShowing += under.pixelColor(at + p) != face;
            notFace += over.pixelColor(at + p) != face;
        }
        ASSERT_GT(chartShowing, 0) << "the chart draws under the editor";
        EXPECT_EQ(notFace, 0) << "pixels of the chart drawn through the editor";
        QTest::keyClick(editor->txtDays(), Qt::Key_Escape);
        window.close();
    });
    dialog->cmdDSC()->click();
    frmLogSettings::setPlannerRunner({});
    DriveInfo::resetSource();
    EXPECT_TRUE(opened);
    w.close();
}

// The dialog's store of the log's settings file is the log's writer's: while the writer is held (as
// behind a stalled disk) Apply waits with the event loop turning and the file untouched, and the
// file takes the values, the folder marked active after them, once the writer goes on. A file that
// cannot be written is said in the error list.
TEST_F(LogSettingsWiringTest, ApplyStoresTheSettingsFileThroughTheLogsWriterAndAFailureIsShown)
{
    seedLog(1);
    seedLog(2);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    CLogRecorder* recorder = w.Logs().GetLogRecorder(1);
    const QString folder = recorder->Stream()->LogPath();
    const QString file = CLog::SettingsFilePath(folder);
    ASSERT_TRUE(platform::IniFile::writeString(file, QStringLiteral("General"), QStringLiteral("Active"), QStringLiteral("0")));
    const QString before = storedDescription(folder);

    QPointer<frmLogSettings> dialog = openSettings(w, 1);
    ASSERT_TRUE(dialog);
    dialog->txtLogDescription()->setText(QStringLiteral("Evening news feed"));
    {
        HeldWriter held(*recorder);
        ASSERT_TRUE(testsupport::pollUntil([&] { return held.entered(); }, 60000));
        bool started = false;
        bool applied = false;
        bool finished = false;
        int turns = 0;
        QString storedWhileHeld;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (!started || finished || ++turns != 20)
                return;
            // The loop turns inside the Apply, which waits behind the held writer.
            storedWhileHeld = storedDescription(folder);
            EXPECT_TRUE(recorder->Busy());
            held.release();
        });
        ticker.start(5);
        QTimer::singleShot(0, [&] {
            started = true;
            applied = dialog->Apply();
            finished = true;
        });
        ASSERT_TRUE(testsupport::pollUntil([&] { return finished; }, 60000));
        EXPECT_GE(turns, 20) << "the Apply returned before the writer went on";
        EXPECT_EQ(storedWhileHeld.toStdString(), before.toStdString()) << "the loop wrote the file itself";
        EXPECT_TRUE(applied) << boxes.join('\n').toStdString();
        EXPECT_EQ(recorder->Log()->description, "Evening news feed");
    }
    EXPECT_TRUE(testsupport::pollUntil([&] { return storedDescription(folder) == "Evening news feed"; }, 60000));
    EXPECT_TRUE(testsupport::pollUntil([&] { return !recorder->Busy(); }, 60000));
    EXPECT_EQ(platform::IniFile::readString(file, QStringLiteral("General"), QStringLiteral("Active"), QString()), "1");
    EXPECT_FALSE(w.Errors().text().contains(QStringLiteral("were not all saved"))) << w.Errors().text().toStdString();

    // Log 2's settings file is a link out of its folder, which is never written through.
    CLogRecorder* second = w.Logs().GetLogRecorder(2);
    const QString folder2 = second->Stream()->LogPath();
    const QString outside = root + QStringLiteral("/elsewhere.ini");
    ASSERT_TRUE(QFile::rename(CLog::SettingsFilePath(folder2), outside));
    ASSERT_TRUE(QFile::link(outside, folder2 + QStringLiteral("/Arvo.ini")));
    QPointer<frmLogSettings> dialog2 = openSettings(w, 2);
    ASSERT_TRUE(dialog2);
    dialog2->txtLogDescription()->setText(QStringLiteral("Never stored"));
    EXPECT_TRUE(dialog2->Apply());
    const QString said = QStringLiteral("The settings of ") + second->Log()->Name() + QStringLiteral(" were not all saved.");
    EXPECT_TRUE(testsupport::pollUntil([&] { return w.Errors().text().contains(said); }, 60000)) << w.Errors().text().toStdString();
    EXPECT_NE(storedDescription(folder2).toStdString(), "Never stored");

    w.close();
    EXPECT_TRUE(w.isUnloaded());
}

// Log 1's folder on a disk that stalls: an Apply of a changed description and output, a move of the
// log into a folder that holds an earlier log (merged, or deleted first and copied), a move whose
// share the program records, the storage periods applied to the recorded hours, and a move of the
// comment files each wait with the loop
// turning (a timer ticks, the dialog shows busy) and end once the disk goes on, with the files and
// values of an Apply on a healthy disk. The loop itself never waits on the stalled disk.
TEST_F(LogSettingsWiringTest, AnApplyOnAStalledLogDiskWaitsWithTheLoopTurning)
{
    if (testsupport::stallhere::ranInChild())
        return;
    // The paths of one case: log 1's folder and what the case puts beside it, under the stall root.
    struct Paths {
        QString base;
        QString log() const { return base + QStringLiteral("/Log1"); }
        QString other() const { return base + QStringLiteral("/Other"); }   // a folder the log or its comments go to
        QString notes() const { return base + QStringLiteral("/Notes"); }   // the comment files before
    };
    struct Case {
        const char* name;
        std::function<void(const Paths&)> seed;                      // files before the program loads
        std::function<void(frmLogSettings&, CLogRecorder&, const Paths&)> change;   // the operator's change
        std::deque<QString> customAnswers;
        int yesNo;                                                   // the answer to every yes/no question
        int stalls;                                                  // waits on the stalled disk at least
        bool disablesDialog;                                         // the retroactive walk disables it
        // Once the Apply and the writer are done; before: the log folder's files before the Apply.
        std::function<void(CLogRecorder&, const Paths&, const QMap<QString, QByteArray>& before)> check;
    };
    const auto chooseFolder = [](QToolButton* chooser, const QString& folder) {
        ShellDialogs::SetHook([folder](const ShellDialogRequest&) { return ShellDialogAnswer{true, folder, -1}; });
        chooser->click();
        ShellDialogs::SetHook({});
    };
    const auto moveLog = [chooseFolder](frmLogSettings& d, CLogRecorder&, const Paths& p) {
        chooseFolder(d.cmdChooseLogPath(), p.other());
        d.lblClientLogPath()->setText(p.other());
    };
    const auto earlierLog = [](const Paths& p) {
        recordedHours(p.log());
        writeFile(p.other() + QStringLiteral("/Arvo.ini"), "[General]\r\nName=Earlier\r\nActive=0\r\n");
        writeFile(p.other() + QStringLiteral("/20260201/0000/000000a.wav"), "earlier");
    };
    const Case cases[] = {
        {"a changed description and output", [](const Paths&) {},
         [](frmLogSettings& d, CLogRecorder&, const Paths&) {
             d.txtLogDescription()->setText(QStringLiteral("Night feed"));
             d.tbsOptions()->setCurrentIndex(3);
             d.lstOutputFormats()->setCurrentRow(0);
             auto mp3 = std::make_shared<CAudioNCT>();
             mp3->SetFileFormat(aftMP3, 44100, 64, 2, 0);
             d.FormatEditor(0)->setFormat(mp3);
         },
         {}, 7, 1, false,
         [](CLogRecorder& r, const Paths& p, const QMap<QString, QByteArray>&) {
             CLog stored;
             ASSERT_TRUE(stored.LoadLog(p.log(), -1));
             EXPECT_EQ(stored.description, "Night feed");
             const auto mp3 = std::dynamic_pointer_cast<CAudioNCT>(stored.AudioFormat(0)->Period(0));
             ASSERT_TRUE(mp3);
             EXPECT_EQ(mp3->BitRate(), 64);
             EXPECT_EQ(r.Log()->description, "Night feed");
         }},
        {"a move merged with an earlier log", earlierLog, moveLog, {QStringLiteral("Leave As Is"), QStringLiteral("Move")},
         7, 2, false,
         [](CLogRecorder& r, const Paths& p, const QMap<QString, QByteArray>& before) {
             auto merged = before;
             merged.insert(QStringLiteral("20260201/0000/000000a.wav"), "earlier");
             EXPECT_EQ(hourFiles(p.other()), merged);
             EXPECT_FALSE(QFileInfo::exists(p.log()));
             EXPECT_EQ(r.Stream()->LogPath(), p.other());
             EXPECT_EQ(iniValue(CLog::SettingsFilePath(p.other()), "General", "Name"), "Studio 1");
             EXPECT_EQ(iniValue(CLog::SettingsFilePath(p.other()), "General", "Active"), "1");
         }},
        {"a copy over an earlier log deleted first", earlierLog, moveLog,
         {QStringLiteral("Leave As Is"), QStringLiteral("Copy")}, 6, 3, false,
         [](CLogRecorder& r, const Paths& p, const QMap<QString, QByteArray>& before) {
             EXPECT_EQ(hourFiles(p.other()), before);
             EXPECT_EQ(hourFiles(p.log()), before);
             EXPECT_EQ(r.Stream()->LogPath(), p.other());
             EXPECT_EQ(iniValue(CLog::SettingsFilePath(p.log()), "General", "Active"), "0");
             EXPECT_EQ(iniValue(CLog::SettingsFilePath(p.other()), "General", "Active"), "1");
         }},
        {"storage periods applied to the recorded hours", [](const Paths& p) { recordedHours(p.log()); },
         [](frmLogSettings& d, CLogRecorder& r, const Paths&) {
             d.PeriodLength(0)->setValue(float(r.Log()->StandardHours() + 24));
         },
         {}, 6, 2, true,
         [](CLogRecorder& r, const Paths& p, const QMap<QString, QByteArray>&) {
             for (const char* hour : {"0800", "0900"}) {
                 const QString inf = p.log() + QStringLiteral("/20260301/") + QLatin1String(hour) + QLatin1Char('/') +
                                     QLatin1String(hour) + QStringLiteral("00.INF");
                 const QDateTime due = QDateTime(QDate(2026, 3, 1), QTime(QString::fromLatin1(hour).left(2).toInt(), 0))
                                           .addSecs(qint64(r.Log()->StandardHours() + 1) * 3600);
                 EXPECT_TRUE(iniValue(inf, "ActionDates", "StandardAudioAt").startsWith(due.toString(QStringLiteral("yyyy-MM-dd hh"))))
                     << hour << " " << iniValue(inf, "ActionDates", "StandardAudioAt").toStdString();
                 EXPECT_EQ(iniValue(inf, "ActionDates", "ArchiveAudioAt"), "-1");
             }
         }},
        {"a move whose shares the program manages", [](const Paths&) {}, moveLog,
         {QStringLiteral("Let Arvo manage your shares"), QStringLiteral("Move")}, 7, 1, false,
         [](CLogRecorder& r, const Paths& p, const QMap<QString, QByteArray>& before) {
             EXPECT_EQ(hourFiles(p.other()), before);
             EXPECT_EQ(r.Stream()->LogPath(), p.other());
             EXPECT_TRUE(r.Stream()->DirLogPath.endsWith(QStringLiteral("\\Other"))) << r.Stream()->DirLogPath.toStdString();
             EXPECT_TRUE(r.Stream()->DirLogPath.startsWith(QStringLiteral("\\\\"))) << r.Stream()->DirLogPath.toStdString();
         }},
        {"a move of the comment files",
         [](const Paths& p) { writeFile(p.notes() + QStringLiteral("/c1.txt"), "comment"); },
         [chooseFolder](frmLogSettings& d, CLogRecorder&, const Paths& p) { chooseFolder(d.cmdChooseAltCommentLoc(), p.other()); },
         {}, 7, 1, false,
         [](CLogRecorder& r, const Paths& p, const QMap<QString, QByteArray>&) {
             EXPECT_EQ(hourFiles(p.other()), (QMap<QString, QByteArray>{{QStringLiteral("c1.txt"), "comment"}}));
             EXPECT_FALSE(QFileInfo::exists(p.notes()));
             EXPECT_EQ(r.Stream()->AltCommentsPath, p.other());
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::RegistryStore::instance().deleteKey(kCaptureKey);
        const Paths paths{testsupport::stallhere::root() + QStringLiteral("/case%1").arg(++n)};
        testsupport::seedCaptureLog(paths.base, 1);
        c.seed(paths);
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        w.show();
        CLogRecorder* recorder = w.Logs().GetLogRecorder(1);
        ASSERT_EQ(recorder->Stream()->LogPath(), paths.log());
        if (QFileInfo::exists(paths.notes()))
            recorder->Stream()->AltCommentsPath = paths.notes();
        QPointer<frmLogSettings> dialog = openSettings(w, 1);
        ASSERT_TRUE(dialog);
        c.change(*dialog, *recorder, paths);
        ASSERT_TRUE(testsupport::pollUntil([&] { return !recorder->Busy(); }, 60000));
        const auto before = hourFiles(paths.log());
        boxes.clear();
        customAnswers = c.customAnswers;
        startAnswer = c.yesNo;
        const StalledApply run = applyOnAStalledDisk(*dialog);
        EXPECT_TRUE(run.applied) << boxes.join('\n').toStdString();
        EXPECT_GE(run.stalls, c.stalls) << "waits on the stalled disk through which the loop turned";
        EXPECT_TRUE(run.busyThroughout) << "the dialog shows itself busy while it waits";
        EXPECT_EQ(run.dialogDisabled, c.disablesDialog);
        EXPECT_TRUE(customAnswers.empty()) << boxes.join('\n').toStdString();
        ASSERT_TRUE(testsupport::pollUntil([&] { return !recorder->Busy(); }, 60000));
        c.check(*recorder, paths, before);
        w.close();
        EXPECT_TRUE(w.isUnloaded());
    }
    EXPECT_TRUE(testsupport::stallhere::loopWaits().isEmpty()) << testsupport::stallhere::loopWaits().join('\n').toStdString();
}

// The system directory file on a disk that stalls (a share the operator chose for it): the start's
// check of a renamed computer, Delete Log from the menu and a log settings Apply each return with the
// loop turning and no call of the loop on the disk, and once the disk goes on the file holds their
// changes, made in the order asked.
TEST_F(LogSettingsWiringTest, TheSystemDirectoryOnAStalledDiskIsChangedOffTheLoop)
{
    namespace stall = testsupport::stallhere;
    if (stall::ranInChild())
        return;
    seedLog(1);
    seedLog(2);
    const QString directoryFile = stall::root() + QStringLiteral("/Directory/default.dir");
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("SystemDirectory"), directoryFile);
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("ServerName"), QStringLiteral("OLDPC"));
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    ASSERT_EQ(w.Logs().GetLogCount(), 2);
    for (int n = 1; n <= 2; ++n) {
        CLogRecorder* r = w.Logs().GetLogRecorder(qint16(n));
        r->Stream()->DirLogPath = QStringLiteral("//OLDPC/Logs/Log%1").arg(n);
        ASSERT_TRUE(DirectoryFileEdits::Queue(QStringLiteral("seed"), directoryFile,
                                              DirectoryFileEdits::AddLog(r->Stream()->DirLogPath, r->Log()->Name(), r->Log()->GUID()))
                        .result()
                        .ok());
    }
    const QString guid = w.Logs().GetLogRecorder(1)->Log()->GUID();
    // The players reach the logs through this computer's share of their folder.
    ASSERT_TRUE(NetworkShares::AddShare(QStringLiteral("Logs"), root, QString()));
    GeneralUtilities::SetMessageBoxHandler([](const QString&, const QStringList& buttons, const QString&, int) {
        return buttons.contains(QStringLiteral("DELETE")) ? QStringLiteral("DELETE") : QString();
    });
    // Delete Log's chooser, answered for log 2 as the operator would.
    QTimer chooser;
    chooser.setInterval(10);
    QObject::connect(&chooser, &QTimer::timeout, &chooser, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<frmDisableLog*>(top);
            if (!window || !window->isVisible())
                continue;
            chooser.stop();
            window->cboStreams->setCurrentIndex(window->cboStreams->findData(2));
            window->cmdDisable->click();
            if (window->isVisible())
                window->cmdClose->click();
            return;
        }
    });

    stall::freeze();
    QStringList loopWaits;
    {
        const stall::ThawAfter safety(60000);
        CaptureStartup().CheckServerName(w.Logs());
        chooser.start();
        w.menuAction(QStringLiteral("mnuFileRemoveLogs"))->trigger();
        EXPECT_EQ(w.Logs().GetLogCount(), 1);
        QPointer<frmLogSettings> dialog = openSettings(w, 1);
        ASSERT_TRUE(dialog);
        dialog->txtLogName()->setText(QStringLiteral("Studio One"));
        EXPECT_TRUE(dialog->Apply()) << boxes.join(QLatin1Char('|')).toStdString();
        loopWaits = stall::loopWaits();
        stall::thaw();
    }
    EXPECT_TRUE(loopWaits.isEmpty()) << loopWaits.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(w.Logs().GetLogRecorder(1)->Log()->Name(), QStringLiteral("Studio One"));

    ASSERT_TRUE(DirectoryFileEdits::WaitForQueued(60000));
    auto directory = CArvoDirectory::create();
    ASSERT_TRUE(directory->Load(directoryFile) && directory->LoadedWhole());
    ASSERT_EQ(directory->SubEntries()->Count(), 1);
    const auto entry = directory->SubEntries()->Item(1);
    // Moved to the computer's name, and Apply's change kept the entry's name.
    EXPECT_EQ(entry->Location(), QStringLiteral("//") + SystemInformation::ComputerName() + QStringLiteral("/Logs/Log1"));
    EXPECT_EQ(entry->Name(), QStringLiteral("Studio 1"));
    EXPECT_TRUE(CArvoDirEntryList::sameIdentifier(entry->GUID(), guid));
    w.close();
    EXPECT_TRUE(w.isUnloaded());
}

}  // namespace
