// The hardware manager: unit set-up and list, the flash phase, the poll of 8255, digital I/O and
// joystick units, outputs (steady, flashing, pulsed, active-low) and the operator's switches.
#include "capture/engine/hardware/hardwaremanager.h"
#include "capture/engine/hardware/joystick.h"

#include "platform/errors/raisederror.h"
#include "testsupport/testsandbox.h"

#include <gtest/gtest.h>

#include "hardwaretestsupport.h"

#include <QDir>
#include <QFile>

#include <set>

namespace {

using hwtest::HardwareFixture;
using hwtest::MarkingRecorder;

// Moves the simulated clock on by ms, letting the poll run as often as it is due.
void advance(qint64 ms)
{
    platform::Clock::advance(ms);
}

// A second splits into four periods of 25 hundredths, each on for its first 13 and off for the
// other 12: 37 is on, 38 to 49 are off, 50 is on again. The expected set is spelled out as four
// ranges, so the test does not repeat the formula it checks.
TEST(FlashPhase, FourFlashesASecond)
{
    std::set<int> on;
    for (int p = 0; p <= 12; ++p) on.insert(p);
    for (int p = 25; p <= 37; ++p) on.insert(p);
    for (int p = 50; p <= 62; ++p) on.insert(p);
    for (int p = 75; p <= 87; ++p) on.insert(p);
    for (int p = 0; p <= 99; ++p)
        EXPECT_EQ(HardwareManager::FlashPhaseOf(p), on.count(p) == 1) << "p = " << p;
}

// The milliseconds within the second are divided by 10 and a half goes to the even neighbour: 15
// ms is 1.5 and gives 2, 25 ms is 2.5 and also gives 2. 995 ms rounds to 100, which must wrap to 0
// so that the result stays within the 0 to 99 that FlashPhaseOf is tested for.
TEST(FlashPhase, HundredthsRoundHalvesToEven)
{
    struct Case {
        int ms;
        int p;
    };
    for (const Case& c : {Case{0, 0}, Case{4, 0}, Case{5, 0}, Case{6, 1}, Case{15, 2}, Case{25, 2}, Case{125, 12},
                          Case{135, 14}, Case{994, 99}, Case{995, 0}, Case{1005, 0}, Case{86399995, 0}}) {
        EXPECT_EQ(HardwareManager::HundredthsOf(QTime::fromMSecsSinceStartOfDay(c.ms)), c.p) << c.ms << " ms";
    }
}

// The poll is armed when at least one unit can be worked: an 8255 needs a base address, a digital
// I/O card must open, a joystick must be found. The unit list names the configured type in either
// case, so a listed unit is not necessarily a polled one.
TEST_F(HardwareFixture, UnitListAndWhatArmsThePoll)
{
    struct Case {
        qint32 type1, type2, type3;
        qint16 base1;
        QStringList items;
        bool armed;
    };
    // An empty device folder keeps a joystick plugged into the test machine from changing the
    // result. The folder is static state of Joystick and outlasts this test, hence the call at its
    // end.
    const QString noJoystick = testsupport::makeTempFolder(QStringLiteral("input"));
    Joystick::setDeviceFolder(noJoystick);
    // Card 0 exists so that the case with type 4 on unit 3 has a device to open.
    platform::VirtualDio::addCard(0, {20, 8, 8});
    const Case cases[] = {
        {0, 0, 0, 0, {"1 : Disabled", "2 : Disabled", "3 : Disabled"}, false},
        {1, 0, 0, 0, {"1 : Single 8255", "2 : Disabled", "3 : Disabled"}, false},   // no base address
        {2, 0, 0, 0x300, {"1 : Dual 8255", "2 : Disabled", "3 : Disabled"}, true},
        {0, 5, 0, 0, {"1 : Disabled", "2 : Joystick", "3 : Disabled"}, false},     // no joystick found
        {0, 0, 4, 0, {"1 : Disabled", "2 : Disabled", "3 : Advantech Card"}, true},
        {7, 0, 0, 0, {"1 : Unknown", "2 : Disabled", "3 : Disabled"}, false},
    };
    for (const Case& c : cases) {
        // The unit table is global, so it is reset before each case; otherwise the types of the
        // case before would still be set.
        HardwareAPI::ResetTable();
        HardwareAPI::Unit(1).CardType = c.type1;
        HardwareAPI::Unit(1).CardBaseAddress = c.base1;
        HardwareAPI::Unit(2).CardType = c.type2;
        HardwareAPI::Unit(3).CardType = c.type3;
        HardwareManager manager;
        manager.setSilentErrors(true);
        int listed = 0;
        // UnitsLoaded is emitted during LoadSettings, so the counter must be connected before that
        // call. The list is expected to be announced exactly once per load.
        QObject::connect(&manager, &HardwareManager::UnitsLoaded, [&] { ++listed; });
        manager.LoadSettings(true);
        EXPECT_EQ(manager.UnitList(), c.items);
        EXPECT_EQ(listed, 1);
        EXPECT_TRUE(manager.SettingsLoaded());
        EXPECT_EQ(manager.PollArmed(), c.armed) << c.items.join(QStringLiteral(", ")).toStdString();
    }
    Joystick::setDeviceFolder(QString());
}

TEST_F(HardwareFixture, NoJoystickIsFoundAmongOtherDevices)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("input"));
    Joystick::setDeviceFolder(folder);
    EXPECT_EQ(Joystick::DeviceCount(), 0);
    // Files that are no input devices, and a folder that is missing, find nothing either.
    for (const char* name : {"event0", "event12", "mouse0"}) {
        QFile f(QDir(folder).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a device");
    }
    EXPECT_EQ(Joystick::DeviceCount(), 0);
    Joystick joystick;
    quint32 mask = 7;
    // A read without a device fails and leaves the joystick closed, so the caller has to check the
    // result before it uses the mask.
    EXPECT_FALSE(joystick.ReadButtons(mask));
    EXPECT_FALSE(joystick.IsOpen());
    Joystick::setDeviceFolder(folder + QStringLiteral("/missing"));
    EXPECT_EQ(Joystick::DeviceCount(), 0);
    EXPECT_FALSE(joystick.ReadButtons(mask));

    // A joystick unit without a joystick: listed, not polled, its lines left alone.
    makeUnit(1, 5);
    HardwareManager manager;
    manager.LoadSettings(true);
    EXPECT_EQ(manager.UnitList().first(), QStringLiteral("1 : Joystick"));
    EXPECT_FALSE(manager.PollArmed());
    // The poll is not armed here, so it is called directly to show that a joystick unit without a
    // device does not touch its lines.
    manager.Poll();
    EXPECT_FALSE(HardwareAPI::ReadHardwareLine(1).State);
    Joystick::setDeviceFolder(QString());
}

