// The options window opened from the main window's Settings menu, over the real main window and
// the program's own options host: its values reach the store and the running program, its serial
// sources become the main window's, and the lock password button opens the shell's change window.
#include "capture/shell/app/captureprogram.h"
#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "capture/options/core/cserialsource.h"
#include "capture/options/core/manuallogprocstart.h"
#include "capture/options/windows/frmoptions.h"
#include "capture/options/windows/frmserialsource.h"
#include "shared/general/settingskeys.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/programsettings.h"
#include "capture/shell/core/shellstate.h"
#include "capture/shell/housekeeping/housekeeping.h"
#include "platform/winmsg/singlecopylock.h"
#include "shared/general/logprocessorlock.h"
#include "capture/shell/windows/captureoptionshost.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/frmpassword.h"
#include "capture/shell/windows/tests/freshcaptureprogram.h"
#include "capture/options/core/cbackup.h"
#include "shared/logtypes/carvodirectory.h"
#include "capture/shell/core/capturecommandline.h"
#include "capture/shell/core/systemlock.h"
#include "capture/shell/audio/livemonitor.h"
#include "Common/Components/Streaming/gwaveplay.h"
#include "platform/clock/clock.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/lockpassword.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace SettingsKeys;

// Both message box routes are replaced with handlers that answer at once, so no test blocks on a
// prompt. A test builds its own CaptureProgram and works in the options window through a runner, a
// function that is handed the open frmOptions.
class OptionsWiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two monitor tests call this again with a device string, before they build their
        // CaptureProgram, because the program takes its devices and settings when it starts.
        testsupport::resetCaptureProgram();
        // The handler captures the fixture, so TearDown has to clear it before the fixture is
        // destroyed.
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int style, const QString&) {
            boxes << prompt;
            // The low three bits of a message box style select the set of buttons. For yes/no (4)
            // the answer is 7, No; for other sets it is 1, OK. A style of 36, yes/no with a
            // question icon, gives 36 & 7 = 4 and so No.
            return (style & 7) == 4 ? 7 : 1;
        });
        GeneralUtilities::SetMessageBoxHandler(
            [this](const QString& prompt, const QStringList&, const QString&, int) {
                // This route is answered with the text of a button instead of a number. The reply
                // is the same whatever the prompt, and it is the choice that leaves the logs
                // running.
                boxes << prompt;
                return QStringLiteral("Don't Stop the Logs");
            });
    }
    void TearDown() override
    {
        // Runners capture locals of the test by reference, and several tests set one without
        // clearing it. A runner left behind would reach into a finished test as soon as the next
        // one opened the window.
        frmOptions::setRunner({});
        frmSerialSource::setRunner({});
        MessageBoxes::SetMsgBoxHandler({});
        GeneralUtilities::SetMessageBoxHandler({});
        ErrorList::resetInstance();
        // These settings belong to the whole process. They are undone here because a failed ASSERT
        // leaves a test before its last lines; undoing what a test never set does no harm.
        qunsetenv("ARVO_NO_ALSA_CARDS");
        platform::WaveDevices::useDefaultDeclarations();
        // Replaces the switches that the daily timer test sets, so they don't carry over into the
        // next test.
        ShellState::setSwitches(CaptureCommandLine::parse(QString()));
        // Ends the simulated time of the daily timer test.
        platform::Clock::setSystem();
    }
    // Opens the options window from the Settings menu and lets `act` work in it.
    static void openOptions(frmAVCapture& w, std::function<void(frmOptions&)> act)
    {
        // The caller reads what `act` left in its locals straight after this call, so the window
        // has to be finished when trigger() returns. The runner is cleared at once because its
        // captures don't outlive the calling test. An ASSERT that fails inside `act` leaves only
        // `act`, not the test.
        frmOptions::setRunner(std::move(act));
        w.menuAction(QStringLiteral("mnuSettingsGeneral"))->trigger();
        frmOptions::setRunner({});
    }
    // `def` is the answer when the value isn't stored. Pass one that differs from the expected
    // value, such as -1 where 0 is expected, or a value that was never written would pass the
    // check.
    static qint32 stored(const QString& key, const char* name, qint32 def)
    {
        return RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, key, QLatin1String(name), def);
    }
    static void selectItemData(QComboBox* box, int data)
    {
        // findData gives -1 when no entry carries `data`, and index -1 clears the selection. A
        // missing entry therefore shows up only in the caller's later checks.
        box->setCurrentIndex(box->findData(data));
    }

    // Prompts from both handlers, in the order they came. Tests that look for one prompt per case
    // clear the list before they open the window.
    QStringList boxes;
};

// Compared as a whole entry of `boxes`, so it has to match the program's prompt to the letter.
const QString kRestart = QStringLiteral("You must re-start Arvo Capture v4 before this change will take effect");

