// First run to recording: on an empty store the capture program's start-up opens the setup wizard,
// the operator clicks through every page and closes it on the finish page; start-up goes on, log 1
// starts by itself and records a sample-counter input without a lost frame on the simulated
// clock, and a new capture program process on the same store records too.
#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "capture/engine/clogrecorder.h"
#include "capture/options/core/cbackup.h"
#include "capture/shell/app/captureprogram.h"
#include "capture/shell/app/startupstop.h"
#include "shared/general/settingskeys.h"
#include "capture/shell/core/capturestartup.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/programsettings.h"
#include "capture/shell/core/shellstate.h"
#include "capture/shell/core/terminationsignals.h"
#include "capture/shell/logwindow/core/logcontrol.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/tests/freshcaptureprogram.h"
#include "capture/wizard/core/wizardpageids.h"
#include "capture/wizard/windows/frmwizard.h"
#include "shared/logmodel/cstream.h"
#include "platform/clock/clock.h"
#include "platform/profile/inifile.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/networkshares.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "shared/general/capturefolders.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "shared/logtypes/carvodirectory.h"
#include "shared/logtypes/carvodirentrylist.h"
#include "testsupport/polling.h"
#include "testsupport/rampfiles.h"
#include "testsupport/screenshots.h"
#include "capture/shell/windows/tests/thawwhenturned.h"
#include "testsupport/stallhere.h"
#include "testsupport/testsandbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <functional>
#include <memory>

#include <unistd.h>

