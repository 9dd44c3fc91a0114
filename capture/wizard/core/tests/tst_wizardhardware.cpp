// Logic units in the setup wizard: card choices stored in a unit, default colours, grid shapes,
// the lines a log can record and the lines a new log records.
#include "capture/wizard/core/wizardflow.h"
#include "capture/wizard/core/wizardhardware.h"
#include "platform/dio/dio.h"
#include "shared/logtypes/chardwareline.h"

#include <gtest/gtest.h>

#include <deque>

using namespace WizardHardware;

namespace {

// Checks how the wizard turns card choices into unit settings, colours, grid sizes and logged
// lines. Random draws come from a fixed queue, and a draw beyond its end fails the test, so the
// number and order of draws are checked too. Card counts come from virtual cards that the fixture
// adds and removes. The last tests join the parts: a WizardFlow creates logs, and its hook sets
// the lines they record.
RandomSource draws(std::deque<double> values)
{
    auto queue = std::make_shared<std::deque<double>>(std::move(values));
    return [queue] {
        if (queue->empty()) {
            ADD_FAILURE() << "more draws than expected";
            return 0.0;
        }
        const double v = queue->front();
        queue->pop_front();
        return v;
    };
}

TEST(WizardHardwareColours, RandomChannelsRoundHalfToEvenInRedGreenBlueOrder)
{
    // A channel is the draw times 255, rounded, with exact halves going to the even number. In the
    // last row 0.1 gives 25.5 and so 26, 0.2 gives 51 and 0.4 gives 102.
    struct Case {
        double r, g, b;
        qint32 expected;
    } cases[] = {
        {0.0, 0.0, 0.0, 0x000000},
        {0.5, 0.0, 0.0, 0x000080},            // 127.5 goes up to the even 128
        {126.5 / 255, 0.0, 0.0, 0x00007E},    // 126.5 goes down to the even 126
        {0.0, 0.25, 0.0, 0x004000},           // 63.75 -> 64 in the green byte
        {0.0, 0.0, 0.999, 0xFF0000},          // blue in the high byte
        {0.1, 0.2, 0.4, Rgb(26, 51, 102)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RandomColour(draws({c.r, c.g, c.b})), c.expected) << c.r << " " << c.g << " " << c.b;
}

TEST(WizardHardwareColours, EveryUnitGetsTheDefaultTableWithTwoRandomLines)
{
    std::array<HardwareUnit, 3> units{};
    units[0].Lines[17].Colour = 77;
    // Lines 3 and 16 of units 1, 2, 3 draw in that order.
    std::deque<double> values;
    // Six triples serve two random lines in three units. Red 0.5 becomes 128 and blue becomes i,
    // so the blue value tells which draw a line received: unit 1 gets 0 and 1, unit 2 gets 2 and
    // 3, unit 3 gets 4 and 5.
    for (int i = 0; i < 6; ++i)
        for (double v : {0.5, 0.0, 1.0 / 255 * i})
            values.push_back(v);
    FillHWLineColours(units, draws(values));

    const qint32 fixed[16] = {0x0000FF, 0xFF0000, -1,       0x00FFFF, 0xFF00FF, 0xFFFF00, 0x00FF00, 0x808080,
                              0xC0C0C0, 0x008080, 0x800080, 0x000080, 0x808000, 0x008000, 0x800000, -1};
    for (int u = 0; u < 3; ++u) {
        for (int line = 1; line <= 16; ++line) {
            if (fixed[line - 1] >= 0) {
                EXPECT_EQ(units[size_t(u)].Lines[size_t(line)].Colour, fixed[line - 1])
                    << "unit " << u + 1 << " line " << line;
            }
        }
        EXPECT_EQ(units[size_t(u)].Lines[3].Colour, Rgb(128, 0, 2 * u));
        EXPECT_EQ(units[size_t(u)].Lines[16].Colour, Rgb(128, 0, 2 * u + 1));
    }
    EXPECT_EQ(units[0].Lines[17].Colour, 77);
    EXPECT_EQ(units[0].Lines[1].Colour & 0xFF, 255) << "red is the low byte";
}

TEST(WizardHardwareChoices, TypeListAndAddressLists)
{
    // Rows stand in the order of the list, which is not the order of the codes: position 1 has
    // code 4 and position 2 has code 3.
    struct Row {
        const char* text;
        qint32 code;
        QString label;
        QStringList entries;
        bool activeLow;
    } rows[] = {
        {"Disabled", 0, QString(), {}, false},
        {"PCI1750 Hardware Card", 4, "Device Number", {"0", "1", "2", "3", "4"}, true},
        {"RS232 based controller", 3, "COM Port", {"1", "2", "3", "4"}, false},
        {"Joystick Port", 5, QString(), {}, false},
    };
    ASSERT_EQ(CardTypeCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(CardTypeText(i), QString::fromLatin1(r.text));
        EXPECT_EQ(CardTypeCode(i), r.code);
        EXPECT_EQ(AddressLabel(r.code), r.label);
        EXPECT_EQ(AddressEntries(r.code), r.entries);
        EXPECT_EQ(HasAddressList(r.code), !r.entries.isEmpty());
        EXPECT_EQ(ActiveLowDefault(r.code), r.activeLow);
    }
    // A position behind the list gives 0, the code of Disabled, and a position before it gives
    // empty text.
    EXPECT_EQ(CardTypeCode(4), 0);
    EXPECT_EQ(CardTypeText(-1), QString());
}

class WizardHardwareStore : public ::testing::Test {
protected:
    QStringList warnings;
    void SetUp() override
    {
        platform::VirtualDio::removeAll();
        platform::DioFeatures features;
        features.BoardId = 1;
        features.DigitalInputs = 12;   // a card that reports fewer than 16 inputs
        features.DigitalOutputs = 12;
        // The card exists at device 2 alone. Choosing device 0 therefore finds none, which the
        // cases below use to provoke the warning.
        platform::VirtualDio::addCard(2, features);
        HardwareAPI::SetWarningHandler([this](const QString& text) { warnings << text; });
    }
    // The warning handler holds this fixture's address, so it goes before the fixture does. The
    // virtual cards are removed so that the next test starts without them.
    void TearDown() override
    {
        HardwareAPI::SetWarningHandler({});
        platform::VirtualDio::removeAll();
    }
};

TEST_F(WizardHardwareStore, LeavingTheCardPageStoresTypeAddressCountsAndActiveLow)
{
    // Units start with base address 9 and COM port 7, so an expected 9 or 7 means that the field
    // was not written. Position 3 in the COM list is port 4, one more than the position, while
    // position 2 in the device list is device 2. With no address chosen, position -1, the old base
    // stays but the warning still comes.
    struct Case {
        const char* name;
        qint32 code;
        int addressPos;
        bool activeLow;
        qint16 base, com, inputs;
        bool warned;
    } cases[] = {
        {"serial, first COM port", 3, 0, false, 9, 1, 8, false},
        {"serial, COM 4, active low", 3, 3, true, 9, 4, 8, false},
        {"joystick sets no address", 5, 2, true, 9, 7, 4, false},
        {"PCI1750 device 2 reports 12 inputs", 4, 2, true, 2, 7, 12, false},
        {"PCI1750 without a card keeps the counts", 4, 0, true, 0, 7, 0, true},
        {"PCI1750 with no address chosen", 4, -1, false, 9, 7, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        warnings.clear();
        HardwareUnit unit;
        unit.CardBaseAddress = 9;
        unit.ComPortNo = 7;
        for (auto& line : unit.Lines)
            line.PortActiveLow = 5;   // marks what was not written
        StoreUnitChoice(unit, c.code, c.addressPos, c.activeLow);
        EXPECT_EQ(unit.CardType, c.code);
        EXPECT_EQ(unit.CardBaseAddress, c.base);
        EXPECT_EQ(unit.ComPortNo, c.com);
        EXPECT_EQ(unit.InputLines, c.inputs);
        EXPECT_EQ(!warnings.isEmpty(), c.warned);
        for (int line = 1; line <= 100; ++line)
            EXPECT_EQ(unit.Lines[size_t(line)].PortActiveLow, line <= c.inputs ? (c.activeLow ? -1 : 0) : 5)
                << "line " << line;
    }
}

TEST_F(WizardHardwareStore, ADisabledUnitKeepsEverythingButItsType)
{
    HardwareUnit unit;
    // Position 1 stores COM port 2, eight inputs and active low lines.
    StoreUnitChoice(unit, 3, 1, true);
    unit.Lines[2].Description = QStringLiteral("Mic 2");
    StoreUnitChoice(unit, 0, 3, false);
    EXPECT_EQ(unit.CardType, 0);
    EXPECT_EQ(unit.ComPortNo, 2);
    EXPECT_EQ(unit.InputLines, 8);
    EXPECT_EQ(unit.Lines[1].PortActiveLow, -1);
    EXPECT_EQ(unit.Lines[2].Description, QStringLiteral("Mic 2"));
}

TEST(WizardHardwareGrids, RowsBySavedLinesAndCardType)
{
    // No card type in the table gives 3 and 5 rows, so getting them back shows that the present
    // shape was kept.
    const GridRows current{3, 5};
    struct Case {
        qint32 type;
        GridRows rows;
        bool second;
    } cases[] = {
        {5, {4, 0}, false}, {4, {8, 8}, true}, {3, {8, 0}, false},
        {0, current, false}, {1, current, false}, {2, current, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GridRowsFor(c.type, current), c.rows) << c.type;
        EXPECT_EQ(ShowsSecondGrid(c.type), c.second) << c.type;
    }

    // The count is held between 0 and 16: 24 becomes 16 and -3 becomes 0, while 12 passes
    // unchanged.
    struct Saved {
        qint16 inputs;
        int lines;
    } saved[] = {{0, 0}, {4, 4}, {8, 8}, {12, 12}, {16, 16}, {24, 16}, {-3, 0}};
    for (const Saved& s : saved) {
        HardwareUnit unit;
        unit.InputLines = s.inputs;
        EXPECT_EQ(SavedLineCount(unit), s.lines) << s.inputs;
    }
}

TEST(WizardHardwareLines, OnlyNamedLinesOneToSixteenOfUnitsInUseAreListed)
{
    std::array<HardwareUnit, 3> units{};
    units[0].CardType = 3;
    units[0].Lines[1].Description = QStringLiteral("Mic Live");
    units[0].Lines[16].Description = QStringLiteral("Last");
    units[0].Lines[17].Description = QStringLiteral("Beyond");
    units[1].CardType = 0;   // disabled, names left from an earlier choice
    units[1].Lines[1].Description = QStringLiteral("Old");
    units[2].CardType = 4;
    units[2].Lines[8].Description = QStringLiteral("Studio 3");

    EXPECT_EQ(ListedLogicLines(units), (QList<LogicLineItem>{{0, QStringLiteral("Mic Live")},
                                                             {15, QStringLiteral("Last")},
                                                             {207, QStringLiteral("Studio 3")}}));
    EXPECT_TRUE(ListedLogicLines(std::array<HardwareUnit, 3>{}).isEmpty());
}

std::shared_ptr<CPageOrder> anyPage()
{
    auto order = CPageOrder::create();
    QObject::connect(order.get(), &CPageOrder::IsPageValid, [](qint32, bool& valid) { valid = true; });
    return order;
}

TEST(WizardHardwareLines, FirstLogStartsWithNoLineAFurtherLogWithEveryNamedLine)
{
    WizardRunState run;
    run.m_sBaseLogPath = QStringLiteral("/srv/arvo");
    WizardFlow flow(run, anyPage());
    // The hook runs while AddWizardLog creates the log, so the units' state at that moment decides
    // which lines the log records.
    flow.setLogCreatedHook([&run](int n) { SetDefaultLoggedLines(run, n); });
    flow.AddWizardLog();   // before the card page, every unit disabled
    auto first = run.m_Logs[1].Log;
    // 300 covers three units of 100 lines.
    for (int i = 0; i < 300; ++i)
        ASSERT_FALSE(first->HardwareLines(i)->IsLogged()) << i;

    run.m_HardwareCards[0].CardType = 3;
    run.m_HardwareCards[0].Lines[2].Description = QStringLiteral("Mic 2");
    run.m_HardwareCards[0].Lines[5].Description = QStringLiteral("Fader 5");
    // This unit has a name but no card type, so its line must not be logged.
    run.m_HardwareCards[1].Lines[1].Description = QStringLiteral("Disabled unit");
    run.m_HardwareCards[2].CardType = 5;
    run.m_HardwareCards[2].Lines[4].Description = QStringLiteral("Button");
    const int n = flow.AddWizardLog();
    ASSERT_EQ(n, 2);
    auto second = run.m_Logs[2].Log;
    QList<int> logged;
    for (int i = 0; i < 300; ++i)
        if (second->HardwareLines(i)->IsLogged())
            logged << i;
    EXPECT_EQ(logged, (QList<int>{1, 4, 203}));

    // Unnamed lines of units in use are switched off; units not in use are left alone.
    second->HardwareLines(0)->setIsLogged(true);
    second->HardwareLines(100)->setIsLogged(true);
    SetDefaultLoggedLines(run, 2);
    EXPECT_FALSE(second->HardwareLines(0)->IsLogged());
    EXPECT_TRUE(second->HardwareLines(100)->IsLogged());

    // The card page's current lists rule where they are given.
    SetDefaultLoggedLines(run, 2, {false, false, false});
    EXPECT_TRUE(second->HardwareLines(1)->IsLogged());
    // The list overrides the run: unit 2 counts as in use although its card type is 0. Its named
    // line, index 100, is logged and its unnamed line, index 101, is not.
    SetDefaultLoggedLines(run, 2, {false, true, false});
    EXPECT_TRUE(second->HardwareLines(100)->IsLogged());
    EXPECT_FALSE(second->HardwareLines(101)->IsLogged());
    SetDefaultLoggedLines(run, 9);   // no such log: nothing happens
}

}  // namespace
