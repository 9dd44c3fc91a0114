// The daily backup expiry and the heartbeat line on the simulated clock.
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/engine/hardware/hardwarecards.h"
#include "capture/shell/housekeeping/backupexpiry.h"
#include "capture/shell/housekeeping/heartbeatpulse.h"
#include "capture/shell/housekeeping/housekeeping.h"
#include "capture/shell/housekeeping/tests/testhost.h"
#include "platform/registry/registrystore.h"
#include "testsupport/qtprinters.h"

#include <QPromise>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using housekeepingtest::advance;
using housekeepingtest::startClock;

// The clock starts at 22:00, so the first check is due at 22:01 and the second just after
// midnight. The last step covers a whole day and must add exactly one run.
TEST(BackupExpiryTimer, FirstMinuteThenOncePerDay)
{
    startClock(QDate(2026, 3, 10), QTime(22, 0, 0));
    BackupExpiry expiry;
    int runs = 0;
    // The second run throws before it returns a future. The day still counts as checked: a retry
    // at the next tick would make more than three runs by the end.
    expiry.setCheckBackupExpiry([&]() -> QFuture<void> {
        ++runs;
        if (runs == 2)
            throw std::runtime_error("backup folder gone");   // reported, and the timer goes on
        return QtFuture::makeReadyFuture();
    });
    expiry.Arm();
    // Times are in milliseconds: 59000 stops one second short of the first minute and the next
    // 1000 reaches it.
    advance(59000);
    EXPECT_EQ(runs, 0);
    advance(1000);
    EXPECT_EQ(runs, 1);
    advance(qint64(118) * 60000, 60000);   // to 23:59
    EXPECT_EQ(runs, 1);
    advance(qint64(2) * 60000, 60000);     // past midnight
    EXPECT_EQ(runs, 2);
    advance(qint64(24) * 3600000, 60000);
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(expiry.isArmed());
    // The clock is shared by the whole process, so the simulated time must not stay behind for
    // later tests.
    platform::Clock::setSystem();
}

// A day's check held by its folder (a share that does not answer) is not followed by a second one
// beside it: the next day's starts at the first tick after the held one ends.
TEST(BackupExpiryTimer, ACheckHeldByItsFolderIsNotJoinedByAnother)
{
    startClock(QDate(2026, 3, 10), QTime(23, 0, 0));
    BackupExpiry expiry;
    int runs = 0;
    QPromise<void> held;
    // The first call hands out a future that stays unfinished until held.finish(); later calls
    // return a finished one at once.
    expiry.setCheckBackupExpiry([&]() -> QFuture<void> {
        ++runs;
        if (runs > 1)
            return QtFuture::makeReadyFuture();
        held.start();
        return held.future();
    });
    expiry.Arm();
    advance(60000);
    ASSERT_EQ(runs, 1);
    // From 23:01 this goes to 01:01 on 11 March. The new day has begun, but the open future holds
    // back its check.
    advance(qint64(2) * 3600000, 60000);   // the next day, its check still held
    EXPECT_EQ(runs, 1);
    held.finish();
    advance(60000);
    EXPECT_EQ(runs, 2);
    // Days count from 30 December 1899 as day 0, so 11 March 2026 is 46092. The check is booked on
    // the day it ran, not on the day the held one began.
    EXPECT_EQ(expiry.lastBackupCheckDay(), QDate(2026, 3, 11).toJulianDay() - QDate(1899, 12, 30).toJulianDay());
    advance(qint64(3) * 60000, 60000);
    EXPECT_EQ(runs, 2);
    platform::Clock::setSystem();
}

// The registry keys, the hardware table and the clock outlive a test, so this fixture puts them
// back after each one.
class HeartbeatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HardwareAPI::ResetTable();
        startClock(QDate(2026, 3, 10), QTime(9, 0, 0));
    }
    void TearDown() override
    {
        // The keys go before the cards are loaded again, so that the load finds none of the units
        // a test added.
        for (int n = 1; n <= 3; ++n)
            platform::RegistryStore::instance().deleteKey(HardwareCards::UnitKey(n));
        HardwareAPI::ResetTable();
        HardwareCards::LoadHardwareCards();
        platform::Clock::setSystem();
    }
    // A digital I/O unit that reports 32 lines (16 in, 16 out) without a driver: its line 32
    // becomes the heartbeat line.
    void addDigitalUnit(int unit)
    {
        auto& store = platform::RegistryStore::instance();
        // This writes the registry alone; a test must call LoadHardwareCards() afterwards for the
        // unit to count.
        store.setValue(HardwareCards::UnitKey(unit), QStringLiteral("CardType"), 4);
        store.setValue(HardwareCards::UnitKey(unit), QStringLiteral("CardBaseAddress"), -1);
    }
};