namespace {

using namespace SettingsKeys;
using platform::Clock;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
const QString kLogName = QStringLiteral("Morning Show");

platform::RegistryStore& store() { return platform::RegistryStore::instance(); }

qint32 shownId(frmWizard& w)
{
    const auto page = w.MainAVWizard->CurrentPage();
    return page ? page->PageID() : -1;
}

// The pages the operator walks through: those of a first run without an e-mail account or cards,
// where a new log detects silence (so the alarm page follows) and the log lines page skips itself
// while no line has a name.
QList<qint32> expectedPages()
{
    using namespace WizardPageId;
    return {Email, HardwareCards, HardwareComplete, LogPaths, LogName, LogRecord, Format, LogPeriods,
            LogSilence, TestSilenceAlarm, LogZIR, LogComplete, DiskSpaceCalc, Finish};
}

TEST(WizardFirstRun, FromAnEmptyStoreToARecordingLog)
{
    QElapsedTimer elapsed;
    elapsed.start();
    const QString data = testsupport::freshFirstRunStation();
    const QString logFolder = CStream::BaseLogPath() + QStringLiteral("/Logger1");
    QDir(logFolder).removeRecursively();

    QStringList boxes;
    MessageBoxes::SetMsgBoxHandler([&](const QString& p, int style, const QString&) {
        boxes << p;
        return (style & 7) == vbYesNo || (style & 7) == vbYesNoCancel ? int(vbYes) : int(vbOK);
    });
    GeneralUtilities::SetMessageBoxHandler([&](const QString& p, const QStringList& buttons, const QString&, int) {
        boxes << p;
        for (const QString& b : buttons) {
            const MessageBoxes::CustomButton parsed = MessageBoxes::parseCustomButton(b);
            if (parsed.isDefault)
                return parsed.caption;
        }
        return buttons.isEmpty() ? QString() : MessageBoxes::parseCustomButton(buttons.first()).caption;
    });

    const QTimeZone utc = QTimeZone::utc();
    Clock::setTimeZone(utc);
    Clock::setSimulated(QDateTime(QDate(2026, 3, 2), QTime(9, 59, 58, 500), utc));

    // The program's start-up, as its main() runs it.
    CaptureStartup startup;
    CaptureProgram::PrepareStartup(startup, true);
    ASSERT_TRUE(startup.Preflight({QStringLiteral("/DISABLEEXCEPTIONHANDLER"), QStringLiteral("/DISABLETIMERS")}));
    ShellState::setSwitches(startup.commandLine());

    QList<qint32> shown, expected;
    bool driven = false;
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<frmWizard*>(QApplication::activeModalWidget());
        if (!w) {
            ADD_FAILURE() << "the start-up opened no setup wizard";
            return;
        }
        driven = true;
        expected = expectedPages();
        for (qint32 id = WizardPageId::Admin; id <= WizardPageId::DiskSpaceCalc; ++id)
            EXPECT_FALSE(w->IsPlaceholder(id)) << "page " << id << " has no frame";
        QPushButton* next = w->MainAVWizard->navButton(3);
        for (int i = 0; i < 60 && shownId(*w) != WizardPageId::Finish; ++i) {
            if (shownId(*w) == WizardPageId::LogName) {
                auto* name = w->findChild<QLineEdit*>(QStringLiteral("txtLogName"));
                if (!name) {
                    ADD_FAILURE() << "the log details page has no name box";
                    break;
                }
                name->selectAll();
                QTest::keyClicks(name, kLogName);
            }
            testsupport::saveScreenshot(w, QStringLiteral("WizardFirstRun"),
                                        QStringLiteral("page%1-%2").arg(i, 2, 10, QLatin1Char('0')).arg(shownId(*w)));
            const auto before = w->MainAVWizard->CurrentPage();
            QTest::mouseClick(next, Qt::LeftButton);
            if (w->MainAVWizard->CurrentPage() == before) {
                ADD_FAILURE() << "page " << shownId(*w) << " kept the operator: " << boxes.join('\n').toStdString();
                break;
            }
            shown << shownId(*w);
        }
        if (shownId(*w) == WizardPageId::Finish) {
            testsupport::saveScreenshot(w, QStringLiteral("WizardFirstRun"), QStringLiteral("finish"));
            QTest::mouseClick(w->MainAVWizard->navButton(1), Qt::LeftButton);
        }
        if (w->isVisible())
            w->close();
    });
    ASSERT_TRUE(startup.DelayAndWizard());
    ASSERT_TRUE(driven);
    EXPECT_EQ(shown, expected);
    ASSERT_TRUE(store().keyExists(kCaptureKey)) << "the wizard stored nothing";
    // Page 2 left with neither server nor sender warns and goes on.
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("You have not configured your email server/account details.")))
        << boxes.first().toStdString();

    // What the wizard stored.
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LogCount"), 0), 1);
    EXPECT_TRUE(store().keyExists(kCaptureKey + QStringLiteral("\\Logger1")));
    EXPECT_TRUE(store().keyExists(kCaptureKey + QStringLiteral("\\EmailAlertSettings")));
    const QString directoryFile = CaptureFolders::DefaultDirectoryFile();
    EXPECT_EQ(RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("SystemDirectory"), {}),
              directoryFile);
    const QString ini = logFolder + QStringLiteral("/Arvo.ini");
    ASSERT_TRUE(QFile::exists(ini));
    const QString guid = RegistryAccess::ReadIniString(QStringLiteral("General"), QStringLiteral("GUID"), {}, ini);
    EXPECT_FALSE(guid.isEmpty());
    auto directory = CArvoDirectory::create();
    ASSERT_TRUE(directory->Load(directoryFile));
    ASSERT_EQ(directory->SubEntries()->Count(), 1);
    // The directory file keeps the GUID's first 34 characters, by which a search finds the log.
    EXPECT_EQ(directory->SubEntries()->Item(qint32(1))->GUID(), guid.left(CArvoDirEntryList::kIdentifierChars));
    const auto byGuid = directory->Search(QString(), QString(), guid, QString(), -1, true, false);
    ASSERT_TRUE(byGuid);
    EXPECT_EQ(byGuid->Count(), 1);
    EXPECT_EQ(directory->SubEntries()->Item(qint32(1))->Name(), kLogName);
    QStringList backups = QDir(CBackup::DefaultPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(backups.size(), 1) << backups.join(' ').toStdString();
    if (!backups.isEmpty()) {
        EXPECT_TRUE(CBackup::IsBackupName(backups.first())) << backups.first().toStdString();
    }
    EXPECT_TRUE(NetworkShares::ShareExists(QStringLiteral("Arvo Directory")));
    EXPECT_EQ(NetworkShares::SharePath(QStringLiteral("Arvo")), CStream::BaseLogPath());

    // Start-up goes on: the main window loads the stored log, which starts by itself.
    {
        CaptureProgram program;
        frmAVCapture& window = program.window();
        ASSERT_TRUE(window.Load()) << window.Errors().text().toStdString();
        EXPECT_EQ(program.settings().SystemDirectory(), directoryFile);
        window.show();
        for (const auto& lw : window.Logs().windows())
            lw->ShowWindow();
        ASSERT_EQ(window.Logs().GetLogCount(), 1);
        CLogRecorder* recorder = window.Logs().GetLogRecorder(1);
        ASSERT_TRUE(recorder);
        EXPECT_EQ(recorder->Log()->Name(), kLogName);
        EXPECT_EQ(recorder->Stream()->SoundCardDevNum(), 1);
        EXPECT_TRUE(recorder->Stream()->Running);
        // Three simulated minutes in steps of 100 ms.
        for (int i = 0; i < 1800; ++i) {
            Clock::advance(100);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        EXPECT_TRUE(window.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
    }
    startup.Finish();
    Clock::setSystem();

    // The segments hold the ramp: every sample follows the one before.
    const QStringList recorded = testsupport::wavFilesIn(logFolder);
    ASSERT_GE(recorded.size(), 3) << recorded.join(' ').toStdString();
    const testsupport::RampSamples s = testsupport::readRampSamples(recorded, kRate, kChannels);
    ASSERT_TRUE(s.error.isEmpty()) << s.error.toStdString();
    // The first file begins with silence from its segment's boundary to the start.
    const auto sound = std::find_if(s.values.begin(), s.values.end(), [](qint16 v) { return v != 0; });
    const std::vector<qint16> ramp(s.values.begin() + (sound - s.values.begin()) / kChannels * kChannels, s.values.end());
    EXPECT_GE(qint64(ramp.size()) / kChannels, qint64(170) * kRate);
    EXPECT_EQ(testsupport::rampBreaks(ramp), 0) << "frames lost or doubled";

    std::printf("first run and three simulated minutes took %lld ms\n", static_cast<long long>(elapsed.elapsed()));

    // A new capture program process on the same store records too.
    const QStringList before = testsupport::wavFilesIn(logFolder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ARVO_REGISTRY_FILE"), store().fileName());
    env.insert(QStringLiteral("ARVO_VIRTUAL_DEVICES"), QStringLiteral("in:ramp"));
    env.insert(QStringLiteral("ARVO_NO_ALSA_CARDS"), QStringLiteral("1"));
    env.insert(QStringLiteral("ARVO_CAPTURE_DATA"), data);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(HARVESTOR_PROGRAM), {QStringLiteral("/DISABLETIMERS")});
    ASSERT_TRUE(program.waitForStarted(10000));
    // Recording begins with the first buffer of the real clock's run.
    const bool newAudio = testsupport::pollUntil(
        [&] {
            for (const QString& f : testsupport::wavFilesIn(logFolder)) {
                if (!before.contains(f) && QFileInfo(f).size() > 44 * 2)
                    return true;
            }
            return false;
        },
        150000);
    ::kill(pid_t(program.processId()), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(30000));
    EXPECT_TRUE(newAudio) << QString::fromLocal8Bit(program.readAllStandardError()).toStdString();

    MessageBoxes::SetMsgBoxHandler({});
    GeneralUtilities::SetMessageBoxHandler({});
    ShellState::setSwitches(CaptureCommandLine());
    platform::WaveDevices::useDefaultDeclarations();
    std::printf("central test ran %lld ms\n", static_cast<long long>(elapsed.elapsed()));
}


// Drives the wizard the program opens modally: Next to the finish page (typing a name on the
// name page when that page is built), then Close there. The pages shown, or a failure.
struct ModalDrive {
    QList<qint32> shown;
    QStringList headlines;   // of each page shown, in order
    bool finishOptions = false;
    bool opened = false;
    // Runs on each page before Next is pressed there.
    std::function<void(frmWizard&)> onPage;
    // Where given, each page and the finish page are saved as screenshots of this window's name.
    QString shots;
    // Where given: just before Close is pressed on the finish page, and once the press is handled
    // (the run committed).
    std::function<void()> beforeFinish;
    std::function<void()> afterFinish;
};

// Runs drive on the wizard the program opens modally, as soon as it is open: looked for on every
// turn of the event loop (the program may turn it, waiting for a log's writer, before the wizard
// opens) until a deadline, which fails the test.
void whenWizardOpens(std::function<void(frmWizard&)> drive, int timeoutMs = 60000)
{
    auto* look = new QTimer;
    look->setInterval(5);
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    QObject::connect(look, &QTimer::timeout, [look, since, timeoutMs, drive = std::move(drive)] {
        auto* w = qobject_cast<frmWizard*>(QApplication::activeModalWidget());
        if (!w && since->elapsed() < timeoutMs)
            return;
        look->stop();
        look->deleteLater();
        if (!w) {
            ADD_FAILURE() << "no setup wizard was opened";
            return;
        }
        drive(*w);
    });
    look->start();
}

void driveNextWizard(ModalDrive& drive, const QString& name)
{
    whenWizardOpens([&drive, name](frmWizard& wizard) {
        frmWizard* w = &wizard;
        drive.opened = true;
        for (int i = 0; i < 40 && shownId(*w) != WizardPageId::Finish; ++i) {
            if (shownId(*w) == WizardPageId::LogName && !name.isEmpty()) {
                auto* box = w->findChild<QLineEdit*>(QStringLiteral("txtLogName"));
                if (!box) {
                    ADD_FAILURE() << "the log details page has no name box";
                    break;
                }
                box->selectAll();
                QTest::keyClicks(box, name);
            }
            if (drive.onPage)
                drive.onPage(*w);
            if (!drive.shots.isEmpty())
                testsupport::saveScreenshot(w, drive.shots,
                                            QStringLiteral("page%1-%2").arg(i, 2, 10, QLatin1Char('0')).arg(shownId(*w)));
            const auto before = w->MainAVWizard->CurrentPage();
            QTest::mouseClick(w->MainAVWizard->navButton(3), Qt::LeftButton);
            if (w->MainAVWizard->CurrentPage() == before)
                break;
            drive.shown << shownId(*w);
            drive.headlines << w->MainAVWizard->Headline();
        }
        drive.finishOptions = w->fraFinishOptions->isVisible();
        if (!drive.shots.isEmpty() && shownId(*w) == WizardPageId::Finish)
            testsupport::saveScreenshot(w, drive.shots, QStringLiteral("finish"));
        if (shownId(*w) == WizardPageId::Finish) {
            if (drive.beforeFinish)
                drive.beforeFinish();
            QTest::mouseClick(w->MainAVWizard->navButton(1), Qt::LeftButton);
            if (drive.afterFinish)
                drive.afterFinish();
        } else
            ADD_FAILURE() << "the wizard stopped on page " << shownId(*w);
        if (w->isVisible())
            w->close();
    });
}

// A store with log 1, "Breakfast", in its default folder on the first sound card, and no low disk
// space check.
void storeOneLog(bool autoStart)
{
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LogCount"), 1);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0);
    CStream stream;
    stream.setLogNum(1);
    stream.LoadDefaults();
    stream.setEnabled(true);
    stream.setAutoStart(autoStart);
    stream.setSoundCardDevNum(1);
    stream.SaveToDisk(-1);
    ASSERT_TRUE(stream.SetupFolders());
    CLog log;
    log.LoadDefaults(LogSettings::All);
    log.setlogNum(1);
    log.setName(QStringLiteral("Breakfast"));
    ASSERT_TRUE(log.SaveLog(stream.LogPath(), LogSettings::All));
}

TEST(WizardFirstRun, TheMainWindowAddsAndEditsLogsThroughTheWizard)
{
    testsupport::freshFirstRunStation();
    ShellState::setSwitches(CaptureCommandLine::parse(QStringLiteral("/DISABLETIMERS")));
    MessageBoxes::SetMsgBoxHandler([](const QString&, int style, const QString&) {
        return (style & 7) == vbYesNo || (style & 7) == vbYesNoCancel ? int(vbYes) : int(vbOK);
    });
    for (int n = 1; n <= 2; ++n)
        QDir(CStream::BaseLogPath() + QStringLiteral("/Logger%1").arg(n)).removeRecursively();

    // A store with one log, as a finished first run leaves it.
    storeOneLog(false);
    // Log 1 has recorded before: its settings file names the first and the last segment.
    const QString firstSettings = CStream::BaseLogPath() + QStringLiteral("/Logger1/Arvo.ini");
    const auto recordedRange = [&] {
        const auto read = [&](const char* key) {
            return platform::IniFile::readString(firstSettings, QStringLiteral("AvailableLogs"), QLatin1String(key), QString());
        };
        return (read("FirstLog") + QLatin1Char('|') + read("LastLog")).toStdString();
    };
    const std::string range = "20260110 090000|20260112 173000";
    ASSERT_TRUE(platform::IniFile::writeString(firstSettings, QStringLiteral("AvailableLogs"), QStringLiteral("FirstLog"),
                                               QStringLiteral("20260110 090000")));
    ASSERT_TRUE(platform::IniFile::writeString(firstSettings, QStringLiteral("AvailableLogs"), QStringLiteral("LastLog"),
                                               QStringLiteral("20260112 173000")));

    {
        CaptureProgram program;
        program.settings().setUseAddLogWizard(true);
        program.settings().setUseEditLogWizard(true);
        frmAVCapture& window = program.window();
        ASSERT_TRUE(window.Load()) << window.Errors().text().toStdString();
        window.show();
        ASSERT_EQ(window.Logs().GetLogCount(), 1);

        // The add-log road: the new log's pages alone, the finish options, then the log is there.
        // A second output is set up on the way: its page belongs to "Logger 2" as the log's others.
        ModalDrive add;
        add.shots = QStringLiteral("WizardAddLog");
        add.onPage = [](frmWizard& w) {
            auto* more = w.findChild<QCheckBox*>(QStringLiteral("chkMoreFormats"));
            if (shownId(w) == WizardPageId::Format && more && more->isVisible() && more->isEnabled()
                && w.MainAVWizard->CurrentPage()->NextPage()->PageID() != WizardPageId::Format
                && w.Run().m_Logs[2].LastOutputPage == 0)
                more->setChecked(true);
        };
        driveNextWizard(add, QStringLiteral("Lunch"));
        EXPECT_TRUE(window.AddNewLog(2, false, true));
        EXPECT_TRUE(add.opened);
        ASSERT_EQ(add.shown.count(WizardPageId::Format), 2);
        EXPECT_EQ(add.headlines.at(add.shown.lastIndexOf(WizardPageId::Format)), QStringLiteral("Logger 2"));
        EXPECT_FALSE(add.shown.contains(WizardPageId::Email));
        EXPECT_TRUE(add.shown.contains(WizardPageId::LogName));
        EXPECT_TRUE(add.finishOptions);
        EXPECT_EQ(window.Logs().GetLogCount(), 2);
        EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LogCount"), 0), 2);
        EXPECT_TRUE(store().keyExists(kCaptureKey + QStringLiteral("\\Logger2")));
        CLogRecorder* second = window.Logs().GetLogRecorder(2);
        ASSERT_TRUE(second);
        EXPECT_TRUE(second->Stream()->Enabled());
        EXPECT_TRUE(QFile::exists(second->Stream()->LogPath() + QStringLiteral("/Arvo.ini")));
        EXPECT_EQ(second->Log()->Name(), QStringLiteral("Lunch"));

        // The edit-log road of log 1: the running recorder takes the settings, its directory entry
        // is one, the log count stays, and the recorded range its settings file names is kept (the
        // wizard's copy of the log carries none).
        CLogRecorder* first = window.Logs().GetLogRecorder(1);
        ASSERT_TRUE(first);
        const QString guid = first->Log()->GUID();
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ModalDrive edit;
            if (round == 0)
                edit.shots = QStringLiteral("WizardEditLog");
            driveNextWizard(edit, QStringLiteral("Supper"));
            window.LogControlOf(1)->SettingsClicked();   // the log window's settings button
            EXPECT_TRUE(edit.opened);
            EXPECT_FALSE(edit.finishOptions);
        }
        auto directory = CArvoDirectory::create();
        ASSERT_TRUE(directory->Load(window.Settings().SystemDirectory()));
        const auto found = directory->Search(QString(), QString(), guid, QString(), -1, true, false);
        ASSERT_TRUE(found);
        ASSERT_EQ(found->Count(), 1);
        EXPECT_EQ(first->Log()->Name(), QStringLiteral("Supper"));
        EXPECT_EQ(found->Item(qint32(1))->Name(), QStringLiteral("Supper"));
        EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LogCount"), 0), 2);
        EXPECT_EQ(window.Logs().GetLogCount(), 2);
        EXPECT_EQ(recordedRange(), range);
        EXPECT_TRUE(window.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
    }
    MessageBoxes::SetMsgBoxHandler({});
    ShellState::setSwitches(CaptureCommandLine());
    platform::WaveDevices::useDefaultDeclarations();
}

// The logs' base folder on a disk that stalls (the child run of a stall test): the logs the program
// makes by default lie there.
void logsOnTheStallingDisk()
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(testsupport::stallhere::root() + QStringLiteral("/data")));
}

