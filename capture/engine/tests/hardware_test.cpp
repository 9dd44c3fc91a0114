// The hardware line table, the card settings in the registry, the heartbeat line, the broadcast
// of line changes and the silence alarm lines.
#include "capture/engine/clogrecorder.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/engine/hardware/hardwarecards.h"
#include "platform/dio/dio.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/logmodel/cstream.h"
#include "shared/logmodel/clog.h"
#include "shared/logtypes/chardwareline.h"

#include <gtest/gtest.h>

namespace {

// Checks how line ids, card types and stored settings turn into one hardware line table, and how
// recorders use that table for line changes and silence alarms. The table, the virtual I/O cards
// and the registry are shared by the whole process, so the fixture clears state around each test.
// Some tests set CardType in the table directly, and refresh the port counts where they need them.
// Others write registry values, which reach the table only through LoadHardwareCards.
// SetOutputLine then changes a line, and the result is read back from the table or arrives as a
// recorder's signal.
class HardwareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HardwareAPI::ResetTable();
        platform::VirtualDio::removeAll();
        for (int n = 1; n <= 3; ++n)
            platform::RegistryStore::instance();
        RegistryAccess::DeleteValue(HKEY_LOCAL_MACHINE, HardwareCards::UnitKey(1), QStringLiteral("CardType"));
    }
    void TearDown() override
    {
        // The keys go before LoadHardwareCards runs below: with nothing stored it loads disabled
        // units and no heartbeat line, so a heartbeat chosen by one test does not reach the next.
        for (int n = 1; n <= 3; ++n)
            platform::RegistryStore::instance().deleteKey(HardwareCards::UnitKey(n));
        HardwareAPI::ResetTable();
        HardwareCards::LoadHardwareCards();
        platform::VirtualDio::removeAll();
    }
    // Writes the registry only. The table keeps its old contents until LoadHardwareCards is
    // called.
    static void store(int unit, const char* name, qint32 value)
    {
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, HardwareCards::UnitKey(unit), QString::fromLatin1(name), value);
    }
};

TEST_F(HardwareTest, LineNumbering)
{
    struct Case {
        qint32 id, unit, line;
    };
    for (const Case& c : {Case{1, 1, 1}, Case{100, 1, 100}, Case{101, 2, 1}, Case{300, 3, 100}, Case{205, 3, 5}}) {
        qint32 unit = 0, line = 0;
        HardwareAPI::SplitLineId(c.id, unit, line);
        EXPECT_EQ(unit, c.unit) << c.id;
        EXPECT_EQ(line, c.line) << c.id;
        EXPECT_EQ(HardwareAPI::MakeLineId(c.unit, c.line), c.id);
    }
    HardwareAPI::Unit(2).Lines[1].Description = QStringLiteral("second unit");
    // GetHardwareLine takes an index from 0 and ReadHardwareLine an id from 1, so 100 and 101 name
    // the same record here. Id 301 lies past the third unit and gives an empty record.
    EXPECT_EQ(HardwareAPI::GetHardwareLine(100).Description, QStringLiteral("second unit"));
    EXPECT_EQ(HardwareAPI::ReadHardwareLine(101).Description, QStringLiteral("second unit"));
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(301).Description.isEmpty());
}

TEST_F(HardwareTest, OutputModesAndPulses)
{
    HardwareAPI::Unit(1).CardType = 1;
    struct Case {
        qint32 mode;
        bool state, flashing, pulse;
    };
    // The order matters, as all cases switch the same line: mode 1 after flashing mode 2 and pulse
    // mode 3 shows that a new mode clears what the last one set. Mode 7 acts as plain on.
    for (const Case& c : {Case{1, true, false, false}, Case{2, true, true, false}, Case{3, true, false, true},
                          Case{1, true, false, false}, Case{7, true, false, false}, Case{0, false, false, false}}) {
        EXPECT_TRUE(HardwareAPI::SetOutputLine(4, c.mode));
        const HardwareLineRecord r = HardwareAPI::ReadHardwareLine(4);
        EXPECT_EQ(r.State, c.state) << c.mode;
        EXPECT_EQ(r.Flashing, c.flashing) << c.mode;
        // A day above 0 in PulseEnd marks a pulse with an end time; without a pulse it stays 0.
        EXPECT_EQ(r.PulseEnd.Day > 0, c.pulse) << c.mode;
    }
    // Ids run from 1 to 300, and those on either side are refused.
    EXPECT_FALSE(HardwareAPI::SetOutputLine(0, 1));
    EXPECT_FALSE(HardwareAPI::SetOutputLine(301, 1));
    // A disabled unit changes nothing.
    EXPECT_TRUE(HardwareAPI::SetOutputLine(150, 1));
    EXPECT_FALSE(HardwareAPI::ReadHardwareLine(150).State);
}

