// The main window with its services: the lock freezes the monitor switch when asked, the log
// windows reach the audio engine and the monitor through the parent contract, and a spawner that
// ends is said in the error list.
#include "capture/shell/app/captureprogram.h"
#include "capture/shell/audio/audioengine.h"
#include "capture/shell/audio/livemonitor.h"
#include "shared/general/settingskeys.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/programsettings.h"
#include "capture/shell/core/shellstate.h"
#include "capture/shell/core/systemlock.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/tests/freshcaptureprogram.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/childspawner.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/lockpassword.h"
#include "testsupport/polling.h"

#include <QAction>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace SettingsKeys;

// Each test runs against a real main window: SetUp resets the program's stored state and declares
// the wave devices, then the test builds a CaptureProgram, loads its window and asks the window
// for its monitor, audio engine or error list. Settings that a case depends on are stored before
// the program is built. The program is a local of the test body, so it is gone before TearDown
// clears the process-wide state the tests share.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        // Two inputs and two outputs: the device counts expected further down rest on this
        // declaration.
        testsupport::resetCaptureProgram(QStringLiteral("in:tone:440;in:ramp;out:sink;out:sink"));
        // Answers every message box at once, so no test blocks waiting for a click.
        MessageBoxes::SetMsgBoxHandler([](const QString&, int, const QString&) { return 1; });
    }
    void TearDown() override
    {
        MessageBoxes::SetMsgBoxHandler({});
        ErrorList::resetInstance();
        platform::WaveDevices::useDefaultDeclarations();
    }
};

TEST_F(ServicesTest, LockFreezesTheMonitorSwitchWhenAsked)
{
    struct Case {
        int lockMonitor;
        int monitorDevice;
        bool enabledWhileLocked;
        bool enabledAfterUnlock;
    };
    // With LockMonitor 0 the lock leaves the monitor on. With 1 it goes off and unlocking brings
    // it back. With device 0 it was off from the start, so unlocking must not turn it on.
    const Case cases[] = {{0, 1, true, true}, {1, 1, false, true}, {1, 0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("LockMonitor %1, device %2").arg(c.lockMonitor).arg(c.monitorDevice).toStdString());
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LockMonitor"), c.lockMonitor);
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("MonitorDevNum"), c.monitorDevice);
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        ASSERT_NE(w.Monitor(), nullptr);
        const bool enabledAtStart = w.Monitor()->CheckEnabled();
        EXPECT_EQ(enabledAtStart, c.monitorDevice >= 1);
        // The same menu handler locks on the first click and unlocks on the second, so the order
        // of the checks matters.
        w.mnuFileSysLock_Click();
        EXPECT_EQ(w.Monitor()->CheckEnabled(), c.enabledWhileLocked && enabledAtStart);
        w.mnuFileSysLock_Click();
        EXPECT_EQ(w.Monitor()->CheckEnabled(), c.enabledAfterUnlock);
        w.RequestClose(frmAVCapture::UnloadMode::Code);
    }
}

TEST_F(ServicesTest, TwoDevicesGiveTwoRecordControls)
{
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    ASSERT_NE(w.Audio(), nullptr);
    EXPECT_EQ(w.Audio()->DeviceCount(), 2);
    EXPECT_EQ(w.WaveInDeviceNames().size(), 2);
    EXPECT_EQ(w.AudioEngineSampleRate(1), 44100);
    EXPECT_EQ(w.AudioEngineChannels(2), 2);
    EXPECT_EQ(w.RecordFormat().nSamplesPerSec, 44100u);
    EXPECT_FALSE(w.menuAction(QStringLiteral("mnuFileZIRLog"))->isVisible());
    w.RequestClose(frmAVCapture::UnloadMode::Code);
}

// The spawner that starts the program's children is killed: the operator reads it in the error
// list. In a process of its own (a re-run of this test program), whose spawner this ends.
TEST_F(ServicesTest, ASpawnerThatEndsIsSaidInTheErrorList)
{
    // The threadsafe style starts the test program afresh for the child instead of only forking,
    // so SetUp runs again there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child, where a failed expectation would not reach the parent, so
    // the exit code carries the result. Each step is joined to said with &&: after one failure the
    // later steps, the kill included, are skipped and the child exits with 1. _Exit ends it
    // without running destructors.
    EXPECT_EXIT(
        {
            platform::ChildSpawner::StartEarly();
            bool said = testsupport::pollUntil([] { return platform::ChildSpawner::StandbyPid() > 0; }, 30000);
            CaptureProgram program;
            frmAVCapture& w = program.window();
            said = said && w.Load();
            const qint64 spawner = platform::ChildSpawner::SpawnerPid();
            said = said && ::kill(pid_t(spawner), SIGKILL) == 0;
            const QString text = QStringLiteral("The program's spawner (process %1) has ended (killed by signal 9)").arg(spawner);
            said = said && testsupport::pollUntil([&] { return w.Errors().text().contains(text); }, 30000);
            std::fprintf(stderr, "%s\n", qPrintable(w.Errors().text()));
            std::_Exit(said ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