TEST_F(HardwareFixture, NothingIsPolledUntilTheSettingsAreLoaded)
{
    HardwareUnit& unit = makeUnit(1, 2, 48);
    unit.CardBaseAddress = 0x300;
    unit.Lines[3].PortActiveLow = -1;
    HardwareManager manager;
    manager.LoadSettings(false);
    EXPECT_FALSE(manager.SettingsLoaded());
    advance(500);
    EXPECT_FALSE(HardwareAPI::ReadHardwareLine(3).State);
    // Setting the flag is enough to let the next poll through; no second load is needed.
    manager.setSettingsLoaded(true);
    advance(100);
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(3).State);
}

TEST_F(HardwareFixture, Dual8255ReportsActiveLowInputsAfterEveryLoad)
{
    HardwareUnit& unit = makeUnit(1, 2, 48);
    unit.CardBaseAddress = 0x300;
    unit.Lines[2].PortActiveLow = -1;
    unit.Lines[40].PortActiveLow = 1;   // any non-zero value is active-low here
    // Two recorders are registered at once to show that a change is not consumed by the first one
    // that hears it.
    MarkingRecorder a;
    MarkingRecorder b;   // every registered recorder hears of each change
    HardwareManager manager;
    manager.LoadSettings(true);
    advance(100);
    const std::vector<std::pair<int, bool>> expected{{2, true}};   // line 40 is beyond the marked 16
    EXPECT_EQ(a.changes, expected);
    EXPECT_EQ(b.changes, expected);
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(40).State);
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(40).LastState);
    advance(300);
    // A change is found by comparing State with LastState; once they agree, three further polls
    // add nothing.
    EXPECT_EQ(a.changes.size(), 1u) << "a steady input is reported once";
    // A reload clears the states, so the active inputs are reported again.
    manager.setSettingsLoaded(false);
    manager.LoadSettings(true);
    // Checked before the clock moves on, so this sees the cleared state and not the result of the
    // next poll.
    EXPECT_FALSE(HardwareAPI::ReadHardwareLine(2).State);
    advance(100);
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(2).State);
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(2).LastState);
}