TEST_F(OptionsWiringTest, SettingsMenuOpensTheOptionsWindowOverTheMainWindow)
{
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    QAction* entry = w.menuAction(QStringLiteral("mnuSettingsGeneral"));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());

    int opened = 0;
    QWidget* owner = nullptr;
    bool passwordButton = false;
    // The window is looked at inside the runner and the findings are kept in locals, since `dlg`
    // is only available there. `owner` is later compared as a pointer and not followed.
    frmOptions::setRunner([&](frmOptions& dlg) {
        ++opened;
        owner = dlg.parentWidget();
        passwordButton = dlg.lockPage->cmdSetLockPass->isEnabled();
        dlg.cmdCancel->click();
    });
    entry->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(owner, &w);
    EXPECT_TRUE(passwordButton);
    w.close();
    EXPECT_TRUE(w.isUnloaded());
}

// Tab goes from the category tree through the page shown to OK, Cancel and Apply, and back to the
// tree: every stop a control the operator sees (the scroll area around the pages is none).
TEST_F(OptionsWiringTest, TabGoesThroughThePageThenOkCancelAndApply)
{
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    // Keyboard focus moves only in a visible, active window, so both windows are really shown
    // here, unlike in the tests that just set values.
    w.show();
    bool walked = false;
    openOptions(w, [&](frmOptions& dlg) {
        dlg.show();
        dlg.activateWindow();
        // A failure here leaves only the lambda, and `walked` stays false. The check of `walked`
        // after the window also catches a runner that was never called.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        walked = true;
        for (const char* key : {"MYCOMPUTER", "GENERAL", "EMAIL", "BACKUP"}) {
            SCOPED_TRACE(key);
            dlg.SelectPage(QLatin1String(key));
            dlg.tvwCats->setFocus();
            QList<QWidget*> stops;
            // The limit ends the walk if Tab circles inside the page without getting back to the
            // tree. The focus check after the loop then reports it.
            for (int i = 0; i < 40; ++i) {
                // The key goes to the widget that has the focus at that moment, so each press
                // continues from the last stop as it would for an operator. The loop breaks on a
                // null focus before another key is sent.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QWidget* stop = QApplication::focusWidget();
                if (!stop || stop == dlg.tvwCats)
                    break;
                stops << stop;
            }
            ASSERT_EQ(QApplication::focusWidget(), dlg.tvwCats) << "Tab never came back to the tree";
            // Three buttons and at least one stop on the page. This also keeps the start of the
            // split below from going negative.
            ASSERT_GE(stops.size(), 4);
            // With 9 stops, mid(6) gives the three buttons and mid(0, 6) gives the stops that have
            // to lie on the page.
            const QList<QWidget*> last = stops.mid(stops.size() - 3);
            EXPECT_EQ(last, (QList<QWidget*>{dlg.cmdOK, dlg.cmdCancel, dlg.cmdApply})) << "the buttons are not the last stops";
            for (QWidget* stop : stops.mid(0, stops.size() - 3)) {
                // isAncestorOf is false for the widget itself, so a page that takes the focus is
                // compared separately.
                const bool onThePage = stop == dlg.CurrentPage() || dlg.CurrentPage()->isAncestorOf(stop);
                EXPECT_TRUE(onThePage) << "a stop off the page: " << stop->metaObject()->className() << " \""
                                       << stop->objectName().toStdString() << "\"";
                EXPECT_TRUE(stop->isVisible()) << stop->metaObject()->className();
            }
        }
        dlg.cmdCancel->click();
    });
    EXPECT_TRUE(walked);
    w.close();
    EXPECT_TRUE(w.isUnloaded());
}

// The test reads both choices first and applies their opposites, so it doesn't depend on what is
// stored at the start. Cancel follows Apply to show that the applied values stay stored when the
// window is then cancelled.
TEST_F(OptionsWiringTest, ApplyStoresTheWizardChoices)
{
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    // Hides the fixture's function of the same name inside this test and turns the stored number
    // into a bool. Both reads of a value have to use the same default, or the comparison of before
    // and after means nothing.
    const auto stored = [](const char* name, int def) {
        return RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kCaptureKey, QLatin1String(name), def) == 1;
    };
    const bool addBefore = stored("UseAddLogWizard", 1);
    const bool editBefore = stored("UseEditLogWizard", 0);
    frmOptions::setRunner([&](frmOptions& dlg) {
        dlg.generalPage->chkAddLogWizard->setChecked(!addBefore);
        dlg.generalPage->chkEditLogWizard->setChecked(!editBefore);
        dlg.cmdApply->click();
        dlg.cmdCancel->click();
    });
    w.menuAction(QStringLiteral("mnuSettingsGeneral"))->trigger();
    EXPECT_EQ(stored("UseAddLogWizard", 1), !addBefore);
    EXPECT_EQ(stored("UseEditLogWizard", 0), !editBefore);
    w.close();
}

