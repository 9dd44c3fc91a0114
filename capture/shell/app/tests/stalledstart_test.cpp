// The capture program's main window with a log whose disk stalls under the program's own event
// loop: the operator's start of that log waits for its disk with the loop turning (another log
// records on, the program's timers run) and never waits on the disk itself.
#include "capture/engine/clogrecorder.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/shell/app/captureprogram.h"
#include "capture/shell/core/logwindowlist.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/tests/freshcaptureprogram.h"
#include "capture/shell/windows/tests/seedcapturelog.h"
#include "platform/clock/clock.h"
#include "platform/errors/raisederror.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/settingskeys.h"
#include "shared/logmodel/cstream.h"
#include "testsupport/polling.h"
#include "testsupport/stallhere.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

namespace stall = testsupport::stallhere;

constexpr int kSafetyThawMs = 60000;

class ProgramStall : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetCaptureProgram(QStringLiteral("in:ramp:frames"));
        HardwareAPI::ResetTable();
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0, 1);
        platform::Clock::setSimulated(QDateTime(QDate(2025, 6, 1), QTime(10, 0, 10), QTimeZone::utc()));
    }
    void TearDown() override { platform::Clock::setSystem(); }
};

// Log 1 lies on the stalling disk, log 2 on another one and records. The operator starts log 1
// while its disk stalls: the start waits for the disk, the event loop turning meanwhile (the test's
// timer runs the clock on and log 2 takes its audio), and log 1 records once the disk goes on.
TEST_F(ProgramStall, AStartOfALogWhoseDiskStallsWaitsWithTheLoopTurning)
{
    if (stall::ranInChild())
        return;
    testsupport::seedCaptureLog(stall::root(), 1);
    testsupport::seedCaptureLog(testsupport::makeTempFolder(QStringLiteral("healthy")), 2);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    CLogRecorder* stalled = w.Logs().GetLogRecorder(1);
    CLogRecorder* healthy = w.Logs().GetLogRecorder(2);
    ASSERT_TRUE(stalled && healthy);
    ASSERT_TRUE(healthy->StartLogging());
    int healthyBuffers = 0;
    QObject::connect(healthy, &CLogRecorder::FillMonitorBuffer, healthy, [&](void*, qint32) { ++healthyBuffers; });

    stall::freeze();
    const stall::ThawAfter safety(kSafetyThawMs);
    bool startReturned = false;
    bool started = false;
    QString refused;
    QTimer::singleShot(0, stalled, [&] {
        try {
            started = stalled->StartLogging();
        } catch (const RaisedError& e) {
            refused = e.Description;
        }
        startReturned = true;
    });
    // The loop's own turns while the start waits: the clock runs on, log 2 takes its audio, and
    // after a while the disk goes on.
    int turnsWhileStalled = 0;
    int healthyWhileStalled = 0;
    bool returnedWhileStalled = false;
    QTimer turns;
    turns.setInterval(10);
    QObject::connect(&turns, &QTimer::timeout, &turns, [&] {
        platform::Clock::advance(100);
        if (++turnsWhileStalled == 1)
            healthyWhileStalled = -healthyBuffers;
        if (turnsWhileStalled == 50) {
            healthyWhileStalled += healthyBuffers;
            returnedWhileStalled = startReturned;
            stall::thaw();
            turns.stop();
        }
    });
    turns.start();
    ASSERT_TRUE(testsupport::pollUntil([&] { return startReturned && !turns.isActive(); }, 4 * kSafetyThawMs));
    EXPECT_TRUE(stall::loopWaits().isEmpty()) << stall::loopWaits().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(turnsWhileStalled, 50);
    EXPECT_FALSE(returnedWhileStalled) << "the start did not wait for the stalled disk";
    EXPECT_GT(healthyWhileStalled, 0) << "log 2 took no audio while log 1's start waited";
    EXPECT_TRUE(started) << refused.toStdString();
    EXPECT_TRUE(stalled->Stream()->Running);

    for (CLogRecorder* r : {stalled, healthy}) {
        r->StopLogging();
        r->WaitUntilStopped();
    }
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

// The program's loop is told to end while the operator's start of log 1 waits for its stalled
// disk: the wait ends at once, the start is refused and said, the loop never waits on the disk
// (nor joins what works on it), and once the disk goes on the writer's late answer starts nothing
// and writes into no frame of the start's.
TEST_F(ProgramStall, AStartWaitingForAStalledDiskGivesUpWhenTheLoopEnds)
{
    if (stall::ranInChild())
        return;
    testsupport::seedCaptureLog(stall::root(), 1);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    CLogRecorder* stalled = w.Logs().GetLogRecorder(1);
    ASSERT_TRUE(stalled);

    stall::freeze();
    // Were the start to wait on the disk, only this would let it go.
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
    std::atomic<bool> thawedBySafety{false};
    std::thread safety([&] {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::milliseconds(kSafetyThawMs), [&] { return returned; })) {
            thawedBySafety = true;
            stall::thaw();
        }
    });
    bool returnedWhileStalled = false;
    bool started = false;
    QString refused;
    QTimer::singleShot(0, stalled, [&] {
        // Once the start waits: the program's end.
        QTimer::singleShot(0, stalled, [] { QCoreApplication::exit(0); });
        try {
            started = stalled->StartLogging();
        } catch (const RaisedError& e) {
            refused = e.Description;
        }
        returnedWhileStalled = !thawedBySafety;
        {
            const std::lock_guard lock(mutex);
            returned = true;
        }
        changed.notify_all();
        stall::thaw();
    });
    QCoreApplication::exec();
    safety.join();
    EXPECT_TRUE(returnedWhileStalled);
    EXPECT_TRUE(stall::loopWaits().isEmpty()) << stall::loopWaits().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(started);
    EXPECT_TRUE(refused.contains(QStringLiteral("did not answer in time"))) << refused.toStdString();
    ASSERT_TRUE(testsupport::pollUntil([&] { return !stalled->Busy(); }, kSafetyThawMs));
    EXPECT_FALSE(stalled->Stream()->Running);
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
}

}  // namespace