TEST_F(HardwareFixture, DigitalIoPortsFollowTheLineCounts)
{
    // 16 inputs and 16 outputs: ports 0 and 1 read; written to ports 0 and 1, or 2 and 3 on a
    // board whose ports are configured in 8255 style.
    struct Case {
        qint16 board;
        std::array<qint16, 10> config;
        int firstOutPort;
    };
    // In the second case the first 1 in the configuration stands at index 2, which is the output
    // port expected for that board. The other board writes from port 0, as its input and output
    // ports are numbered separately.
    for (const Case& c : {Case{20, {}, 0}, Case{6, {0, 0, 1, 1}, 2}}) {
        HardwareAPI::ResetTable();
        platform::VirtualDio::removeAll();
        if (c.board == 6) {
            // An 8255-style board reports 24 lines of 3 ports; give it four ports of 8 instead.
            platform::VirtualDio::addCard(0, {c.board, 16, 16}, c.config);
        } else {
            platform::VirtualDio::addCard(0, {c.board, 16, 16});
        }
        HardwareUnit& unit = makeUnit(1, 4);
        // The counts are set by hand so that both boards run with the same 16 and 16 split,
        // whatever they report about themselves.
        unit.TotalLines = 32;
        unit.InputLines = 16;
        unit.OutputLines = 16;
        for (int line = 1; line <= 32; ++line)
            unit.Lines[size_t(line)].PortType = line <= 16 ? 0 : 1;
        HardwareManager manager;
        manager.setSilentErrors(true);
        manager.LoadSettings(true);
        ASSERT_NE(unit.DeviceHandle, 0);
        EXPECT_EQ(unit.BoardId, c.board);
        platform::VirtualDio::setInput(0, 0, true);    // line 1
        platform::VirtualDio::setInput(0, 15, true);   // line 16
        HardwareAPI::SetOutputLine(17, 1);              // first output: port bit 0
        HardwareAPI::SetOutputLine(32, 1);              // last output: bit 7 of the second port
        advance(100);
        EXPECT_TRUE(HardwareAPI::ReadHardwareLine(1).State);
        EXPECT_TRUE(HardwareAPI::ReadHardwareLine(16).State);
        EXPECT_FALSE(HardwareAPI::ReadHardwareLine(2).State);
        const int first = c.firstOutPort * 8;
        EXPECT_TRUE(platform::VirtualDio::output(0, first)) << "board " << c.board;
        EXPECT_TRUE(platform::VirtualDio::output(0, first + 15)) << "board " << c.board;
        EXPECT_FALSE(platform::VirtualDio::output(0, first + 1));
        EXPECT_EQ(manager.LastPortBytes(1, c.firstOutPort + 1), 1);
        EXPECT_EQ(manager.LastPortBytes(1, c.firstOutPort + 2), 128);
        // Switching off is tested as well, because the port is written as a whole byte and the bit
        // must be cleared in it again.
        HardwareAPI::SetOutputLine(17, 0);
        advance(100);
        EXPECT_FALSE(platform::VirtualDio::output(0, first));
        // Unload has to close the device and zero the handle. An open count of 0 shows that opens
        // and closes balance before the next case removes the card.
        manager.Unload();
        EXPECT_EQ(unit.DeviceHandle, 0);
        EXPECT_EQ(platform::VirtualDio::openCount(0), 0);
    }
}

TEST_F(HardwareFixture, TwelveInputsReadAllTwelveLines)
{
    platform::VirtualDio::addCard(0, {20, 12, 8});
    HardwareUnit& unit = makeUnit(1, 4);
    // makeUnit takes the line counts from the card, so the card has to be added first.
    ASSERT_EQ(unit.InputLines, 12);
    for (int line = 1; line <= 20; ++line)
        unit.Lines[size_t(line)].PortType = line <= 12 ? 0 : 1;
    HardwareManager manager;
    manager.LoadSettings(true);
    HardwareAPI::SetOutputLine(13, 1);   // first output, bit 0 of output port 0
    for (int channel : {8, 11})
        platform::VirtualDio::setInput(0, channel, true);
    platform::VirtualDio::setInput(0, 12, true);   // beyond the inputs: no line of the unit
    advance(100);
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(9).State) << "line 9 was not read";
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(12).State) << "line 12 was not read";
    EXPECT_FALSE(HardwareAPI::ReadHardwareLine(10).State);
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(13).State) << "an input bit overwrote an output line";
    EXPECT_TRUE(platform::VirtualDio::output(0, 0));
}