TEST_F(OptionsWiringTest, SerialSourcesAddedInTheWindowBecomeTheMainWindows)
{
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    EXPECT_TRUE(w.SerialSources().isEmpty());
    int n = 0;
    // Answers the source window each time it opens. `n` is raised while the name is built, so the
    // first pass gives "Source 1" with port index 2 and the second "Source 2" with index 3: two
    // names on two different ports.
    frmSerialSource::setRunner([&n](frmSerialSource& dlg) {
        dlg.txtName->setText(QStringLiteral("Source %1").arg(++n));
        dlg.cboPortType->setCurrentIndex(0);
        dlg.cboCOM->setCurrentIndex(n + 1);
        dlg.cmdOK->click();
    });
    frmOptions::setRunner([](frmOptions& dlg) {
        // The hover button's signal is emitted directly in place of a mouse click. Each emission
        // opens a source window, which the runner above fills in and accepts before the next line
        // runs.
        emit dlg.serialPage->cmdAddSerial->Click();
        emit dlg.serialPage->cmdAddSerial->Click();
        dlg.cmdOK->click();
    });
    w.menuAction(QStringLiteral("mnuSettingsGeneral"))->trigger();
    // An ASSERT, because the at() calls below need both entries to be there.
    ASSERT_EQ(w.SerialSources().size(), 2);
    EXPECT_EQ(w.SerialSources().at(0)->Name(), QStringLiteral("Source 1"));
    EXPECT_EQ(w.SerialSources().at(1)->Name(), QStringLiteral("Source 2"));
    EXPECT_NE(w.SerialControl(2), nullptr);

    // Removing one leaves one source and unloads the second control.
    frmOptions::setRunner([](frmOptions& dlg) {
        // Row 1 is the second source, as rows count from 0. Removing the last row and then finding
        // "Source 1" shows that the selected source went and not simply the first.
        dlg.serialPage->lvwSerial->setCurrentItem(dlg.serialPage->lvwSerial->topLevelItem(1));
        emit dlg.serialPage->cmdRemoveSerial->Click();
        dlg.cmdOK->click();
    });
    w.menuAction(QStringLiteral("mnuSettingsGeneral"))->trigger();
    ASSERT_EQ(w.SerialSources().size(), 1);
    EXPECT_EQ(w.SerialSources().at(0)->Name(), QStringLiteral("Source 1"));
    w.close();
}

// The log processor at work holds its single-copy lock (the stand-in too).
bool logProcessorRuns()
{
    // A new lock object is asked about the file, so a holder in another process is seen. Any
    // result other than HeldElsewhere counts as not running.
    return platform::SingleCopyLock(LogProcessorLock::FileName()).isHeldElsewhere()
           == platform::SingleCopyLock::Result::HeldElsewhere;
}

