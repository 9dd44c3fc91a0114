// Logic unit pages: card types, rows, selections in either direction, and edits kept on a copy.
#include "capture/options/core/hardwareunitpage.h"

#include "platform/dio/dio.h"
#include "testsupport/qtprinters.h"

#include <gtest/gtest.h>

namespace {

// The unit table and the virtual cards are shared by the whole process, and Unit() hands out
// references into that table. Both are emptied before each test, or a card type or device left by
// one test would change the row counts the next one expects.
class UnitPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HardwareAPI::ResetTable();
        platform::VirtualDio::removeAll();
    }
};

TEST_F(UnitPageTest, CardTypesSetRowsCaptionsAndControls)
{
    // The index is a place in the card type list, not the stored code: index 2 goes with CardType
    // 3, as the next test shows.
    const struct { int index; int rows; const char* caption; bool address; bool com; } cases[] = {
        {0, 0, "Not Used", false, false},
        {1, 16, "Device Number:", true, false},   // no such device: 16 inputs
        {2, 8, "Not Used", false, true},
        {3, 4, "Not Used", false, false},
    };
    for (const auto& c : cases) {
        HardwareUnitPage page(1);
        page.Load(HardwareAPI::Unit(1));
        page.SelectCardType(c.index);
        EXPECT_EQ(page.RowCount(), c.rows) << c.index;
        EXPECT_EQ(page.AddressCaption(), QString::fromLatin1(c.caption)) << c.index;
        EXPECT_EQ(page.AddressEnabled(), c.address) << c.index;
        EXPECT_EQ(page.ComEnabled(), c.com) << c.index;
        // Picking a type also sets how its rows start out: the card with code 4 has them active
        // low, the others do not. Index 0 has no rows, so nothing is compared for it.
        for (int r = 1; r <= page.RowCount(); ++r)
            EXPECT_EQ(page.ActiveLow(r), HardwareUnitPage::kCardTypes[c.index].code == 4) << c.index << " row " << r;
    }
}

TEST_F(UnitPageTest, LoadShowsTheStoredUnit)
{
    // A reference into the table, so these assignments are the stored unit itself. Port 2 then
    // shows as ComIndex 1 because the list counts from 0, and the stored -1 counts as true.
    HardwareUnit& u = HardwareAPI::Unit(2);
    u.CardType = 3;
    u.ComPortNo = 2;
    u.Lines[3].Description = QStringLiteral("Studio 3 mic");
    u.Lines[3].Colour = 0x00FF00;
    u.Lines[3].PortActiveLow = -1;
    HardwareUnitPage page(2);
    page.Load(u);
    EXPECT_EQ(page.CardTypeIndex(), 2);
    EXPECT_EQ(page.RowCount(), 8);
    EXPECT_EQ(page.ComIndex(), 1);
    EXPECT_EQ(page.Description(3), QStringLiteral("Studio 3 mic"));
    EXPECT_EQ(page.Colour(3), 0x00FF00);
    EXPECT_TRUE(page.ActiveLow(3));
    EXPECT_FALSE(page.AddressEnabled());

    u.ComPortNo = 20;   // outside the list
    page.Load(u);
    EXPECT_EQ(page.ComIndex(), -1);
}

TEST_F(UnitPageTest, JoystickMarksItsOwnLinesOnTheCopyOnly)
{
    // Units 1 and 3 both start with marked lines, so the checks below can tell a change to the
    // page's copy from one to its own table unit or to another unit.
    for (int n = 1; n <= 4; ++n) {
        HardwareAPI::Unit(1).Lines[n].PortType = 1;
        HardwareAPI::Unit(3).Lines[n].PortType = 1;
    }
    HardwareUnitPage page(3);
    page.Load(HardwareAPI::Unit(3));
    page.SelectCardType(3);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(page.Working().Lines[n].PortType, 0);
        EXPECT_EQ(HardwareAPI::Unit(3).Lines[n].PortType, 1);   // a Cancel leaves the table as it was
        EXPECT_EQ(HardwareAPI::Unit(1).Lines[n].PortType, 1);
    }
}

TEST_F(UnitPageTest, SelectionsInEitherDirectionChangeEveryRow)
{
    HardwareUnitPage page(1);
    page.Load(HardwareAPI::Unit(1));
    page.SelectCardType(2);
    page.SetColour(5, 8, 0x0000FF);
    // The two row numbers may come in either order: 4 and 2 cover rows 2, 3 and 4. Row 1 lies in
    // neither colour range and keeps 0.
    page.SetColour(4, 2, 0x00FF00);   // dragged upwards
    page.ToggleActiveLow(8, 7);
    page.SetDescription(1, 1, QStringLiteral("On air"));
    const qint32 colours[] = {0, 0x00FF00, 0x00FF00, 0x00FF00, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF};
    for (int r = 1; r <= 8; ++r) {
        EXPECT_EQ(page.Colour(r), colours[r - 1]) << r;
        EXPECT_EQ(page.ActiveLow(r), r >= 7) << r;
    }
    EXPECT_EQ(page.Description(1), QStringLiteral("On air"));
    // The range is clipped rather than refused as a whole: 7 to 20 on an eight-row grid still
    // colours row 8.
    page.SetColour(7, 20, 1);   // rows beyond the grid are ignored
    EXPECT_EQ(page.Colour(8), 1);
}

TEST_F(UnitPageTest, RebuildsKeepTheEditsMadeSoFar)
{
    platform::VirtualDio::addCard(1, platform::DioFeatures{1, 8, 8});
    HardwareUnitPage page(1);
    page.Load(HardwareAPI::Unit(1));
    page.SelectCardType(1);
    ASSERT_EQ(page.RowCount(), 16);
    // The text is entered while the grid has the 16 fallback rows. It must outlive the rebuild to
    // 8 rows and then the change to another card type and back.
    page.SetDescription(2, 2, QStringLiteral("Fader 2"));
    page.SetAddressText(QStringLiteral("1"));   // the device has 8 inputs
    EXPECT_EQ(page.RowCount(), 8);
    EXPECT_EQ(page.Description(2), QStringLiteral("Fader 2"));
    page.SelectCardType(2);
    page.SelectCardType(1);
    EXPECT_EQ(page.Description(2), QStringLiteral("Fader 2"));
}

TEST_F(UnitPageTest, DeleteKeyFollowsTheStoredType)
{
    HardwareAPI::Unit(1).CardType = 3;
    HardwareAPI::Unit(1).Lines[1].Description = QStringLiteral("x");
    HardwareAPI::Unit(1).Lines[1].Colour = 0x123456;
    HardwareUnitPage page(1);
    page.Load(HardwareAPI::Unit(1));
    // The page now shows the card whose rows start active low, while the table still says 3.
    // DeleteCell goes by the table, so column 3 can be cleared here. Columns 1 and 2 are the
    // description and the colour.
    page.SelectCardType(1);   // shows the Advantech card, the table still holds the serial one
    page.DeleteCell(1, 1);
    page.DeleteCell(1, 2);
    page.DeleteCell(1, 3);
    EXPECT_EQ(page.Description(1), QString());
    EXPECT_EQ(page.Colour(1), 0);
    EXPECT_FALSE(page.ActiveLow(1));

    // With 4 stored, the same key on column 3 leaves the row active low.
    HardwareAPI::Unit(1).CardType = 4;
    page.Load(HardwareAPI::Unit(1));
    page.ToggleActiveLow(1, 1);
    page.DeleteCell(1, 3);
    EXPECT_TRUE(page.ActiveLow(1));
}

} // namespace