TEST_F(HardwareTest, LineCountsByCardType)
{
    struct Case {
        qint32 type, device;
        bool ok;
        qint16 total, inputs, outputs;
    };
    platform::VirtualDio::addCard(3, {6, 0, 0}, {0, 1, 3});          // 8255-style board
    platform::VirtualDio::addCard(4, {20, 16, 8});                    // plain board
    // Total is not always inputs plus outputs: types 1 to 3 count every line in both directions.
    // Only type 4 is asked about different devices here: -1 gives 32 lines in halves, while device
    // 4 gives the 16 and 8 it was added with, 24 in all.
    for (const Case& c : {Case{0, 0, true, 0, 0, 0}, Case{1, 0, true, 24, 24, 24}, Case{2, 0, true, 48, 48, 48},
                          Case{3, 0, true, 8, 8, 8}, Case{5, 0, true, 4, 4, 0}, Case{4, -1, true, 32, 16, 16},
                          Case{4, 3, true, 24, 12, 12}, Case{4, 4, true, 24, 16, 8}, Case{9, 0, false, 1, 1, 1}}) {
        // Starting from 1 tells a written 0 from a count left alone: type 0 must set all three to
        // 0, and the unknown type 9 must not touch them.
        qint16 total = 1, inputs = 1, outputs = 1;
        EXPECT_EQ(HardwareAPI::QueryAdvantechDevice(c.type, c.device, total, inputs, outputs, true), c.ok) << c.type;
        EXPECT_EQ(total, c.total) << c.type << "/" << c.device;
        EXPECT_EQ(inputs, c.inputs) << c.type << "/" << c.device;
        EXPECT_EQ(outputs, c.outputs) << c.type << "/" << c.device;
    }
    qint16 t = 0, i = 0, o = 0;
    EXPECT_FALSE(HardwareAPI::QueryAdvantechDevice(4, 12, t, i, o, true));   // no such device
    // The queries above must have closed the device again, whatever they opened.
    EXPECT_EQ(platform::VirtualDio::openCount(3), 0);
    EXPECT_TRUE(HardwareAPI::ProbeAdvantechDevice(4));
    EXPECT_FALSE(HardwareAPI::ProbeAdvantechDevice(5));
}

TEST_F(HardwareTest, LoadingPicksTheHeartbeatAndKeepsBadValuesOut)
{
    // No keys: three disabled units and no heartbeat.
    HardwareCards::LoadHardwareCards();
    EXPECT_EQ(HardwareCards::FlashingLine(), -1);
    EXPECT_EQ(HardwareAPI::Unit(1).CardType, 0);

    platform::VirtualDio::addCard(0, {20, 8, 8});
    store(1, "CardType", 4);
    store(1, "CardBaseAddress", 0);
    store(1, "PortType1", 1);
    store(1, "Momentary3", 1);
    store(2, "CardType", 1);
    store(2, "ComPortNo", 0x12345);   // beyond 16 bits: the default
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, HardwareCards::UnitKey(2), QStringLiteral("Description2"),
                                QStringLiteral("Studio door"));
    HardwareCards::LoadHardwareCards();
    const HardwareUnit& u1 = HardwareAPI::Unit(1);
    EXPECT_EQ(u1.TotalLines, 16);
    EXPECT_EQ(u1.Lines[1].PortType, 0);    // inputs first, whatever was stored
    EXPECT_EQ(u1.Lines[9].PortType, 1);
    EXPECT_EQ(u1.Lines[16].Description, QStringLiteral("System Heartbeat"));
    EXPECT_EQ(HardwareCards::FlashingLine(), 16);
    EXPECT_TRUE(HardwareCards::MomentaryLine(1, 3));
    // Nothing was stored for this value, so 1 is the default.
    EXPECT_EQ(u1.Lines[2].PortActiveLow, 1);
    EXPECT_EQ(HardwareAPI::Unit(2).ComPortNo, 2);
    EXPECT_EQ(HardwareAPI::Unit(2).Lines[2].Description, QStringLiteral("Studio door"));

    // A card that reports no lines is disabled, and saved so.
    store(3, "CardType", 4);
    store(3, "CardBaseAddress", 9);   // no such device: counts stay 0
    HardwareCards::LoadHardwareCards();
    EXPECT_EQ(HardwareAPI::Unit(3).CardType, 0);
    HardwareCards::SaveHardwareCards();
    // The fallback of -1 tells a saved 0 from a value that is missing.
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, HardwareCards::UnitKey(3), QStringLiteral("CardType"), -1), 0);
    EXPECT_EQ(RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, HardwareCards::UnitKey(1), QStringLiteral("Description16"),
                                         QString()),
              QStringLiteral("System Heartbeat"));
}

