// The hover button's rules: border flags, theme states, wrapping, placement and the drop-part hit test.
#include "Common/Components/HoverButton/hoverlogic.h"
#include "testsupport/qtprinters.h"

#include <gtest/gtest.h>

namespace {

// Every character 10 pixels wide.
int tenEach(const QString& s) { return int(s.size()) * 10; }

// The flag column is the look plus 8 when disabled: 12 is flat and disabled, 10 is sunken and
// disabled. The last row shows that a leave during an event changes nothing in the normal state,
// which stays raised without popup borders.
TEST(HoverLogic, BorderFlagsFollowStatePopupAndEnabled)
{
    struct Row { qint32 state; bool popup, left, enabled; int flags; };
    const Row rows[] = {
        {hcNormal, true, false, true, 4},  {hcNormal, false, false, true, 1}, {hcHover, true, false, true, 1},
        {hcHover, false, false, true, 1},  {hcdown, true, false, true, 2},    {hcdown, false, false, true, 2},
        {hcHover, true, true, true, 4},    {hcdown, false, true, true, 4},    {hcNormal, true, false, false, 12},
        {hcdown, true, false, false, 10},  {hcNormal, false, true, true, 1},
    };
    // The inputs are streamed after the check so that a failing row can be told from the others.
    for (const Row& r : rows)
        EXPECT_EQ(HoverLogic::borderFlags(r.state, r.popup, r.left, r.enabled), r.flags)
            << r.state << r.popup << r.left << r.enabled;
}

// Rows with flags 12 and 9 show that disabled wins whatever popup and cue say. Flags 1 occur with
// both popup values because popup turns the same raised border from normal into hot, and a focus
// cue turns normal into 5 and 2.
TEST(HoverLogic, ThemeStatesTable)
{
    struct Row { int flags; bool popup, cue; int button, toolbar; };
    const Row rows[] = {
        {12, true, false, 4, 4}, {9, false, true, 4, 4}, {1, true, false, 2, 2}, {1, false, false, 1, 1},
        {1, false, true, 5, 2},  {4, true, false, 1, 1}, {4, true, true, 5, 2},  {2, true, true, 3, 3},
        {0, false, false, 0, 0},
    };
    for (const Row& r : rows) {
        const auto s = HoverLogic::themeStates(r.flags, r.popup, r.cue);
        EXPECT_EQ(s.button, r.button) << r.flags << r.popup << r.cue;
        EXPECT_EQ(s.toolbar, r.toolbar) << r.flags << r.popup << r.cue;
    }
}

// Tries one value beyond each end of the range; the -1 they give is what setBorderStyle turns into
// a raised error.
TEST(HoverLogic, BorderWidthsAndRefusedStyles)
{
    EXPECT_EQ(HoverLogic::borderWidth(0), 0);
    EXPECT_EQ(HoverLogic::borderWidth(1), 1);
    EXPECT_EQ(HoverLogic::borderWidth(2), 2);
    EXPECT_EQ(HoverLogic::borderWidth(3), 0);
    EXPECT_EQ(HoverLogic::borderWidth(4), -1);
    EXPECT_EQ(HoverLogic::borderWidth(-1), -1);
}

// At 10 pixels a character a width of 60 holds six characters. The CR LF goes in after the break,
// so the space or hyphen stays at the end of the upper line in the expected texts.
TEST(HoverLogic, WrappingBreaksAfterTheLastFittingBreak)
{
    struct Case { QString caption; int width; QString wrapped; };
    const Case cases[] = {
        // First two words fit, three do not; the last two do not fit together.
        {"aa bb cccc dddd", 60, "aa bb \r\ncccc \r\ndddd"},
        {"aaa bbb ccc ddd", 200, "aaa bbb ccc ddd"},
        {"abcdefghijklmnop", 50, "abcdefghijklmnop"},           // no break: one line
        {"abcdefghij kl", 50, "abcdefghij \r\nkl"},             // a word too wide stays whole
        {"one-two-three", 45, "one-\r\ntwo-\r\nthree"},             // hyphens break and stay at the line end
        {"end ", 10, "end "},                                    // a break in the last place is none
        {QString("ab cd") + QChar(0) + "ef gh", 200, "ab cd"},  // cut at NUL
        {"aaa bbb", 0, "aaa bbb"},                               // no width: unchanged
        {"aaa bbb", -4, "aaa bbb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HoverLogic::wrapCaption(c.caption, c.width, tenEach), c.wrapped) << c.caption.toStdString();
}

// Border 1 and margin 5 put left-aligned text at x 6, and a line of 12 in a height of 30 starts at
// y 9. The cases change one aspect of this base at a time, so an expected point can be worked out
// from those numbers.
TEST(HoverLogic, PlacementOfPictureAndCaption)
{
    HoverLogic::LayoutInput base;
    base.width = 100;
    base.height = 30;
    base.caption = "abc";   // 30 wide, one line of 12
    struct Case {
        const char* what;
        // Changes the case's own copy of the base input.
        std::function<void(HoverLogic::LayoutInput&)> set;
        QPoint picture, text;
    };
    const Case cases[] = {
        {"defaults", [](auto&) {}, QPoint(0, 0), QPoint(6, 9)},
        {"right", [](auto& in) { in.alignTextH = hcaRight; }, QPoint(0, 0), QPoint(100 - 30 - 6, 9)},
        {"right with drop menu", [](auto& in) { in.alignTextH = hcaRight; in.hasDropMenu = true; }, QPoint(0, 0),
         QPoint(80 - 30 - 6, 9)},
        {"centre", [](auto& in) { in.alignTextH = hcaCentre; }, QPoint(0, 0), QPoint(35, 9)},
        {"top", [](auto& in) { in.alignTextV = hcaTop; }, QPoint(0, 0), QPoint(6, 6)},
        {"bottom", [](auto& in) { in.alignTextV = hcaBottom; }, QPoint(0, 0), QPoint(6, 30 - 12 - 6)},
        {"pressed", [](auto& in) { in.pressOffset = true; }, QPoint(1, 1), QPoint(7, 10)},
        {"picture left beside", [](auto& in) { in.picture = QSize(16, 16); }, QPoint(6, 7), QPoint(6 + 16 + 3, 9)},
        {"picture right beside", [](auto& in) { in.picture = QSize(16, 16); in.alignTextH = in.alignPictureH = hcaRight; },
         QPoint(100 - 16 - 6 - 30 - 3, 7), QPoint(100 - 30 - 6, 9)},
        {"picture centred run", [](auto& in) { in.picture = QSize(16, 16); in.alignTextH = in.alignPictureH = hcaCentre; },
         QPoint(26, 7), QPoint(26 + 16 + 3, 9)},
        {"independent", [](auto& in) { in.picture = QSize(16, 16); in.alignPictureH = hcaRight; },
         QPoint(100 - 16 - 6, 7), QPoint(6, 9)},
        {"stacked", [](auto& in) { in.height = 60; in.picture = QSize(16, 16); in.orientation = hcoVertical;
                                   // Stacked items still centre across the width one by one: the
                                   // picture at (100 - 16) / 2 = 42, the text at (100 - 30) / 2 =
                                   // 35.
                                   in.alignTextH = hcaCentre; in.alignPictureH = hcaCentre; },
         QPoint(42, 14), QPoint(35, 14 + 16 + 3)},   // (60 - 31) / 2 = 14.5 rounds to even
        {"theme margins", [](auto& in) { in.marginLeft = 3; in.marginTop = 2; in.marginRight = 3; in.marginBottom = 2; },
         QPoint(3, 2), QPoint(9, 2 + 7)},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one case's settings out of the next.
        HoverLogic::LayoutInput in = base;
        c.set(in);
        const auto r = HoverLogic::layout(in, tenEach, 12);
        // Without a picture the layout gives its point no meaning, so the picture column of those
        // rows is not checked.
        if (!in.picture.isEmpty()) {
            EXPECT_EQ(r.picture, c.picture) << c.what;
        }
        EXPECT_EQ(r.text, c.text) << c.what;
    }
}

// With width 100 and arrow 12 the part starts at 88, which is still a hit, while 87 is not. An
// arrow of 200 is wider than the control and makes even x 0 a hit.
TEST(HoverLogic, DropPartHitTest)
{
    struct Row { double x; bool menu; int arrow; bool over; };
    const Row rows[] = {{90, true, 12, true}, {88, true, 12, true}, {87, true, 12, false}, {85, true, 12, false},
                        {90, false, 12, false}, {0, true, 200, true}};
    for (const Row& r : rows)
        EXPECT_EQ(HoverLogic::overDropPart(r.x, 100, r.menu, r.arrow), r.over) << r.x;
    // Both values are needed: rounding halves up would give 3 for the first, rounding them down
    // would give 3 for the second.
    EXPECT_EQ(HoverLogic::roundHalfEven(2.5), 2);
    EXPECT_EQ(HoverLogic::roundHalfEven(3.5), 4);
}

}  // namespace