// "Start Processing Logs Now" through the main window: the log processor the hourly start uses,
// with the manual arguments, and never a second copy while one is at work. A press while a start
// is out (an earlier press, the hourly start) starts nothing and says so.
TEST_F(OptionsWiringTest, StartProcessingLogsNowStartsTheLogProcessorOnceAtATime)
{
#ifndef STUB_LOGPROC_PATH
    GTEST_SKIP() << "no stand-in log processor in this build";
#else
    // Takes symbolic links out of the path. The result is empty if the folder doesn't exist.
    const QString folder = QFileInfo(testsupport::makeTempFolder(QStringLiteral("logproc"))).canonicalFilePath();
    const QString program = folder + QStringLiteral("/agetrim");
    // QFile::copy takes the permissions along, so the copy can be run like the original.
    ASSERT_TRUE(QFile::copy(QStringLiteral(STUB_LOGPROC_PATH), program));
    const QString record = folder + QStringLiteral("/runs.txt");
    const QString hold = folder + QStringLiteral("/hold");
    qputenv("ARVO_STUB_LOGPROC_RECORD", QFile::encodeName(record));
    qputenv("ARVO_STUB_LOGPROC_HOLD", QFile::encodeName(hold));
    // Gives an empty string while the file can't be opened, so polling may begin before the first
    // run has written anything.
    const auto readRuns = [&] {
        QFile f(record);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };

    CaptureProgram capture;
    frmAVCapture& w = capture.window();
    ASSERT_TRUE(w.Load());
    ASSERT_NE(w.HousekeepingServices(), nullptr);
    // The launcher belongs to the main window's housekeeping. The host is built over the same
    // window, so manual presses and the hourly start share this one launcher and its path.
    w.HousekeepingServices()->LogProcessor().setProgramPath(program);
    CaptureOptionsHost host(w);
    const auto running = [] { return logProcessorRuns(); };
    // The start's look and start run off the loop: its line comes back on it (at once when the
    // worker was done before the answer was asked for).
    const auto run = [&](int debugLevel) {
        // Empty means that no answer has come yet, which is what the poll waits on.
        QString said;
        ManualLogProcStart::Run(host, debugLevel, [&](const QString& line) { said = line; });
        EXPECT_TRUE(testsupport::pollUntil([&] { return !said.isEmpty(); }, 20000));
        return said;
    };
    EXPECT_FALSE(running());

    ASSERT_TRUE(QFile(hold).open(QIODevice::WriteOnly));
    // Level 5 is what puts /DEBUG into the arguments recorded below.
    EXPECT_EQ(run(5), QStringLiteral("Manual Log Processor Start Successful"));
    const QString once = QStringLiteral("/DEBUG\nSOFTWARE\\Brindle\\Arvo v4\\Capture\n--\n");
    // The record and the lock are both waited for, because the success line may come back before
    // the new process has written its arguments and taken its lock.
    ASSERT_TRUE(testsupport::pollUntil([&] { return readRuns() == once && running(); }, 20000))
        << readRuns().toStdString();
    // This refusal comes from the lock of a running log processor. The "not made" line further
    // down is for a start that is still on its way.
    EXPECT_EQ(run(0), QStringLiteral("Manual Log Processor Start failed.  Was already running."));
    QFile::remove(hold);
    EXPECT_TRUE(testsupport::pollUntil([&] { return !running(); }, 20000));
    EXPECT_EQ(readRuns(), once);   // the refused start ran nothing

    // Pressed twice at once, and pressed while the hourly start is out: one start.
    {
        QString first;
        QString second;
        // The event loop doesn't run between the two calls, so the second press finds the first
        // one's start still out. Both answers are then waited for together.
        ManualLogProcStart::Run(host, 0, [&](const QString& line) { first = line; });
        ManualLogProcStart::Run(host, 0, [&](const QString& line) { second = line; });
        EXPECT_TRUE(testsupport::pollUntil([&] { return !first.isEmpty() && !second.isEmpty(); }, 20000));
        EXPECT_EQ(first, QStringLiteral("Manual Log Processor Start Successful"));
        EXPECT_EQ(second, QStringLiteral("Manual Log Processor Start not made.  A start was already under way."));
        // Each run ends its record with a "--" line. The debug run left one, so a count of 2 means
        // that the first press's run has started and the second press added none so far.
        EXPECT_TRUE(testsupport::pollUntil([&] { return readRuns().count(QStringLiteral("--\n")) >= 2; }, 20000));
        // The next start has to find the lock free, or it would test the running processor again
        // and not the start under way.
        EXPECT_TRUE(testsupport::pollUntil([&] { return !running(); }, 20000));
        // Stands for the hourly start. checking() is still true right after it, which shows that
        // the start is out when the manual press comes.
        w.HousekeepingServices()->LogProcessor().RunNow();
        ASSERT_TRUE(w.HousekeepingServices()->LogProcessor().checking());
        EXPECT_EQ(run(0), QStringLiteral("Manual Log Processor Start not made.  A start was already under way."));
        // Waiting for the press's answer can let the hourly start go on as well, so its end is
        // waited for here and not assumed.
        EXPECT_TRUE(testsupport::pollUntil([&] { return !w.HousekeepingServices()->LogProcessor().checking(); }, 20000));
        // Three runs in all: the first press, this one and the hourly one.
        EXPECT_TRUE(testsupport::pollUntil([&] { return readRuns().count(QStringLiteral("--\n")) >= 3; }, 20000));
        EXPECT_TRUE(testsupport::pollUntil([&] { return !running(); }, 20000));
        // The poll above accepts 3 or more; this exact count catches a fourth run made by one of
        // the refused presses.
        EXPECT_EQ(readRuns().count(QStringLiteral("--\n")), 3) << readRuns().toStdString();
    }

    // The folder `missing` doesn't exist, so the start itself fails. That has its own line,
    // different from both refusals.
    w.HousekeepingServices()->LogProcessor().setProgramPath(folder + QStringLiteral("/missing/agetrim"));
    EXPECT_EQ(run(0), QStringLiteral("Manual Log Processor start failed."));
    qunsetenv("ARVO_STUB_LOGPROC_RECORD");
    qunsetenv("ARVO_STUB_LOGPROC_HOLD");
    w.close();
#endif
}