// The bit written is the line's state, inverted when PortActiveLow is not 0: mode 1 with -1 gives
// a clear bit, mode 0 with 1 a set one. Mode 7 is unknown and leaves the line off as the case
// before set it, so active-high gives a clear bit.
TEST_F(HardwareFixture, OutputBitsByModeAndPolarity)
{
    platform::VirtualDio::addCard(0, {20, 0, 8});
    HardwareUnit& unit = makeUnit(1, 4, 0);
    struct Case {
        qint32 mode;
        qint16 activeLow;
        bool bit;
    };
    const Case cases[] = {{1, 0, true}, {0, 0, false}, {1, -1, false}, {0, -1, true}, {0, 1, true}, {7, 0, false}};
    HardwareManager manager;
    manager.LoadSettings(true);
    for (const Case& c : cases) {
        // The polarity is changed in the table after loading and takes effect at the next poll,
        // which works out the output byte from the table.
        unit.Lines[3].PortActiveLow = c.activeLow;
        HardwareAPI::SetOutputLine(3, c.mode);
        advance(100);
        EXPECT_EQ(platform::VirtualDio::output(0, 2), c.bit) << "mode " << c.mode << " active-low " << c.activeLow;
    }
}

TEST_F(HardwareFixture, APulseEndsAfterOneSecondAndIsReported)
{
    platform::VirtualDio::addCard(0, {20, 0, 8});
    makeUnit(1, 4, 0);
    MarkingRecorder log;
    HardwareManager manager;
    manager.LoadSettings(true);
    advance(50);   // the pulse starts between two polls
    HardwareAPI::SetOutputLine(2, 3);
    // The line is marked as soon as it is switched, before any poll has written the output.
    ASSERT_EQ(log.changes.size(), 1u);
    const qint64 started = platform::Clock::elapsedMs();
    advance(50);   // the next poll writes it
    ASSERT_TRUE(platform::VirtualDio::output(0, 1));
    qint64 endedAt = -1;
    // Steps of 10 ms find the moment the output drops. The limit of 2000 ms makes a pulse that
    // does not end fail the test with -1 instead of looping forever.
    while (platform::Clock::elapsedMs() - started < 2000 && endedAt < 0) {
        advance(10);
        if (!platform::VirtualDio::output(0, 1))
            endedAt = platform::Clock::elapsedMs() - started;
    }
    // The first poll at or after one second switches it off (polls fall on whole 100 ms).
    EXPECT_EQ(endedAt, 1050);
    EXPECT_FALSE(HardwareAPI::ReadHardwareLine(2).State);
    // The switch-on is marked by SetOutputLine, the switch-off by the poll that ends the pulse.
    EXPECT_EQ(log.changes, (std::vector<std::pair<int, bool>>{{2, true}, {2, false}}));
}

TEST_F(HardwareFixture, AFlashingLineFollowsThePhase)
{
    platform::VirtualDio::addCard(0, {20, 0, 8});
    makeUnit(1, 4, 0);
    HardwareManager manager;
    manager.LoadSettings(true);
    HardwareAPI::SetOutputLine(5, 2);
    int changes = 0;
    bool last = platform::VirtualDio::output(0, 4);
    for (int i = 0; i < 40; ++i) {   // polls at hundredths 0, 10, 20, ... of each second
        advance(100);
        const bool bit = platform::VirtualDio::output(0, 4);
        // The output is compared with the phase the manager holds and, below, with the phase
        // worked out afresh from the clock, so a stale phase would show up as well.
        EXPECT_EQ(bit, manager.FlashPhase());
        EXPECT_EQ(bit, HardwareManager::FlashPhaseOf(HardwareManager::HundredthsOf(platform::Clock::now().time())));
        changes += bit != last;
        last = bit;
    }
    // Within a second the polls see on at 0, 10, 30, 50, 60 and 80 and off at 20, 40, 70 and 90,
    // which makes 8 changes a second and about 32 over the 40 polls. 20 is a loose lower bound.
    EXPECT_GE(changes, 20) << "four flashes a second";
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(5).State);
}

TEST_F(HardwareFixture, OperatorSwitchesAndTheTestPulse)
{
    makeUnit(1, 2, 16);
    makeUnit(2, 1, 0);
    // The first argument is the zero-based position in the unit list, so position 1 is unit 2: 1 *
    // 100 + 5 = 105.
    EXPECT_EQ(HardwareManager::CheckBoxLineId(1, 5), 105);
    EXPECT_EQ(HardwareManager::CheckBoxLineId(0, 48), 48);
    HardwareManager manager;
    manager.SwitchCheckBox(1, 5, true);
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(105).State);
    manager.SwitchCheckBox(1, 5, false);
    EXPECT_FALSE(HardwareAPI::ReadHardwareLine(105).State);
    manager.SendTestPulse();
    const HardwareLineRecord pulse = HardwareAPI::ReadHardwareLine(17);
    EXPECT_TRUE(pulse.State);
    EXPECT_GT(pulse.PulseEnd.Day, 0);
}