// Add a Log through the wizard, its folder on a disk that stalls at each of the waits: the new log's
// name stored before the wizard opens, Browse's look at the typed folder and the log details page's
// check of it, the wizard's commit (folders and settings file, by the new log's writer), and the
// log's folders and load afterwards. Each waits with the event loop turning (another log records
// meanwhile), and the settings file holds the wizard's values.
TEST(WizardFirstRun, AddALogWhoseDiskStallsWaitsWithTheLoopTurning)
{
    if (testsupport::stallhere::ranInChild())
        return;
    testsupport::freshFirstRunStation();
    ShellState::setSwitches(CaptureCommandLine::parse(QStringLiteral("/DISABLETIMERS")));
    MessageBoxes::SetMsgBoxHandler([](const QString&, int style, const QString&) {
        return (style & 7) == vbYesNo || (style & 7) == vbYesNoCancel ? int(vbYes) : int(vbOK);
    });
    storeOneLog(true);   // on a healthy disk
    logsOnTheStallingDisk();
    const QString newFolder = CStream::DefaultLogPath(2);
    ASSERT_TRUE(newFolder.startsWith(testsupport::stallhere::root()));
    {
        CaptureProgram program;
        program.settings().setUseAddLogWizard(true);
        frmAVCapture& window = program.window();
        ASSERT_TRUE(window.Load()) << window.Errors().text().toStdString();
        window.show();
        CLogRecorder* first = window.Logs().GetLogRecorder(1);
        ASSERT_TRUE(first);
        ASSERT_TRUE(first->Stream()->Running) << window.Errors().text().toStdString();

        bool added = false;
        bool result = false;
        ThawWhenTurned stall([&] { return added; });
        ModalDrive add;
        bool browsed = false;
        bool browseWaited = false;
        add.onPage = [&](frmWizard& w) {
            if (shownId(w) != WizardPageId::LogName)
                return;
            auto* browse = w.findChild<QPushButton*>(QStringLiteral("cmdBrowse"));
            ASSERT_TRUE(browse && browse->isEnabled());
            ShellDialogs::SetHook([&](const ShellDialogRequest&) {
                browsed = true;
                browseWaited = !stall.frozen();   // the look was let go by a thaw while the loop turned
                return ShellDialogAnswer{true, newFolder, -1};
            });
            stall.freeze();
            QTest::mouseClick(browse, Qt::LeftButton);
            ShellDialogs::SetHook({});
            stall.freeze();   // the page's check of the folder as Next is pressed
        };
        add.beforeFinish = [&] { stall.freeze(); };
        add.afterFinish = [&] { stall.freeze(); };
        driveNextWizard(add, QStringLiteral("Lunch"));
        stall.freeze();
        QTimer::singleShot(0, [&] {
            result = window.AddNewLog(2, false, true);
            added = true;
        });
        ASSERT_TRUE(testsupport::pollUntil([&] { return added; }, 300000));
        EXPECT_TRUE(result);
        EXPECT_TRUE(add.opened);
        EXPECT_TRUE(browsed);
        EXPECT_TRUE(browseWaited);
        EXPECT_EQ(stall.thaws(), 5);
        EXPECT_FALSE(stall.doneAtAThaw()) << "Add a Log did not wait for the disk";
        CLogRecorder* second = window.Logs().GetLogRecorder(2);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->Stream()->LogPath(), newFolder);
        EXPECT_EQ(second->Log()->Name(), QStringLiteral("Lunch"));
        const QString ini = newFolder + QStringLiteral("/Arvo.ini");
        EXPECT_EQ(platform::IniFile::readString(ini, QStringLiteral("General"), QStringLiteral("Name"), QString()),
                  QStringLiteral("Lunch"));
        EXPECT_EQ(platform::IniFile::readString(ini, QStringLiteral("General"), QStringLiteral("GUID"), QString()),
                  second->Log()->GUID());
        EXPECT_TRUE(first->Stream()->Running);
        EXPECT_TRUE(testsupport::stallhere::loopWaits().isEmpty()) << testsupport::stallhere::loopWaits().join('\n').toStdString();
        EXPECT_TRUE(window.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
    }
    MessageBoxes::SetMsgBoxHandler({});
    ShellState::setSwitches(CaptureCommandLine());
    platform::WaveDevices::useDefaultDeclarations();
}