// The monitor list offers the program's output devices, and OK without a change keeps the stored
// monitor device and leaves the monitor as it is.
TEST_F(OptionsWiringTest, MonitorOutputsAreTheProgramsDevicesAndOKKeepsTheStoredOne)
{
    // Set before the devices are declared, so that the two outputs counted below are the two
    // declared sinks, whatever sound cards the machine has.
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    testsupport::resetCaptureProgram(QStringLiteral("in:tone:440;out:sink;out:sink"));
    ASSERT_EQ(platform::WaveDevices::outputCount(), 2);
    // Stored before the program is built, since it is read at the start. The stored number counts
    // from 1 while outputName counts from 0: 2 here is outputName(1), shown in the list as "2
    // (...)".
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("MonitorDevNum"), 2);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    ASSERT_TRUE(w.Monitor()->CheckEnabled());
    QStringList entries;
    int shown = -1;
    openOptions(w, [&](frmOptions& dlg) {
        for (int i = 0; i < dlg.soundPage->cboMonitorSel->count(); ++i)
            entries << dlg.soundPage->cboMonitorSel->itemText(i);
        // Reads the number carried by the chosen entry, not its row or its text.
        shown = dlg.soundPage->cboMonitorSel->currentData().toInt();
        dlg.cmdOK->click();
    });
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Disable Monitor"),
                                    QStringLiteral("1 (") + platform::WaveDevices::outputName(0) + QLatin1Char(')'),
                                    QStringLiteral("2 (") + platform::WaveDevices::outputName(1) + QLatin1Char(')')}));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(stored(kCaptureKey, "MonitorDevNum", -1), 2);
    // OK hands over the unchanged device too, so this checks that doing so doesn't disable the
    // monitor or move it.
    EXPECT_TRUE(w.Monitor()->CheckEnabled()) << "the monitor stays usable";
    EXPECT_EQ(w.Monitor()->Player().WaveDeviceNumber(), 2);

    // Choosing the other device switches the running monitor over to it.
    openOptions(w, [&](frmOptions& dlg) {
        selectItemData(dlg.soundPage->cboMonitorSel, 1);
        dlg.cmdOK->click();
    });
    EXPECT_EQ(stored(kCaptureKey, "MonitorDevNum", -1), 1);
    EXPECT_EQ(w.Monitor()->Player().WaveDeviceNumber(), 1);
    EXPECT_TRUE(w.Monitor()->CheckEnabled());
    w.close();
}

// The name flashing chosen in the options window is the program's: the running monitor follows it
// and the next start reads it back.
TEST_F(OptionsWiringTest, TheMonitorsNameFlashingReachesTheRunningMonitorAndTheNextStart)
{
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    testsupport::resetCaptureProgram(QStringLiteral("in:tone:440;out:sink"));
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("MonitorDevNum"), 1);
    {
        // The block ends the first program before the next one is built, so what `next` shows can
        // come only from the store.
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        // Nothing was stored for the flashing, so this is the default. The test needs it to be on,
        // or switching it off would prove nothing.
        ASSERT_TRUE(w.Monitor()->MonitorFlashName());
        openOptions(w, [&](frmOptions& dlg) {
            EXPECT_TRUE(dlg.soundPage->chkMonitorFlashName->isChecked());
            dlg.soundPage->chkMonitorFlashName->setChecked(false);
            dlg.cmdOK->click();
        });
        EXPECT_FALSE(program.settings().MonitorFlash());
        EXPECT_FALSE(w.Monitor()->MonitorFlashName());
        // The default of -1 tells a stored 0 from a value that was never written.
        EXPECT_EQ(stored(kCaptureKey, "MonitorFlash", -1), 0);
        w.close();
    }
    CaptureProgram next;
    ASSERT_TRUE(next.window().Load());
    EXPECT_FALSE(next.window().Monitor()->MonitorFlashName());
    openOptions(next.window(), [&](frmOptions& dlg) {
        EXPECT_FALSE(dlg.soundPage->chkMonitorFlashName->isChecked());
        dlg.cmdCancel->click();
    });
    next.window().close();
}

