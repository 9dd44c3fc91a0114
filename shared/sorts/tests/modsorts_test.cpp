// The record sort: order, gap sequence, raw record moves and the 16-bit compare rule.
#include "shared/sorts/modsorts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Exercises the record sort from outside: sorted results, the gap list, and the comparisons it
// makes on the way. Some compare routines are instrumented, one counting its calls and one logging
// the pairs it is given, since the result alone cannot show which gaps were used. RecordCompare is
// a plain function pointer, so these routines keep their records in global or static variables
// that a test sets before sorting.
int g_calls = 0;
qint16 countingLongs(const void* a, const void* b, qint32 x, qint32 y)
{
    ++g_calls;
    return CompareLongs(a, b, x, y);
}

// Answers 65536 for "a after b": only the low 16 bits count, so that is "equal".
qint16 wideAnswer(const void*, const void*, qint32, qint32)
{
    const qint32 answer = 65536;
    return static_cast<qint16>(answer);
}

// The tag travels with the key, which shows whether whole records are moved. The sort is given
// sizeof(Rec), so any padding is moved too.
struct Rec {
    qint32 key;
    char tag[6];
};

qint16 compareRecKeys(const void* a, const void* b, qint32, qint32)
{
    return CompareLongs(&static_cast<const Rec*>(a)->key, &static_cast<const Rec*>(b)->key);
}

}  // namespace

TEST(ShellSortRecords, SortsLongsAscending)
{
    std::vector<qint32> values{5, 3, 9, 1, 5, 7, 2, 8};
    ShellSortRecords(values.data(), qint32(values.size()), 4, CompareLongs);
    EXPECT_EQ(values, (std::vector<qint32>{1, 2, 3, 5, 5, 7, 8, 9}));
}

TEST(ShellSortRecords, CountOneComparesNothing)
{
    qint32 one = 42;
    // Reset here because the counter is shared by the whole program run.
    g_calls = 0;
    ShellSortRecords(&one, 1, 4, countingLongs);
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(one, 42);
    ShellSortRecords(&one, 0, 4, countingLongs);
    ShellSortRecords(&one, -3, 4, countingLongs);
    EXPECT_EQ(g_calls, 0);
}

TEST(ShellSortRecords, GapSequence)
{
    struct Case {
        qint32 count;
        QList<qint32> gaps;
    };
    // The pairs 3 and 4, 12 and 13 sit on either side of a new gap. A gap equal to the count is
    // listed too, though its pass has no pair to compare.
    const Case cases[] = {
        {1, {1}}, {3, {1}}, {4, {4, 1}}, {12, {4, 1}}, {13, {13, 4, 1}}, {20, {13, 4, 1}}, {40, {40, 13, 4, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modSorts::GapsFor(c.count), c.gaps) << c.count;
}

TEST(ShellSortRecords, TwentyRecordsFirstPassUsesGap13)
{
    // Descending 20..1: with gap 13 the first pass swaps exactly the pairs (p-13, p) for p 13..19;
    // a sort that started at another gap would compare other pairs first.
    std::vector<qint32> values;
    for (int i = 20; i >= 1; --i)
        values.push_back(i);
    std::vector<std::pair<qint32, qint32>> seen;
    // Static so that the lambda can use it without a capture; a lambda with a capture would not
    // convert to RecordCompare.
    static std::vector<std::pair<qint32, qint32>>* s_seen = nullptr;
    s_seen = &seen;
    RecordCompare logging = [](const void* a, const void* b, qint32, qint32) -> qint16 {
        qint32 x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        s_seen->emplace_back(x, y);
        return CompareLongs(a, b);
    };
    ShellSortRecords(values.data(), 20, 4, logging);
    // Each p from 13 to 19 costs one comparison in the first pass: after the swap the record
    // stands below index 7, with no partner 13 places further down.
    ASSERT_GE(seen.size(), 7u);
    // The pairs run from (20, 7) at p = 13 to (14, 1) at p = 19.
    for (int p = 13; p < 20; ++p)
        EXPECT_EQ(seen[size_t(p - 13)], std::make_pair(20 - (p - 13), 20 - p)) << p;
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(values[size_t(i)], i + 1);
}

TEST(ShellSortRecords, WideAnswerCountsAsEqual)
{
    std::vector<qint32> values{9, 1, 8, 2};
    // 65536 is 0x10000, whose low 16 bits are 0, so no record is moved.
    ShellSortRecords(values.data(), 4, 4, wideAnswer);
    EXPECT_EQ(values, (std::vector<qint32>{9, 1, 8, 2}));
}

TEST(ShellSortRecords, MovesWholeRecords)
{
    Rec recs[] = {{3, "c"}, {1, "a"}, {2, "b"}, {0, "z"}, {2, "bb"}};
    ShellSortRecords(recs, 5, qint16(sizeof(Rec)), compareRecKeys);
    EXPECT_EQ(recs[0].key, 0);
    EXPECT_STREQ(recs[0].tag, "z");
    EXPECT_STREQ(recs[1].tag, "a");
    // The two records with key 2 are checked by key alone, since the sort does not promise the
    // order of equal keys.
    EXPECT_EQ(recs[2].key, 2);
    EXPECT_EQ(recs[3].key, 2);
    EXPECT_STREQ(recs[4].tag, "c");
}

TEST(ShellSortRecords, LargeRandomMatchesStdSort)
{
    std::vector<double> values;
    quint32 seed = 12345;
    for (int i = 0; i < 1000; ++i) {
        // Unsigned arithmetic wraps, so the fixed seed gives the same values on every run.
        seed = seed * 1103515245u + 12345u;
        values.push_back(double(seed % 100000) / 7.0 - 5000);
    }
    auto expected = values;
    std::sort(expected.begin(), expected.end());
    ShellSortRecords(values.data(), 1000, 8, CompareDoubles);
    EXPECT_EQ(values, expected);
}

TEST(CompareRoutines, Table)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double a, b;
        qint16 expected;
    };
    // Both comparisons with NaN are false, which yields 0, and the two zeros compare equal.
    const Case doubles[] = {{1, 2, -1}, {2, 1, 1}, {3.5, 3.5, 0}, {nan, 1, 0}, {1, nan, 0}, {-0.0, 0.0, 0}};
    for (const auto& c : doubles)
        EXPECT_EQ(CompareDoubles(&c.a, &c.b), c.expected) << c.a << " " << c.b;
    struct LongCase {
        qint32 a, b;
        qint16 expected;
    };
    // The smallest and largest values would overflow if they were compared by 32-bit subtraction.
    const LongCase longs[] = {{-2147483647 - 1, 2147483647, -1}, {7, 7, 0}, {8, -8, 1}};
    for (const auto& c : longs)
        EXPECT_EQ(CompareLongs(&c.a, &c.b), c.expected) << c.a << " " << c.b;
}