TEST_F(HeartbeatTest, TogglesEveryIntervalOnItsOwnUnit)
{
    struct Case {
        int unit;
        qint16 lineId;
    };
    // The line id is (unit - 1) * 100 + 32, which gives 32, 132 and 232.
    for (const Case& c : {Case{1, 32}, Case{2, 132}, Case{3, 232}}) {
        SCOPED_TRACE(c.unit);
        for (int n = 1; n <= 3; ++n)
            platform::RegistryStore::instance().deleteKey(HardwareCards::UnitKey(n));
        HardwareAPI::ResetTable();
        addDigitalUnit(c.unit);
        HardwareCards::LoadHardwareCards();
        // FlashingLine() is the number within the unit and stays 32 for each case, while LineId()
        // adds the unit's offset.
        ASSERT_EQ(HardwareCards::FlashingLine(), 32);
        EXPECT_EQ(HeartbeatPulse::LineId(), c.lineId);

        HeartbeatPulse pulse;
        pulse.Arm(1000);
        QList<bool> levels;
        for (int i = 0; i < 4; ++i) {
            advance(1000);
            levels << HardwareAPI::ReadHardwareLine(c.lineId).State;
        }
        EXPECT_EQ(levels, (QList<bool>{true, false, true, false}));
        // The pulse switches the line itself, so the flag that leaves the flashing to the hardware
        // poll stays off.
        EXPECT_FALSE(HardwareAPI::ReadHardwareLine(c.lineId).Flashing);
        // Line 32 of the other units is never touched.
        for (qint16 other : {qint16(32), qint16(132), qint16(232)}) {
            if (other != c.lineId) {
                EXPECT_FALSE(HardwareAPI::ReadHardwareLine(other).State);
            }
        }

        // The error list's stop: off and still; its restore: toggling again.
        advance(1000);
        // Four toggles ended with the line off and the fifth turned it on, so the off state read
        // next is the work of StopOnError().
        pulse.StopOnError();
        EXPECT_FALSE(HardwareAPI::ReadHardwareLine(c.lineId).State);
        advance(3000);
        EXPECT_FALSE(HardwareAPI::ReadHardwareLine(c.lineId).State);
        pulse.Restore();
        advance(1000);
        EXPECT_TRUE(HardwareAPI::ReadHardwareLine(c.lineId).State);
    }
}

TEST_F(HeartbeatTest, IntervalZeroOrOutOfRangeFlashesThroughThePoll)
{
    addDigitalUnit(1);
    HardwareCards::LoadHardwareCards();
    // 65536 and 2^40 have only zeros in their low 16 bits, and -5 is below the range; each must
    // end as interval 0 with no timer.
    for (qint64 interval : {qint64(0), qint64(65536), qint64(-5), qint64(1) << 40}) {
        SCOPED_TRACE(interval);
        // This clears what the round before left on, so the state read below comes from this
        // round's Arm().
        HardwareAPI::SetOutputLine(32, 0);
        HeartbeatPulse pulse;
        pulse.Arm(interval);
        EXPECT_EQ(pulse.interval(), 0);
        EXPECT_FALSE(pulse.isArmed());
        const HardwareLineRecord line = HardwareAPI::ReadHardwareLine(32);
        EXPECT_TRUE(line.State);
        EXPECT_TRUE(line.Flashing);
    }
    // 65535 is the largest interval that still gets a timer.
    HeartbeatPulse top;
    top.Arm(65535);
    EXPECT_TRUE(top.isArmed());
}

// Arm() succeeds even with no line to toggle; the first tick finds none and disarms the timer.
TEST_F(HeartbeatTest, WithoutAHeartbeatLineTheTimerSwitchesItselfOff)
{
    HardwareCards::LoadHardwareCards();
    ASSERT_LE(HardwareCards::FlashingLine(), 0);
    HeartbeatPulse pulse;
    pulse.Arm(500);
    EXPECT_TRUE(pulse.isArmed());
    advance(500);
    EXPECT_FALSE(pulse.isArmed());
    for (qint16 id = 1; id <= 300; ++id)
        ASSERT_FALSE(HardwareAPI::ReadHardwareLine(id).State) << id;
}

// The main window's load arms the parts in its order; closing stops the log processor check only.
TEST(HousekeepingWiring, ArmAndStop)
{
    startClock(QDate(2026, 3, 10), QTime(9, 0, 0));
    housekeepingtest::TestHost host;
    // This setting does not keep the parts from being armed, as the checks below show.
    host.disableTimers = true;
    Housekeeping housekeeping(host);
    EXPECT_FALSE(housekeeping.LogProcessor().isArmed());
    housekeeping.ArmLogProcessorStart();
    housekeeping.ArmWatches();
    EXPECT_TRUE(housekeeping.LogProcessor().isArmed());
    EXPECT_TRUE(housekeeping.DiskSpace().isArmed());
    EXPECT_TRUE(housekeeping.Backups().isArmed());
    housekeeping.StopForShutdown();
    EXPECT_FALSE(housekeeping.LogProcessor().isArmed());
    EXPECT_TRUE(housekeeping.DiskSpace().isArmed());
    platform::Clock::setSystem();
}

}  // namespace