// The Sound page shows the format the program records with; OK keeps it, and only a real change
// is stored, with the restart warning (the running format stays).
TEST_F(OptionsWiringTest, SoundPageShowsAndKeepsTheRunningFormat)
{
    const QString quality = kCaptureKey + QStringLiteral("\\InputQuality");
    const auto storeFormat = [&](qint32 rate, qint32 channels) {
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, quality, QStringLiteral("SampleRate"), rate);
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, quality, QStringLiteral("Channels"), channels);
    };
    // Stored before the program is built, which makes 48000 Hz mono the running format for the
    // whole test.
    storeFormat(48000, 1);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    ASSERT_EQ(program.settings().SampleRate(), 48000);
    ASSERT_EQ(program.settings().Channels(), 1);

    // `rate` and `channels` are what the store should hold after OK. In the stereo case the rate
    // stays 48000, so a change to one value must leave the other alone.
    const struct {
        const char* name;
        std::function<void(frmOptions&)> edit;
        qint32 rate;
        qint32 channels;
        bool warned;
    } cases[] = {
        {"unchanged", [](frmOptions&) {}, 48000, 1, false},
        {"another rate", [](frmOptions& d) { selectItemData(d.soundPage->cboSampleRate, 44100); }, 44100, 1, true},
        {"stereo", [](frmOptions& d) { d.soundPage->optStereo->setChecked(true); }, 48000, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left 44100 or stereo in the store. Putting the running format
        // back keeps the cases independent of their order.
        storeFormat(48000, 1);
        boxes.clear();
        QString rateShown;
        bool monoShown = false;
        openOptions(w, [&](frmOptions& dlg) {
            rateShown = dlg.soundPage->cboSampleRate->currentText();
            monoShown = dlg.soundPage->optMono->isChecked();
            // The edit comes after the shown values are read, so those are what the page opened
            // with.
            c.edit(dlg);
            dlg.cmdOK->click();
        });
        EXPECT_EQ(rateShown, QStringLiteral("48000"));
        EXPECT_TRUE(monoShown);
        EXPECT_EQ(stored(quality, "SampleRate", 0), c.rate);
        EXPECT_EQ(stored(quality, "Channels", 0), c.channels);
        EXPECT_EQ(boxes.contains(kRestart), c.warned) << boxes.join('\n').toStdString();
        EXPECT_EQ(program.settings().SampleRate(), 48000) << "the running format stays";
        EXPECT_EQ(program.settings().Channels(), 1);
    }
    w.close();
}

// A key typed in the options window is activity: the automatic lock counts from it.
TEST_F(OptionsWiringTest, KeysTypedInTheWindowCountAsActivity)
{
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    QDateTime before;
    QDateTime after;
    openOptions(w, [&](frmOptions& dlg) {
        dlg.show();
        // Read with the window already open, so that opening it can't count as the activity being
        // tested.
        before = w.Lock().SystemLastUsed();
        // The key has to come at a later clock reading than `before`. Within the same tick the two
        // times could be equal, and the check below needs a greater one.
        ASSERT_TRUE(testsupport::pollUntil([&] { return platform::Clock::now() > before; }));
        // The key is sent straight to the field, so its page needn't be the one shown. The window
        // is then cancelled: typing counts even if nothing is applied.
        QTest::keyClick(dlg.lockPage->txtLockOutPeriod, Qt::Key_7);
        after = w.Lock().SystemLastUsed();
        dlg.cmdCancel->click();
    });
    EXPECT_GT(after, before);
    w.close();
}