TEST_F(HardwareTest, TheHeartbeatIsKeptOutOnItsOwnUnitOnly)
{
    platform::VirtualDio::addCard(0, {20, 8, 8});
    store(1, "CardType", 4);
    store(2, "CardType", 2);
    HardwareCards::LoadHardwareCards();
    // The rest of the test relies on the heartbeat being id 16, so it stops here otherwise.
    ASSERT_EQ(HardwareCards::FlashingLine(), 16);
    CLogRecorder recorder;
    recorder.Stream()->Running = true;
    std::vector<std::pair<qint16, bool>> shown;
    QObject::connect(&recorder, &CLogRecorder::SetHardwareLine, [&](qint16 seq, qint32, bool on) { shown.push_back({seq, on}); });
    // HardwareLines counts from 0, so 115 is id 116 and 15 is id 16.
    recorder.Log()->HardwareLines(115)->setIsLogged(true);   // unit 2, line 16
    recorder.Log()->HardwareLines(15)->setIsLogged(true);    // unit 1, line 16: the heartbeat
    HardwareAPI::SetOutputLine(16, 2);
    EXPECT_TRUE(shown.empty());
    HardwareAPI::SetOutputLine(116, 1);
    EXPECT_EQ(shown.size(), 1u);
    recorder.Stream()->Running = false;
}

TEST_F(HardwareTest, SilenceAlarmLinesAmongTheOutputs)
{
    struct Case {
        int logNum;
        qint16 selector;
        bool advantech;
        qint32 unit, line;
    };
    // Each log takes a pair of outputs, the first being (log - 1) * 2 + 1: log 3 gets 5 and 6, and
    // selector 2 uses the first of them. Log 4 would start at 7, but that line of unit 1 is the
    // shared one, so its pair moves to unit 2. Log 8 has no pair left and gets the shared line for
    // either selector. On the advantech card 8 inputs come first, so 5 becomes 13 and 7 becomes
    // 15.
    const Case cases[] = {
        {3, 0, false, 1, 5}, {3, 1, false, 1, 6}, {3, 2, false, 1, 5}, {4, 0, false, 2, 1}, {4, 1, false, 2, 2},
        {8, 0, false, 1, 7}, {8, 1, false, 1, 7}, {3, 0, true, 1, 13}, {3, 1, true, 1, 14}, {8, 0, true, 1, 15},
    };
    for (const Case& c : cases) {
        HardwareAPI::ResetTable();
        platform::VirtualDio::removeAll();
        if (c.advantech) {
            platform::VirtualDio::addCard(0, {20, 8, 8});
            HardwareAPI::Unit(1).CardType = 4;
        } else {
            HardwareAPI::Unit(1).CardType = 3;
        }
        // Must follow the card type: the alarm lines are looked for among the outputs counted
        // here.
        HardwareAPI::RefreshUnitPortCounts(HardwareAPI::Unit(1), true);
        HardwareAPI::Unit(2).CardType = 3;
        HardwareAPI::RefreshUnitPortCounts(HardwareAPI::Unit(2), true);
        CLogRecorder recorder;
        recorder.Log()->setlogNum(qint16(c.logNum));
        qint32 unit = 0, line = 0;
        recorder.GetPhysicalSilenceLines(c.selector, unit, line);
        EXPECT_EQ(unit, c.unit) << c.logNum << "/" << c.selector << (c.advantech ? " advantech" : "");
        EXPECT_EQ(line, c.line) << c.logNum << "/" << c.selector << (c.advantech ? " advantech" : "");
    }
    // No unit with outputs: nothing.
    HardwareAPI::ResetTable();
    CLogRecorder recorder;
    recorder.Log()->setlogNum(1);
    // Starting from 9 shows that the call itself writes 0 to both when no unit has outputs.
    qint32 unit = 9, line = 9;
    recorder.GetPhysicalSilenceLines(0, unit, line);
    EXPECT_EQ(unit, 0);
    EXPECT_EQ(line, 0);
}

