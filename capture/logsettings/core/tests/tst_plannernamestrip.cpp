// Placing the planner's log names: where every bar has room for a cut name, each name stands in its
// own bar and is cut at the next bar; otherwise the names move right after one another, back from
// the strip's end, and are cut only when the strip cannot hold them all. No name ever covers
// another or a padlock.
#include "capture/logsettings/core/plannernamestrip.h"

#include <gtest/gtest.h>

namespace {

using PlannerNameStrip::Entry;
using PlannerNameStrip::Place;

struct Case {
    const char* what;
    QList<Entry> entries;
    int strip;
    QList<int> x;          // expected starts (empty: not checked)
    QList<int> rooms;      // expected name widths (empty: each name whole)
};

const Case kCases[] = {
    {"bars wide enough: every name at its bar", {{4, 40, 0}, {104, 40, 0}, {204, 40, 16}}, 421, {4, 104, 204}, {}},
    {"two tiny bars: the second name after the first", {{4, 30, 0}, {6, 30, 0}}, 421, {4, 38}, {}},
    {"a padlock after the first name pushes the next", {{4, 30, 16}, {6, 30, 16}}, 421, {4, 4 + 30 + 2 + 16 + 4}, {}},
    {"a name near the end moves back left", {{4, 30, 0}, {400, 60, 0}}, 421, {4, 361}, {}},
    {"the end pushes a row of names back", {{380, 30, 0}, {384, 30, 0}, {388, 30, 0}}, 421, {323, 357, 391}, {}},
    {"more names than room: each gets its share", {{4, 200, 0}, {6, 200, 0}, {8, 40, 0}}, 300, {4, 132, 260}, {124, 124, 40}},
    {"shares beside padlocks", {{4, 200, 16}, {6, 200, 16}}, 300, {4, 154}, {128, 128}},
    // Bars that give each name room: a long name is cut where the next bar begins, never run on
    // under it ("Logger Number 1 Two" read as one name).
    {"a long name cut at the next bar", {{4, 120, 16, 88, 14}, {92, 30, 0, 421, 14}}, 421, {4, 92}, {66, 30}},
    {"every name whole in its bar", {{4, 40, 0, 100, 14}, {104, 40, 16, 200, 14}, {204, 40, 0, 421, 14}}, 421, {4, 104, 204}, {}},
    {"the last bar ends at the strip", {{4, 30, 0, 396, 14}, {400, 60, 0, 421, 14}}, 421, {4, 400}, {30, 21}},
    {"a bar too narrow for a letter: the names follow one another", {{4, 30, 0, 6, 14}, {6, 30, 0, 421, 14}}, 421, {4, 38}, {}},
};

class NameStrip : public ::testing::TestWithParam<Case> {};

TEST_P(NameStrip, NamesNeverCoverEachOtherOrAPadlockAndStayInTheStrip)
{
    const Case& c = GetParam();
    const QList<Place> places = PlannerNameStrip::Lay(c.entries, c.strip);
    ASSERT_EQ(places.size(), c.entries.size());
    int previousEnd = -PlannerNameStrip::kGap;
    for (int i = 0; i < places.size(); ++i) {
        const Place& p = places[i];
        EXPECT_FALSE(p.hidden) << c.what << " " << i;
        EXPECT_GE(p.x, previousEnd + PlannerNameStrip::kGap) << c.what << " " << i;
        EXPECT_LE(p.end(), c.strip) << c.what << " " << i;
        if (c.entries[i].lockWidth > 0) {
            EXPECT_EQ(p.lockX, p.x + p.nameRoom + PlannerNameStrip::kLockGap) << c.what << " " << i;
            EXPECT_EQ(p.end(), p.lockX + c.entries[i].lockWidth) << c.what << " " << i;
        } else {
            EXPECT_EQ(p.lockX, -1) << c.what << " " << i;
        }
        const int room = c.rooms.isEmpty() ? c.entries[i].nameWidth : c.rooms[i];
        EXPECT_EQ(p.nameRoom, room) << c.what << " " << i;
        EXPECT_EQ(p.cut, room < c.entries[i].nameWidth) << c.what << " " << i;
        if (!c.x.isEmpty()) {
            EXPECT_EQ(p.x, c.x[i]) << c.what << " " << i;
        }
        previousEnd = p.end();
    }
}

INSTANTIATE_TEST_SUITE_P(Planner, NameStrip, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.what;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

TEST(NameStripEdges, PadlocksWiderThanTheStripHideTheEntriesThatCannotStand)
{
    // Ten locked logs on a 100 px strip: the padlocks alone need 180 px.
    QList<Entry> entries;
    for (int i = 0; i < 10; ++i)
        entries.append({4 + i, 30, 16});
    const QList<Place> places = PlannerNameStrip::Lay(entries, 100);
    int shown = 0;
    int previousEnd = -PlannerNameStrip::kGap;
    for (const Place& p : places) {
        if (p.hidden)
            continue;
        ++shown;
        EXPECT_GE(p.x, previousEnd + PlannerNameStrip::kGap);
        EXPECT_LE(p.end(), 100);
        previousEnd = p.end();
    }
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 10);
    EXPECT_TRUE(PlannerNameStrip::Lay({}, 100).isEmpty());
}

}  // namespace