// SetOutputLine writes LastState along with State. If it did not, the next comparison of the two
// would find a difference and mark the line a second time. Modes 1 and 3 switch on, 0 switches
// off.
TEST_F(HardwareFixture, ASwitchedLineIsNotReportedTwice)
{
    makeUnit(1, 3, 4);
    HardwareAPI::SetOutputLine(6, 1);
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(6).LastState);
    HardwareAPI::SetOutputLine(6, 3);
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(6).LastState);
    HardwareAPI::SetOutputLine(6, 0);
    EXPECT_FALSE(HardwareAPI::ReadHardwareLine(6).LastState);
    HardwareAPI::SetOutputLine(6, 1);
    HardwareAPI::SetOutputLine(6, 9);   // an unknown mode leaves both alone
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(6).LastState);
}

TEST_F(HardwareFixture, DriverFailuresAreWarnedOnlyWhenNotSilent)
{
    QStringList shown;
    HardwareAPI::SetWarningHandler([&](const QString& text) { shown << text; });
    HardwareAPI::Unit(1).CardType = 4;
    // For a type 4 unit the base address field holds the device number.
    HardwareAPI::Unit(1).CardBaseAddress = 7;   // no such device
    for (bool silent : {true, false}) {
        shown.clear();
        HardwareManager manager;
        manager.setSilentErrors(silent);
        manager.LoadSettings(true);
        EXPECT_EQ(HardwareAPI::Unit(1).DeviceHandle, 0);
        // A device that fails to open leaves the handle at 0 and the unit out of the poll, whether
        // or not the failure was shown.
        EXPECT_FALSE(manager.PollArmed());
        EXPECT_EQ(shown.size(), silent ? 0 : 1);
        if (!silent) {
            EXPECT_EQ(shown.first(), QStringLiteral("There was a problem connecting to the Advantech Card, and the error "
                                                    "message was:\n\nThe device was not found"));
        }
    }
    shown.clear();
    qint16 t = 0, i = 0, o = 0;
    // Called with false as its last argument, the query shows its own warning, without a manager
    // and its silent setting.
    EXPECT_FALSE(HardwareAPI::QueryAdvantechDevice(4, 7, t, i, o, false));
    EXPECT_EQ(shown.size(), 1);
    // The handler holds a reference to the local list, so it has to be replaced before the list
    // goes out of scope. The next test does the same.
    HardwareAPI::SetWarningHandler({});
}

// A driver whose library cannot be reached: every call fails as the call itself.
class UnreachableDriver final : public platform::DioDriver {
public:
    // Throwing instead of returning an error code makes the failure one of the call itself. The
    // callers must catch it and word it differently from an error that the device reports.
    qint32 deviceOpen(qint32, qintptr&) override { throw fail(); }
    qint32 deviceClose(qintptr) override { throw fail(); }
    qint32 getFeatures(qintptr, platform::DioFeatures&) override { throw fail(); }
    qint32 getConfig(qintptr, std::array<qint16, 10>&) override { throw fail(); }
    qint32 readPort(qintptr, int, quint8&) override { throw fail(); }
    qint32 writePort(qintptr, int, quint8) override { throw fail(); }
    QString errorText(qint32) const override { return QStringLiteral("?"); }

private:
    static RaisedError fail() { return RaisedError(48, QStringLiteral("dio"), QStringLiteral("Error in loading DLL")); }
};

TEST_F(HardwareFixture, ADriverThatCannotBeCalledIsReported)
{
    // The driver is static state shared by the tests, so it must be replaced again at the end of
    // this one.
    platform::Dio::setDriver(std::make_unique<UnreachableDriver>());
    QStringList shown;
    HardwareAPI::SetWarningHandler([&](const QString& text) { shown << text; });
    qint16 t = 1, i = 1, o = 1;
    EXPECT_FALSE(HardwareAPI::QueryAdvantechDevice(4, 0, t, i, o, false));
    EXPECT_EQ(shown, QStringList{QStringLiteral("There was a problem Calling the Advantech Driver and the error's "
                                                "description was reported as : \n\n\"Error in loading DLL\"")});
    EXPECT_FALSE(HardwareAPI::ProbeAdvantechDevice(0));
    shown.clear();
    HardwareAPI::Unit(1).CardType = 4;
    HardwareManager manager;
    manager.LoadSettings(true);
    // The loading path reports the failed call without the error's description, while the query
    // above quotes it.
    EXPECT_EQ(shown, QStringList{QStringLiteral("There was a problem Calling the Advantech Driver")});
    EXPECT_FALSE(manager.PollArmed());
    HardwareAPI::SetWarningHandler({});
    platform::Dio::setDriver(nullptr);
}

}  // namespace