TEST_F(HardwareTest, AlarmLinesSwitchByUseAndAreLabelled)
{
    HardwareAPI::Unit(1).CardType = 3;
    HardwareAPI::RefreshUnitPortCounts(HardwareAPI::Unit(1), true);
    HardwareAPI::Unit(2).CardType = 3;
    HardwareAPI::RefreshUnitPortCounts(HardwareAPI::Unit(2), true);
    CLogRecorder a;
    CLogRecorder b;
    a.Log()->setlogNum(8);
    b.Log()->setlogNum(9);   // both on the shared line, unit 1 line 7
    for (CLogRecorder* r : {&a, &b}) {
        r->Log()->setSAHWLine(true);
        r->Log()->setSDMode(2);
    }
    // Both logs raise the same line, so it has two users and must stay on until the second has
    // lowered it.
    a.SetSilenceLine(0, 1);
    b.SetSilenceLine(0, 1);
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(7).State);
    a.SetSilenceLine(0, 0);
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(7).State) << "one log's end dropped the other's alarm";
    a.SetSilenceLine(0, 0);   // lowered again: never below 0
    b.SetSilenceLine(0, 0);
    EXPECT_FALSE(HardwareAPI::ReadHardwareLine(7).State);

    CLogRecorder c;
    c.Log()->setlogNum(3);
    c.Log()->setSAHWLine(true);
    c.Log()->setSDMode(2);
    HardwareCards::AssignSilenceAlarmLines(&c);
    // Mode 2 labels the pair left and right. Mode 0, set below, labels the first line combined and
    // the second not in use.
    EXPECT_EQ(HardwareAPI::ReadHardwareLine(5).Description, QStringLiteral("SA Log 3: Left"));
    EXPECT_EQ(HardwareAPI::ReadHardwareLine(6).Description, QStringLiteral("SA Log 3: Right"));
    c.Log()->setSDMode(0);
    c.Log()->setlogNum(4);
    HardwareCards::AssignSilenceAlarmLines(&c);
    EXPECT_EQ(HardwareAPI::ReadHardwareLine(101).Description, QStringLiteral("SA Log 4: Combined"));
    EXPECT_EQ(HardwareAPI::ReadHardwareLine(102).Description, QStringLiteral("SA Log 4: Not in Use"));
    c.Log()->setlogNum(8);
    HardwareCards::AssignSilenceAlarmLines(&c);
    EXPECT_EQ(HardwareAPI::ReadHardwareLine(7).Description, QStringLiteral("SA All Other Logs"));
}

TEST_F(HardwareTest, NoCardsMeansAReportAtEveryRaiseAndLower)
{
    CLogRecorder r;
    r.Log()->setSAHWLine(true);
    QStringList history;
    std::vector<qint32> numbers;
    QObject::connect(&r, &CLogRecorder::AddToEventHistoryEvent, [&](const QString& t) { history << t; });
    QObject::connect(&r, &CLogRecorder::NonFatalError, [&](CBDErr& e) { numbers.push_back(e.Number); });
    r.SetSilenceLine(0, 1);
    r.SetSilenceLine(0, 0);
    // Lowering reports the same text as raising, hence two entries for one raise and one lower.
    EXPECT_EQ(history.count(QStringLiteral("Unable to raise silence alarm:  No Hardware cards are installed")), 2);
    // The casts are needed because the value exceeds the largest qint32, and a braced list does
    // not accept a narrowing constant.
    EXPECT_EQ(numbers, (std::vector<qint32>{qint32(0x80040005), qint32(0x80040005)}));
}

}  // namespace