// What Apply hands over reaches the running program at once: the lock, the wizard choices, the
// disk space watch, the log processor's start minute and the system directory.
TEST_F(OptionsWiringTest, AppliedValuesReachTheRunningProgram)
{
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    const QString folder = testsupport::makeTempFolder(QStringLiteral("newdirectory"));
    const QString directoryFile = program.settings().SystemDirectory();
    // The last case expects default.dir in the new folder, so the current directory file has to
    // exist first. Its folder is made before the save.
    if (!QFileInfo::exists(directoryFile)) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(directoryFile).path()));
        ASSERT_TRUE(CArvoDirectory::create()->Save(directoryFile));
    }
    // The cases run in this order on one program and their effects add up: the monitor can be
    // "locked again" only after the case before it. bLockMonitor() is the reverse of the check
    // box, true when the box is clear. The disk space case uses click(), which toggles, so it
    // relies on the box being checked.
    const struct {
        const char* name;
        std::function<void(frmOptions&)> edit;
        std::function<bool()> running;   // the running program's value after the Apply
    } cases[] = {
        {"lock period", [](frmOptions& d) { d.lockPage->txtLockOutPeriod->setText(QStringLiteral("12")); },
         [&] { return w.Lock().iLockOutPeriod() == 12; }},
        {"monitor left unlocked", [](frmOptions& d) { d.lockPage->chkLockMonitor->setChecked(false); },
         [&] { return w.Lock().bLockMonitor(); }},
        {"monitor locked again", [](frmOptions& d) { d.lockPage->chkLockMonitor->setChecked(true); },
         [&] { return !w.Lock().bLockMonitor(); }},
        {"add-log wizard", [](frmOptions& d) { d.generalPage->chkAddLogWizard->setChecked(false); },
         [&] { return !program.settings().UseAddLogWizard(); }},
        {"edit-log wizard", [](frmOptions& d) { d.generalPage->chkEditLogWizard->setChecked(true); },
         [&] { return w.UseEditLogWizard(); }},
        {"log drive warning", [](frmOptions& d) { d.logProcPage->txtLogWarnLevel->setText(QStringLiteral("7")); },
         [&] { return program.settings().LogDiskSpaceWarnLevel() == 7; }},
        {"system drive warning", [](frmOptions& d) { d.logProcPage->txtSysWarnLevel->setText(QStringLiteral("3")); },
         [&] { return program.settings().SysDiskSpaceWarnLevel() == 3; }},
        {"shutdown level", [](frmOptions& d) { d.logProcPage->txtLowDiskShutdown->setText(QStringLiteral("250")); },
         [&] { return program.settings().DiskSpaceShutdownLevel() == 250; }},
        {"warning e-mail", [](frmOptions& d) { d.logProcPage->chkDiskSpaceWarnEmail->setChecked(false); },
         [&] { return !program.settings().DiskSpaceWarnEmail(); }},
        {"disk space check off", [](frmOptions& d) { d.logProcPage->chkCheckLowDiskSpace->click(); },
         [&] { return !program.settings().CheckForLowDiskSpace(); }},
        {"log processor minute", [](frmOptions& d) { d.logProcPage->txtStartTime->setText(QStringLiteral("40")); },
         [&] { return program.settings().LogProcStart() == 40; }},
        {"system directory", [&](frmOptions& d) { d.directoryPage->lblDirectoryFolder->setText(folder); },
         [&] { return program.settings().SystemDirectory() == folder + QStringLiteral("/default.dir"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        openOptions(w, [&](frmOptions& dlg) {
            c.edit(dlg);
            // Apply hands the value over and Cancel closes the window, so a value that still holds
            // afterwards came from Apply and wasn't taken back.
            dlg.cmdApply->click();
            dlg.cmdCancel->click();
        });
        EXPECT_TRUE(c.running()) << boxes.join('\n').toStdString();
        // None of these settings may ask for a restart, since they take effect at once.
        EXPECT_FALSE(boxes.contains(kRestart));
    }
    // The next start reads what the running program holds now.
    EXPECT_EQ(stored(kCaptureKey, "LockOutPeriod", 0), 12);
    EXPECT_EQ(stored(kCaptureKey, "LogProcStart", 0), 40);
    // The case checked only the path the program holds; this checks that a directory file is
    // really there.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/default.dir")));
    w.close();
}

// A start minute changed while a start is already due moves that start to the new minute of its
// hour; the first start after the program's own start has none to move.
TEST_F(OptionsWiringTest, ANewStartMinuteMovesTheDueLogProcessorStart)
{
#ifndef STUB_LOGPROC_PATH
    GTEST_SKIP() << "no stand-in log processor in this build";
#else
    const QString folder = QFileInfo(testsupport::makeTempFolder(QStringLiteral("logprocminute"))).canonicalFilePath();
    const QString stubPath = folder + QStringLiteral("/agetrim");
    ASSERT_TRUE(QFile::copy(QStringLiteral(STUB_LOGPROC_PATH), stubPath));
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    LogProcessorLauncher& launcher = w.HousekeepingServices()->LogProcessor();
    launcher.setProgramPath(stubPath);
    // Makes the start that sets the time of the next one. Without it no start would be due, and a
    // new minute would have nothing to move.
    launcher.RunNow();
    ASSERT_TRUE(testsupport::pollUntil([&] { return !launcher.checking(); }, 20000));   // the start runs off the loop
    const SDate due = launcher.nextRun();
    // A Day of 0 would mean that no start is due.
    ASSERT_NE(due.Day, 0);
    // Seconds count within the day, so the remainder of an hour is 300 for a start at five past.
    // That differs from the minute 40 chosen below, so the move can be seen.
    ASSERT_EQ(qint64(due.Seconds) % 3600, 5 * 60);
    openOptions(w, [](frmOptions& dlg) {
        dlg.logProcPage->txtStartTime->setText(QStringLiteral("40"));
        dlg.cmdOK->click();
    });
    EXPECT_EQ(launcher.nextRun().Day, due.Day);
    // The division drops the minutes and keeps the hour. A start due at 14:05 is 50700 seconds:
    // 50700 / 3600 = 14, times 3600 is 50400, plus 2400 gives 52800, which is 14:40.
    EXPECT_EQ(qint64(launcher.nextRun().Seconds), qint64(due.Seconds) / 3600 * 3600 + 40 * 60);
    ASSERT_TRUE(testsupport::pollUntil([] { return !logProcessorRuns(); }, 20000));
    w.close();
#endif
}

// Calibration applied in the window is what the program writes back when it closes.
TEST_F(OptionsWiringTest, AppliedCalibrationSurvivesTheClose)
{
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    openOptions(w, [](frmOptions& dlg) {
        dlg.calibrationPage->txtGVNumBuffers->setText(QStringLiteral("12"));
        dlg.calibrationPage->txtBufferRatio->setText(QStringLiteral("0.5"));
        dlg.calibrationPage->txtBufferReturnMultiple->setText(QStringLiteral("6"));
        dlg.cmdApply->click();
        dlg.cmdCancel->click();
    });
    // Checked before the close to show that Apply stored it. The same check after the close shows
    // that the program wrote back the new value and not one it had held since its start.
    EXPECT_EQ(stored(kCalibrationKey, "GVNumBuffers", 0), 12);
    w.close();
    ASSERT_TRUE(w.isUnloaded());
    EXPECT_EQ(stored(kCalibrationKey, "GVNumBuffers", 0), 12);
    EXPECT_EQ(stored(kCalibrationKey, "BufferReturnMultiple", 0), 6);
    // The ratio is kept as text, so it is compared as a string.
    EXPECT_EQ(RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, kCalibrationKey, QStringLiteral("BufferRatio"), {}),
              QStringLiteral("0.5"));
}

// The main window's daily timer expires old settings backups: the first minute after the start,
// then once each new day; protected and young backups stay.
TEST_F(OptionsWiringTest, TheDailyTimerExpiresOldSettingsBackups)
{
    // Set before the program is built, so its timers start from this time: two minutes before
    // local midnight on 20 March.
    platform::Clock::setSimulated(QDateTime(QDate(2026, 3, 20), QTime(23, 58, 0), platform::Clock::timeZone()));
    ShellState::setSwitches(CaptureCommandLine::parse(QStringLiteral("/DISABLETIMERS")));
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0, 1);   // the build machine's free space decides nothing
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LockOutPeriod"), 0);   // no automatic lock
    const QString path = testsupport::makeTempFolder(QStringLiteral("backups"));
    {
        // Saves the backup settings before the main window loads. Copies older than 7 days are to
        // go.
        CBackup settings;
        settings.setPath(path);
        settings.setExpiry(7);
        settings.Save();
    }
    // Names the January folder exactly as it is called on disk; the entry ends with two
    // semicolons.
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, SettingsKeys::kBackupKey,
                                QStringLiteral("ProtectedBackups"), QStringLiteral("20260101 120000;;"));
    // On 20 March these are 78, 15, 7 and 6 days old. With an expiry of 7 only the 15 day one
    // goes: the first is protected, and exactly 7 days is not yet too old. Age counts in calendar
    // days, as the third is past 7 full days by the clock at 23:59.
    const QStringList names = {QStringLiteral("20260101 120000"), QStringLiteral("20260305 100000"),
                               QStringLiteral("20260313 100000"), QStringLiteral("20260314 100000")};
    for (const QString& name : names)
        ASSERT_TRUE(QDir().mkpath(path + QLatin1Char('/') + name));
    // Lists the folders still there in the order of `names`, so the result can be compared
    // directly with a list written in that order.
    const auto present = [&] {
        QStringList left;
        for (const QString& name : names)
            if (QFileInfo::exists(path + QLatin1Char('/') + name))
                left << name;
        return left;
    };

    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    // One second short of the first minute: the clock stands at 23:58:59.
    platform::Clock::advance(59000);
    EXPECT_EQ(present(), names) << "nothing before the first minute";
    // Each check deletes on a worker (the backup folder may be on a share).
    platform::Clock::advance(1000);   // 23:59: 20 March
    const QStringList afterFirst{names[0], names[2], names[3]};
    // Polled because the deletion runs on a worker in real time, which the simulated clock doesn't
    // move.
    EXPECT_TRUE(testsupport::pollUntil([&] { return present() == afterFirst; }, 30000)) << present().join(u',').toStdString();
    // Into 21 March (the timer's day turns at midnight of the time the recordings are stored
    // in, an hour after local midnight in summer): 8 days for the 13th.
    platform::Clock::advance(qint64(121) * 60000);
    const QStringList afterSecond{names[0], names[3]};
    EXPECT_TRUE(testsupport::pollUntil([&] { return present() == afterSecond; }, 30000)) << present().join(u',').toStdString();
    w.close();
    EXPECT_TRUE(w.isUnloaded());
}

TEST_F(OptionsWiringTest, LockPasswordHookOpensTheChangeWindowAndCancelGivesStar)
{
    const OptionsWindowHooks hooks = CaptureOptionsWindowHooks();
    ASSERT_TRUE(bool(hooks.changeLockPassword));
    bool seen = false;
    // Queued before the call below, which doesn't return while the change window is open. The
    // timer fires in that window's own event loop, when it is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* change = qobject_cast<frmChangePassword*>(QApplication::activeModalWidget());
        seen = change != nullptr;
        if (change)
            change->Cancel->click();
        else if (QWidget* other = QApplication::activeModalWidget())
            other->close();
    });
    // The star is the answer for a cancelled change, so the caller can tell it from a password
    // that was entered.
    EXPECT_EQ(hooks.changeLockPassword(nullptr), QStringLiteral("*"));
    EXPECT_TRUE(seen);
}

}  // namespace
