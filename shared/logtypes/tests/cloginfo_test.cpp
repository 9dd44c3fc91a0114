// Log position arithmetic: hours, segments, folding across days, overflow.
#include <gtest/gtest.h>

#include "platform/errors/raisederror.h"
#include "shared/logtypes/cloginfo.h"

namespace {

// The fields are set without a range check here, which lets the tests build positions such as day
// -1 or hour 32767.
CLogInfo pos(qint32 day, qint16 hour, qint16 seg)
{
    CLogInfo li;
    li.setDaySerial(day);
    li.HourNumber = hour;
    li.SegmentNo = seg;
    return li;
}

// GetTime(60) is hour * 3600 + segment * 60: 1:02 gives 3600 + 120 = 3720 and 23:59 gives 82800 +
// 3540 = 86340. Day -1 gives -1 whatever the hour and segment hold.
TEST(CLogInfo, NewPositionIsDayZeroAndGetTime)
{
    CLogInfo li;
    EXPECT_EQ(li.DaySerial(), 0);
    EXPECT_EQ(li.HourNumber, 0);
    EXPECT_EQ(li.SegmentNo, 0);
    EXPECT_EQ(li.GetTime(60), 0.0f);
    EXPECT_EQ(pos(5, 1, 2).GetTime(60), 3720.0f);
    EXPECT_EQ(pos(-1, 7, 9).GetTime(60), -1.0f);
    EXPECT_EQ(pos(36526, 23, 59).GetTime(60), 86340.0f);
}

TEST(CLogInfo, GetSDateUsesDayAndTime)
{
    const SDate d = pos(36526, 1, 2).GetSDate(60);
    EXPECT_EQ(d.Day, 36526);
    EXPECT_FLOAT_EQ(d.Seconds, 3720.0f);
}

// With day -1 the seconds must be -1 too, even for 0:00, where the plain arithmetic would give 0.
TEST(CLogInfo, GetSDateWithoutAPositionPassesMinusOne)
{
    const struct {
        qint16 hour;
        qint16 seg;
    } cases[] = {{0, 0}, {5, 3}, {23, 59}};
    for (const auto& c : cases) {
        const SDate d = pos(-1, c.hour, c.seg).GetSDate(60);
        EXPECT_EQ(d.Day, -1) << c.hour << ":" << c.seg;
        EXPECT_EQ(d.Seconds, -1.0f) << c.hour << ":" << c.seg;
    }
}

struct HoursCase {
    qint32 day;
    qint16 hour;
    qint32 add;
    qint32 expDay;
    qint16 expHour;
};

// The hour sum is folded into 0..23 and whole days are carried, rounding down for negative sums:
// 23 + 25 = 48 is two days on at hour 0, and 0 - 25 is two days back at hour 23. Day -1 is counted
// like any other day here, so 24 hours after it is day 0.
TEST(CLogInfo, AddHoursTable)
{
    const qint32 D = 40000;
    const HoursCase cases[] = {
        {D, 0, -1, D - 1, 23}, {D, 23, 25, D + 2, 0}, {D, 0, -25, D - 2, 23}, {D, 5, 0, D, 5},
        {D, 12, 48, D + 2, 12}, {D, 23, 1, D + 1, 0}, {-1, 0, 5, -1, 5},     {-1, 0, 24, 0, 0},
        {-1, 0, -1, -2, 23},
    };
    for (const HoursCase& c : cases) {
        const CLogInfo start = pos(c.day, c.hour, 7);
        const CLogInfo r = start.AddHours(c.add);
        EXPECT_EQ(r.DaySerial(), c.expDay) << c.day << "/" << c.hour << " + " << c.add;
        EXPECT_EQ(r.HourNumber, c.expHour) << c.day << "/" << c.hour << " + " << c.add;
        EXPECT_EQ(r.SegmentNo, 7);
        EXPECT_EQ(start, pos(c.day, c.hour, 7));   // unchanged
    }
}

struct SegCase {
    qint16 hour;
    qint16 seg;
    qint32 add;
    qint32 len;
    qint32 dayDelta;
    qint16 expHour;
    qint16 expSeg;
};

// An hour holds 3600 / length segments, rounded down. Length 7 gives 514, so segment 513 is the
// last and one more starts the next hour. Length 900 gives 4, so 1 + 3 carries. Going back 61 from
// 5:00 passes two hour borders and ends at 3:59.
TEST(CLogInfo, AddSegmentsTable)
{
    const qint32 D = 40000;
    const SegCase cases[] = {
        {23, 59, 1, 60, 1, 0, 0},    {0, 0, -1, 60, -1, 23, 59}, {5, 0, -61, 60, 0, 3, 59},
        {5, 3, 0, 7, 0, 5, 3},       {10, 513, 1, 7, 0, 11, 0},  {0, 0, 60 * 24, 60, 1, 0, 0},
        {0, 0, 1, 3600, 0, 1, 0},    {2, 1, 3, 900, 0, 3, 0},
    };
    for (const SegCase& c : cases) {
        const CLogInfo start = pos(D, c.hour, c.seg);
        const CLogInfo r = start.AddSegments(c.add, c.len);
        EXPECT_EQ(r.DaySerial(), D + c.dayDelta) << c.hour << ":" << c.seg << " + " << c.add << " x " << c.len;
        EXPECT_EQ(r.HourNumber, c.expHour) << c.hour << ":" << c.seg << " + " << c.add << " x " << c.len;
        EXPECT_EQ(r.SegmentNo, c.expSeg) << c.hour << ":" << c.seg << " + " << c.add << " x " << c.len;
        EXPECT_EQ(start, pos(D, c.hour, c.seg));
    }
}

TEST(CLogInfo, IsSameHourIgnoresSegment)
{
    const CLogInfo a = pos(100, 4, 1);
    EXPECT_TRUE(a.IsSameHour(pos(100, 4, 9)));
    EXPECT_FALSE(a.IsSameHour(pos(100, 5, 1)));
    EXPECT_FALSE(a.IsSameHour(pos(101, 4, 1)));
    EXPECT_FALSE(a.IsSameHour(nullptr));
}

TEST(CLogInfo, CopyIsIndependent)
{
    CLogInfo a = pos(9, 8, 7);
    CLogInfo c = a.Copy();
    c.HourNumber = 1;
    EXPECT_EQ(a.HourNumber, 8);
    EXPECT_EQ(c.DaySerial(), 9);
}

// Length 3601 fails like length 0 because 3600 / 3601 rounds down to no segment at all. In the
// narrowing case 32767 + 23 = 32790 does not fit the 16-bit hour, and the error is raised although
// the folded hour, 6, would fit.
TEST(CLogInfo, ErrorsAreRaisedAndLeaveObjectUnchanged)
{
    struct Case {
        const char* what;
        std::function<void()> call;
        qint32 number;
    };
    const CLogInfo bigDay = pos(std::numeric_limits<qint32>::max(), 23, 0);
    const CLogInfo bigSeg = pos(1, 0, std::numeric_limits<qint16>::max());
    const Case cases[] = {
        {"day overflow", [&] { bigDay.AddHours(1); }, 6},
        {"segment length 0", [&] { pos(1, 1, 1).AddSegments(1, 0); }, 11},
        {"segment length over an hour", [&] { pos(1, 1, 1).AddSegments(1, 3601); }, 11},
        {"time overflow", [&] { bigSeg.GetTime(std::numeric_limits<qint32>::max()); }, 6},
        {"hour narrowing", [&] { pos(1, std::numeric_limits<qint16>::max(), 0).AddHours(23); }, 6},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            // Reached only when the call returned normally; without it a missing error would pass
            // unnoticed.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Number, c.number) << c.what;
        }
    }
    EXPECT_EQ(bigDay.DaySerial(), std::numeric_limits<qint32>::max());
}

}  // namespace