// The setup wizard's commit at a first run, the new log's folder on a disk that stalls: made and
// written away from the event loop, which turns meanwhile, and the settings file holds the run's
// values after the thaw.
TEST(WizardFirstRun, TheFirstRunsCommitOfALogWhoseDiskStallsWaitsWithTheLoopTurning)
{
    if (testsupport::stallhere::ranInChild())
        return;
    testsupport::freshFirstRunStation();
    logsOnTheStallingDisk();
    const QString logFolder = CStream::DefaultLogPath(1);
    ASSERT_TRUE(logFolder.startsWith(testsupport::stallhere::root()));
    MessageBoxes::SetMsgBoxHandler([](const QString&, int style, const QString&) {
        return (style & 7) == vbYesNo || (style & 7) == vbYesNoCancel ? int(vbYes) : int(vbOK);
    });
    GeneralUtilities::SetMessageBoxHandler([](const QString&, const QStringList& buttons, const QString&, int) {
        for (const QString& b : buttons) {
            const MessageBoxes::CustomButton parsed = MessageBoxes::parseCustomButton(b);
            if (parsed.isDefault)
                return parsed.caption;
        }
        return buttons.isEmpty() ? QString() : MessageBoxes::parseCustomButton(buttons.first()).caption;
    });
    CaptureStartup startup;
    CaptureProgram::PrepareStartup(startup, true);
    ASSERT_TRUE(startup.Preflight({QStringLiteral("/DISABLEEXCEPTIONHANDLER"), QStringLiteral("/DISABLETIMERS")}));
    ShellState::setSwitches(startup.commandLine());

    bool committed = false;
    ThawWhenTurned stall([&] { return committed; });
    ModalDrive run;
    run.beforeFinish = [&] { stall.freeze(); };
    run.afterFinish = [&] { committed = true; };
    driveNextWizard(run, kLogName);
    ASSERT_TRUE(startup.DelayAndWizard());
    EXPECT_TRUE(run.opened);
    EXPECT_TRUE(committed);
    EXPECT_EQ(stall.thaws(), 1);
    EXPECT_FALSE(stall.doneAtAThaw()) << "the commit did not wait for the disk";
    const QString ini = logFolder + QStringLiteral("/Arvo.ini");
    EXPECT_EQ(platform::IniFile::readString(ini, QStringLiteral("General"), QStringLiteral("Name"), QString()), kLogName);
    EXPECT_FALSE(platform::IniFile::readString(ini, QStringLiteral("General"), QStringLiteral("GUID"), QString()).isEmpty());
    EXPECT_TRUE(testsupport::stallhere::loopWaits().isEmpty()) << testsupport::stallhere::loopWaits().join('\n').toStdString();
    startup.Finish();
    MessageBoxes::SetMsgBoxHandler({});
    GeneralUtilities::SetMessageBoxHandler({});
    ShellState::setSwitches(CaptureCommandLine());
    platform::WaveDevices::useDefaultDeclarations();
}

