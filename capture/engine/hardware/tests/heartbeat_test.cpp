// The heartbeat line: its interval setting, flashing through the poll, toggling by its timer.
#include "capture/engine/hardware/hardwaremanager.h"
#include "capture/engine/hardware/heartbeatline.h"

#include <gtest/gtest.h>

#include "hardwaretestsupport.h"

namespace {

using hwtest::HardwareFixture;

// The interval is read from this registry key, so the tests store and delete the value here
// directly.
const QString kProductKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4");

// Stored values from 1 to 65535 come back unchanged. 65536, 99999, -5 and 0 read as 0, the same
// answer as for a missing value, so a caller cannot tell a bad setting from an absent one.
TEST_F(HardwareFixture, HeartbeatIntervalSetting)
{
    struct Case {
        const char* stored;   // nullptr: missing; stored as a number
        qint32 interval;
    };
    for (const Case& c : {Case{nullptr, 0}, Case{"500", 500}, Case{"65535", 65535}, Case{"65536", 0},
                          Case{"99999", 0}, Case{"-5", 0}, Case{"0", 0}}) {
        if (c.stored)
            RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("HWPulseInterval"),
                                      QByteArray(c.stored).toInt());
        else
            RegistryAccess::DeleteValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("HWPulseInterval"));
        EXPECT_EQ(HeartbeatLine::ReadInterval(), c.interval) << (c.stored ? c.stored : "missing");
    }
    // The last case leaves a stored 0 behind, so the value is removed before other tests run.
    RegistryAccess::DeleteValue(HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("HWPulseInterval"));
}

// A digital I/O card on unit 2 (8 inputs, 8 outputs on port 0) whose last line is the heartbeat.
class HeartbeatTest : public HardwareFixture {
protected:
    void SetUp() override
    {
        HardwareFixture::SetUp();
        platform::VirtualDio::addCard(0, {20, 8, 8});
        // The card and the stored unit type must both be in place before LoadHardwareCards runs.
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, HardwareCards::UnitKey(2), QStringLiteral("CardType"), 4);
        HardwareCards::LoadHardwareCards();
        // With active-high polarity the output bit equals the line's state, which the timer test
        // compares directly.
        HardwareAPI::Unit(2).Lines[16].PortActiveLow = 0;   // a missing setting loads as active-low
    }
    void TearDown() override
    {
        platform::RegistryStore::instance().deleteKey(HardwareCards::UnitKey(2));
        HardwareFixture::TearDown();
    }
};

TEST_F(HeartbeatTest, TheLineIdNamesItsUnit)
{
    ASSERT_EQ(HardwareCards::FlashingLine(), 16);
    EXPECT_EQ(HeartbeatLine::LineId(), 116);
}

TEST_F(HeartbeatTest, WithoutAnIntervalThePollFlashesIt)
{
    hwtest::MarkingRecorder log;
    HardwareManager manager;
    manager.LoadSettings(true);
    HeartbeatLine heartbeat;
    heartbeat.Start(0);
    EXPECT_FALSE(heartbeat.TimerActive());
    const HardwareLineRecord line = HardwareAPI::ReadHardwareLine(116);
    EXPECT_TRUE(line.State);
    EXPECT_TRUE(line.Flashing);
    int flips = 0;
    bool last = platform::VirtualDio::output(0, 7);
    for (int i = 0; i < 20; ++i) {
        platform::Clock::advance(100);
        flips += platform::VirtualDio::output(0, 7) != last;
        last = platform::VirtualDio::output(0, 7);
    }
    // Polls on whole tenths of a second see the phase change 8 times a second, about 16 times in
    // these 2 seconds; 8 is a loose lower bound.
    EXPECT_GE(flips, 8);
    for (const auto& change : log.changes)
        EXPECT_NE(change.first, 116) << "the heartbeat is never marked";
}

TEST_F(HeartbeatTest, WithAnIntervalTheTimerTogglesIt)
{
    HardwareManager manager;
    manager.LoadSettings(true);
    HeartbeatLine heartbeat;
    heartbeat.Start(500);
    EXPECT_TRUE(heartbeat.TimerActive());
    std::vector<bool> seen;
    for (int i = 0; i < 4; ++i) {
        // From the second round on, the 100 ms at the end of the round before count towards the
        // next tick: 600 + 400 = 1000.
        platform::Clock::advance(i == 0 ? 500 : 400);   // ticks at 500, 1000, 1500, 2000
        seen.push_back(HardwareAPI::ReadHardwareLine(116).State);
        EXPECT_FALSE(HardwareAPI::ReadHardwareLine(116).Flashing);
        platform::Clock::advance(100);   // the next poll carries it out
        EXPECT_EQ(platform::VirtualDio::output(0, 7), seen.back()) << "tick " << i;
    }
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));
    // An out-of-range interval is taken as 0.
    heartbeat.Start(70000);
    // The timer was still running at 500 ms, so a rejected interval also stops a running timer.
    EXPECT_FALSE(heartbeat.TimerActive());
}

TEST_F(HardwareFixture, WithoutAHeartbeatLineTheTimerStopsItself)
{
    HardwareCards::LoadHardwareCards();
    ASSERT_EQ(HeartbeatLine::LineId(), 0);
    HeartbeatLine heartbeat;
    heartbeat.Start(200);
    EXPECT_TRUE(heartbeat.TimerActive());
    // Start does not check for a line, so the timer runs until its first tick at 200 ms finds line
    // id 0 and stops it.
    platform::Clock::advance(200);
    EXPECT_FALSE(heartbeat.TimerActive());
    heartbeat.Start(0);   // nothing to flash
    EXPECT_FALSE(HardwareAPI::ReadHardwareLine(1).Flashing);
}

}  // namespace