// A SIGTERM while the first run's commit waits for a disk that stalls: the wizard is not closed
// under the commit, which writes the store and the log's settings file whole once the disk goes
// on; then the start ends (the signal is the program's end, not the main window's start).
TEST(WizardFirstRun, ASigtermWhileTheCommitWaitsForTheDiskEndsTheStartOnceItIsWritten)
{
    if (testsupport::stallhere::ranInChild())
        return;
    testsupport::freshFirstRunStation();
    logsOnTheStallingDisk();
    const QString logFolder = CStream::DefaultLogPath(1);
    ASSERT_TRUE(logFolder.startsWith(testsupport::stallhere::root()));
    MessageBoxes::SetMsgBoxHandler([](const QString&, int style, const QString&) {
        return (style & 7) == vbYesNo || (style & 7) == vbYesNoCancel ? int(vbYes) : int(vbOK);
    });
    CaptureStartup startup;
    CaptureProgram::PrepareStartup(startup, true);
    ASSERT_TRUE(startup.Preflight({QStringLiteral("/DISABLEEXCEPTIONHANDLER"), QStringLiteral("/DISABLETIMERS")}));
    ShellState::setSwitches(startup.commandLine());
    TerminationSignals termination;
    StartUpStop stop(termination, startup);

    bool committed = false;
    bool wizardOpenAtTheThaw = false;
    ThawWhenTurned stall([&] {
        auto* wizard = qobject_cast<frmWizard*>(QApplication::activeModalWidget());
        wizardOpenAtTheThaw = wizard && wizard->isVisible();
        return committed;
    });
    ModalDrive run;
    run.beforeFinish = [&] {
        stall.freeze();
        ::kill(::getpid(), SIGTERM);
    };
    run.afterFinish = [&] { committed = true; };
    driveNextWizard(run, kLogName);
    EXPECT_FALSE(startup.DelayAndWizard());
    EXPECT_TRUE(run.opened);
    EXPECT_TRUE(committed);
    EXPECT_EQ(stop.signal(), SIGTERM);
    EXPECT_EQ(stall.thaws(), 1);
    EXPECT_TRUE(wizardOpenAtTheThaw) << "the wizard was closed under its commit";
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LogCount"), 0), 1);
    const QString ini = logFolder + QStringLiteral("/Arvo.ini");
    EXPECT_EQ(platform::IniFile::readString(ini, QStringLiteral("General"), QStringLiteral("Name"), QString()), kLogName);
    EXPECT_FALSE(platform::IniFile::readString(ini, QStringLiteral("General"), QStringLiteral("GUID"), QString()).isEmpty());
    EXPECT_TRUE(testsupport::stallhere::loopWaits().isEmpty()) << testsupport::stallhere::loopWaits().join('\n').toStdString();
    startup.Finish();
    MessageBoxes::SetMsgBoxHandler({});
    ShellState::setSwitches(CaptureCommandLine());
    platform::WaveDevices::useDefaultDeclarations();
}

}  // namespace
