// Tests of SDate arithmetic, day serials and the local/stored time mapping on change days.
#include "platform/clock/clock.h"
#include "platform/widgetry/datetimeutilities.h"

#include <QLocale>
#include <cstring>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Checks day-and-seconds records against fixed tables and against Qt's own zone data. Stored
// records count GMT all year, while local records follow the zone pinned in platform::Clock.
// StoredToLocal maps stored to local, and AdjustForDST maps back with a fallback that picks one
// copy of a repeated local time. The clock's zone and simulated time are shared static state, so
// tests that set them must put them back afterwards. Early tests cover plain arithmetic and text,
// the London tests use worked cases, and the parameterised ones repeat the mapping in several
// zones.
constexpr qint32 kSpringDay = 45382;   // Sunday 31 March 2024: 01:00-02:00 local skipped
constexpr qint32 kAutumnDay = 45592;   // Sunday 27 October 2024: 01:00-02:00 local repeated
constexpr qint32 kSummerDay = 45488;   // 15 July 2024
constexpr qint32 kWinterDay = 45306;   // 15 January 2024

double hms(int h, int m, int s = 0) { return h * 3600.0 + m * 60.0 + s; }

class LondonTime : public ::testing::Test {
protected:
    // The mapping functions take no zone argument, so the expected values in these tests hold only
    // while the clock is pinned to London.
    void SetUp() override { platform::Clock::setTimeZone(QTimeZone("Europe/London")); }
    // Undoes both kinds of clock change, since a simulated time or a pinned zone left behind would
    // carry over into the next test in the process.
    void TearDown() override
    {
        platform::Clock::setSystem();
        platform::Clock::setTimeZone(QTimeZone::systemTimeZone());
    }
};

}  // namespace

TEST(SDateLayout, IsEightBytesDayThenSeconds)
{
    static_assert(sizeof(SDate) == 8);
    // Each byte of the day differs, so a swapped byte order or swapped fields would show up: the
    // lowest byte, 0x04, has to come first in memory.
    SDate d{0x01020304, 1.5f};
    unsigned char raw[8];
    std::memcpy(raw, &d, 8);
    EXPECT_EQ(raw[0], 0x04);   // little-endian day first
    EXPECT_EQ(raw[3], 0x01);
    float s = 0;
    std::memcpy(&s, raw + 4, 4);
    EXPECT_EQ(s, 1.5f);
}

TEST(SDateSerials, KnownDays)
{
    // Day 0 is 30 December 1899, which makes 1 January 1900 day 2. Negative serials count
    // backwards without a break, as -36522 for 1 January 1800 shows. Each row is checked in both
    // directions.
    const struct { qint32 day; QDate date; } cases[] = {
        {0, QDate(1899, 12, 30)},  {1, QDate(1899, 12, 31)},   {-1, QDate(1899, 12, 29)},
        {2, QDate(1900, 1, 1)},    {36526, QDate(2000, 1, 1)}, {38367, QDate(2005, 1, 15)},
        {kSpringDay, QDate(2024, 3, 31)}, {kAutumnDay, QDate(2024, 10, 27)}, {-36522, QDate(1800, 1, 1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateTimeUtilities::DateOfSerial(c.day), c.date) << c.day;
        EXPECT_EQ(DateTimeUtilities::DaySerial(c.date), c.day) << c.date.toString().toStdString();
    }
}

TEST(SDateArithmetic, MakeAndAdjustNormalise)
{
    // Whole days are carried out of the seconds by rounding down, so the seconds end up in 0 to
    // 86400, upper end excluded. For day 5 and -216000 seconds, three days are borrowed: day 2,
    // and 259200 - 216000 = 43200. Floats near 86400 are 1/128 apart, so 86399.999 becomes 86400
    // when narrowed and has to carry into day 1.
    const struct { qint32 day; double seconds; qint32 wantDay; float wantSeconds; } cases[] = {
        {10, 0, 10, 0},          {10, 90000, 11, 3600},     {10, -1, 9, 86399},
        {5, 86400, 6, 0},        {5, -86400 * 2.5, 2, 43200}, {0, 86399.999, 1, 0},   // rounds up to the next day
        {-1, 3600, -1, 3600},    {-5, 200000, -3, 27200},
    };
    for (const auto& c : cases) {
        const SDate d = DateTimeUtilities::MakeSDate(c.day, c.seconds);
        EXPECT_EQ(d.Day, c.wantDay) << c.day << " " << c.seconds;
        EXPECT_FLOAT_EQ(d.Seconds, c.wantSeconds) << c.day << " " << c.seconds;
        // EXPECT_FLOAT_EQ tolerates a few units in the last place, so the strict upper bound needs
        // a check of its own.
        EXPECT_LT(d.Seconds, 86400.0f);
        // Here the seconds are narrowed to float before the call, so AdjustSDate receives 86400
        // for the 86399.999 row and must carry it.
        const SDate a = DateTimeUtilities::AdjustSDate(SDate{c.day, float(c.seconds)});
        EXPECT_GE(a.Seconds, 0.0f);
        EXPECT_LT(a.Seconds, 86400.0f);
    }
}

TEST(SDateArithmetic, AddSubtractCompare)
{
    using D = DateTimeUtilities;
    // 86395 + 10 = 86405, which is one day and 5 seconds. The next two lines borrow a day instead:
    // 5 - 10 = -5 becomes 86395 on day 99.
    EXPECT_EQ(D::AddSeconds(10, SDate{100, 86395}), (SDate{101, 5}));
    EXPECT_EQ(D::SubtractSeconds(10, SDate{100, 5}), (SDate{99, 86395}));
    EXPECT_EQ(D::AddSeconds(-10, SDate{100, 5}), (SDate{99, 86395}));
    // The result is signed, first argument minus second, and crosses midnight correctly: one day
    // less 86390 seconds is 10.
    EXPECT_DOUBLE_EQ(D::SecondsBetween(SDate{101, 5}, SDate{100, 86395}), 10.0);
    EXPECT_DOUBLE_EQ(D::SecondsBetween(SDate{100, 86395}, SDate{101, 5}), -10.0);

    // HasReached counts equality and IsLater does not, which only the first row can tell apart.
    // The day outranks the seconds, so second 0 of day 101 is later than second 86399 of day 100,
    // and day -1 sorts before day 0.
    const struct { SDate a, b; bool reached, later; } cases[] = {
        {{100, 50}, {100, 50}, true, false},
        {{100, 51}, {100, 50}, true, true},
        {{100, 49}, {100, 50}, false, false},
        {{101, 0}, {100, 86399}, true, true},
        {{-1, 0}, {0, 0}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(D::HasReached(c.a, c.b), c.reached) << c.a.Day << " " << c.a.Seconds;
        EXPECT_EQ(D::IsLater(c.a, c.b), c.later) << c.a.Day << " " << c.a.Seconds;
    }
    EXPECT_EQ(D::HourOfDay(SDate{1, 0}), 0);
    // The hour is cut off, not rounded: a tenth of a second before one o'clock still belongs to
    // hour 0.
    EXPECT_EQ(D::HourOfDay(SDate{1, 3599.9f}), 0);
    EXPECT_EQ(D::HourOfDay(SDate{1, 3600}), 1);
    EXPECT_EQ(D::HourOfDay(SDate{1, 86399}), 23);
}

TEST(SDateText, TimeMonthAndFormats)
{
    using D = DateTimeUtilities;
    // The second argument sets the precision: 1 stops at minutes, 2 adds seconds and 3 adds
    // milliseconds. Hours do not wrap at 24, so 90000 seconds reads 25:00:00, and a negative value
    // gets one leading sign with the digits of its magnitude.
    EXPECT_EQ(D::TimeText(3725, 2), "01:02:05");
    EXPECT_EQ(D::TimeText(90000, 2), "25:00:00");
    EXPECT_EQ(D::TimeText(3725, 1), "01:02");
    EXPECT_EQ(D::TimeText(1.25, 3), "00:00:01.250");
    EXPECT_EQ(D::TimeText(-61, 2), "-00:01:01");
    for (int m = 1; m <= 12; ++m) {
        const QString name = D::MonthName(m);
        // Parsing the name back with the C locale requires full English month names, whatever
        // locale the machine uses.
        const QDate back = QLocale::c().toDate(QStringLiteral("1 %1 2000").arg(name), QStringLiteral("d MMMM yyyy"));
        EXPECT_EQ(back.month(), m) << name.toStdString();
    }
    EXPECT_TRUE(D::MonthName(0).isEmpty());
    EXPECT_TRUE(D::MonthName(13).isEmpty());
    // One moment is printed in all five formats tested, so the table shows which number gives date
    // and time, long date, short date, or time with and without seconds.
    const SDate d{38367, float(hms(9, 15, 2))};
    EXPECT_EQ(D::FormatSDate(d, 0), "15/01/2005 09:15:02");
    EXPECT_EQ(D::FormatSDate(d, 1), "15 January 2005");
    EXPECT_EQ(D::FormatSDate(d, 2), "15/01/2005");
    EXPECT_EQ(D::FormatSDate(d, 3), "09:15:02");
    EXPECT_EQ(D::FormatSDate(d, 4), "09:15");
}

TEST_F(LondonTime, SDateToDateNamesTheStoredInstant)
{
    using D = DateTimeUtilities;
    // Stored time is GMT all year: stored 01:00 on the spring day is 01:00 UTC (02:00 BST).
    const struct { SDate stored; QDateTime utc; } cases[] = {
        {{kSpringDay, float(hms(1, 0))}, QDateTime(QDate(2024, 3, 31), QTime(1, 0), Qt::UTC)},
        {{kSummerDay, float(hms(11, 0))}, QDateTime(QDate(2024, 7, 15), QTime(11, 0), Qt::UTC)},
        {{kAutumnDay, float(hms(0, 30))}, QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC)},
        {{36526, 0}, QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC)},
        {{0, 0}, QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC)},
    };
    // Each instant is converted from its SDateToDate form, from plain UTC and from the machine's
    // local time. All three must give the same record, because FromDate has to go by the instant
    // and not by the displayed fields.
    for (const auto& c : cases) {
        const QDateTime dt = D::SDateToDate(c.stored);
        EXPECT_EQ(dt.toUTC(), c.utc) << c.stored.Day << " " << c.stored.Seconds;
        EXPECT_EQ(D::FromDate(dt), c.stored);
        EXPECT_EQ(D::FromDate(c.utc), c.stored);
        EXPECT_EQ(dt.date(), D::DateOfSerial(c.stored.Day));   // fields are the stored date and time
        // toLocalTime uses the machine's own zone, not the one pinned in the clock, so this must
        // hold wherever the tests run.
        EXPECT_EQ(D::FromDate(D::ConvertDate(c.utc.toLocalTime())), c.stored);
    }
}

TEST_F(LondonTime, NowIsStoredTimeFromTheClock)
{
    using D = DateTimeUtilities;
    platform::Clock::setSimulated(QDateTime(QDate(2024, 7, 15), QTime(12, 0), Qt::UTC));
    EXPECT_EQ(D::CurrentSDate(0), (SDate{kSummerDay, float(hms(12, 0))}));   // GMT, not BST
    const SDate start = D::Now();
    // The clock is advanced in milliseconds while SecondsSince answers in seconds, so 5500 becomes
    // 5.5. The tolerance leaves room for float seconds, whose steps near 43200 are about 0.004.
    platform::Clock::advance(5500);
    EXPECT_NEAR(D::SecondsSince(start), 5.5, 0.01);
    // Across the autumn change the stored clock runs on without repeating an hour.
    platform::Clock::setSimulated(QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC));   // 01:30 BST
    const SDate before = D::Now();
    platform::Clock::advance(3600 * 1000);                                                  // 01:30 GMT
    const SDate after = D::Now();
    EXPECT_EQ(before, (SDate{kAutumnDay, float(hms(0, 30))}));
    EXPECT_EQ(after, (SDate{kAutumnDay, float(hms(1, 30))}));
    // A London wall clock reads 01:30 at both moments. Only the stored form, 00:30 and then 01:30,
    // keeps them in order.
    EXPECT_TRUE(D::IsLater(after, before));
}

namespace {
// One row of the local-to-stored table. A storedDay of -1 means that the local time does not exist
// and so has no stored counterpart.
struct DstCase {
    qint32 localDay;
    double localSeconds;
    // Matters only inside the repeated hour, where 1 takes the daylight-saving copy and 0 the
    // standard one.
    int fallback;
    qint32 storedDay;
    double storedSeconds;
};
}  // namespace

TEST_F(LondonTime, AdjustForDstMapsLocalToStored)
{
    // While BST is in force the stored time is an hour less: 02:30 on the spring day gives 01:30,
    // and 00:30 on the autumn day falls back to 23:30 of the day before. Autumn 01:30 gives 00:30
    // with fallback 1 and 01:30 with fallback 0. The rows on both sides of each boundary pin the
    // change to the exact second, and 02:00 in autumn ignores the fallback.
    const DstCase cases[] = {
        // Spring day: 01:00-02:00 local does not exist.
        {kSpringDay, hms(0, 30), 1, kSpringDay, hms(0, 30)},
        {kSpringDay, hms(0, 59, 59), 0, kSpringDay, hms(0, 59, 59)},
        {kSpringDay, hms(1, 0), 1, -1, 0},
        {kSpringDay, hms(1, 30), 0, -1, 0},
        {kSpringDay, hms(1, 59, 59), 1, -1, 0},
        {kSpringDay, hms(2, 0), 1, kSpringDay, hms(1, 0)},
        {kSpringDay, hms(2, 30), 0, kSpringDay, hms(1, 30)},
        {kSpringDay, hms(12, 0), 0, kSpringDay, hms(11, 0)},
        {kSpringDay - 1, hms(23, 30), 0, kSpringDay - 1, hms(23, 30)},
        // Autumn day: 01:00-02:00 local occurs twice; the fallback picks the copy.
        {kAutumnDay, hms(0, 30), 0, kAutumnDay - 1, hms(23, 30)},
        {kAutumnDay, hms(1, 0), 1, kAutumnDay, hms(0, 0)},
        {kAutumnDay, hms(1, 0), 0, kAutumnDay, hms(1, 0)},
        {kAutumnDay, hms(1, 30), 1, kAutumnDay, hms(0, 30)},
        {kAutumnDay, hms(1, 30), 0, kAutumnDay, hms(1, 30)},
        {kAutumnDay, hms(1, 59, 59), 1, kAutumnDay, hms(0, 59, 59)},
        {kAutumnDay, hms(1, 59, 59), 0, kAutumnDay, hms(1, 59, 59)},
        {kAutumnDay, hms(2, 0), 1, kAutumnDay, hms(2, 0)},
        {kAutumnDay, hms(12, 0), 1, kAutumnDay, hms(12, 0)},
        // Ordinary days.
        {kSummerDay, hms(0, 30), 0, kSummerDay - 1, hms(23, 30)},
        {kSummerDay, hms(12, 0), 0, kSummerDay, hms(11, 0)},
        {kWinterDay, hms(12, 0), 1, kWinterDay, hms(12, 0)},
    };
    for (const auto& c : cases) {
        // A skipped time comes back as day -1 with 0 seconds, which differs from the unset record
        // of -1 and -1. Callers therefore have to look at Day.
        const SDate got = DateTimeUtilities::AdjustForDST(SDate{c.localDay, float(c.localSeconds)}, c.fallback);
        EXPECT_EQ(got.Day, c.storedDay) << "local " << c.localDay << " " << c.localSeconds << " fb " << c.fallback;
        EXPECT_FLOAT_EQ(got.Seconds, float(c.storedSeconds))
            << "local " << c.localDay << " " << c.localSeconds << " fb " << c.fallback;
    }
}

TEST_F(LondonTime, StoredToLocalMapsBack)
{
    // No fallback is needed in this direction, because a stored moment has one local reading. Two
    // stored moments may share it, though: autumn 00:30 and 01:30 both read 01:30 locally.
    const struct { qint32 storedDay; double storedSeconds; qint32 localDay; double localSeconds; } cases[] = {
        {kSpringDay, hms(0, 30), kSpringDay, hms(0, 30)},
        {kSpringDay, hms(1, 0), kSpringDay, hms(2, 0)},
        {kSpringDay, hms(1, 30), kSpringDay, hms(2, 30)},
        {kAutumnDay - 1, hms(23, 30), kAutumnDay, hms(0, 30)},
        {kAutumnDay, hms(0, 30), kAutumnDay, hms(1, 30)},
        {kAutumnDay, hms(1, 30), kAutumnDay, hms(1, 30)},
        {kAutumnDay, hms(2, 0), kAutumnDay, hms(2, 0)},
        {kSummerDay, hms(23, 30), kSummerDay + 1, hms(0, 30)},
        {kWinterDay, hms(12, 0), kWinterDay, hms(12, 0)},
    };
    for (const auto& c : cases) {
        const SDate got = DateTimeUtilities::StoredToLocal(SDate{c.storedDay, float(c.storedSeconds)});
        EXPECT_EQ(got.Day, c.localDay) << c.storedDay << " " << c.storedSeconds;
        EXPECT_FLOAT_EQ(got.Seconds, float(c.localSeconds)) << c.storedDay << " " << c.storedSeconds;
    }
}

TEST_F(LondonTime, EveryStoredQuarterHourRoundTripsOnChangeDays)
{
    using D = DateTimeUtilities;
    // The neighbouring days are included because local time can fall on another date than stored
    // time: stored 23:30 on the eve of the autumn change is already 00:30 on the change day.
    for (qint32 day : {kSpringDay - 1, kSpringDay, kSpringDay + 1, kAutumnDay - 1, kAutumnDay, kAutumnDay + 1}) {
        // 96 quarters of 900 seconds cover the day, and each value is exact in a float, so the
        // records can be compared for equality.
        for (int q = 0; q < 96; ++q) {
            const SDate stored{day, float(q * 900)};
            const SDate local = D::StoredToLocal(stored);
            // A real moment cannot be shown as a local time that the clocks jumped over.
            ASSERT_NE(D::HourKind(local), int(D::hkSkipped)) << day << " " << q;
            // The first visit of the repeated hour is stored before 01:00 GMT on the autumn day.
            const int fallback = (day == kAutumnDay && q < 4) ? D::dstDaylight : D::dstStandard;
            EXPECT_EQ(D::AdjustForDST(local, fallback), stored) << day << " " << q;
        }
    }
}

TEST_F(LondonTime, HourKindOnChangeDays)
{
    using D = DateTimeUtilities;
    // HourKind takes local time, not stored time. Hour 1 is the exceptional one on both days, and
    // the kinds on either side of it swap between standard and daylight.
    const struct { qint32 day; int hour; int kind; } cases[] = {
        {kSpringDay, 0, D::hkStandard}, {kSpringDay, 1, D::hkSkipped},  {kSpringDay, 2, D::hkDaylight},
        {kSpringDay, 23, D::hkDaylight}, {kAutumnDay, 0, D::hkDaylight}, {kAutumnDay, 1, D::hkRepeated},
        {kAutumnDay, 2, D::hkStandard}, {kSummerDay, 12, D::hkDaylight}, {kWinterDay, 12, D::hkStandard},
    };
    for (const auto& c : cases)
        EXPECT_EQ(D::HourKind(D::MakeSDate(c.day, c.hour * 3600.0)), c.kind) << c.day << " " << c.hour;
    // Only one hour of each change day is special.
    int skipped = 0;
    int repeated = 0;
    for (int h = 0; h < 24; ++h) {
        skipped += D::HourKind(D::MakeSDate(kSpringDay, h * 3600.0)) == D::hkSkipped;
        repeated += D::HourKind(D::MakeSDate(kAutumnDay, h * 3600.0)) == D::hkRepeated;
    }
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(repeated, 1);
}

TEST(UtcZone, LocalAndStoredAreTheSame)
{
    using D = DateTimeUtilities;
    // This test does not use the London fixture, so it sets the zone itself and restores it at the
    // end.
    platform::Clock::setTimeZone(QTimeZone(QByteArrayLiteral("UTC")));
    // A summer afternoon is used because London would shift it by an hour, so an offset wrongly
    // applied would show.
    const SDate d{kSummerDay, float(hms(13, 5))};
    EXPECT_EQ(D::AdjustForDST(d, 0), d);
    EXPECT_EQ(D::StoredToLocal(d), d);
    EXPECT_EQ(D::HourKind(d), int(D::hkStandard));
    platform::Clock::setTimeZone(QTimeZone::systemTimeZone());
}

// Pins the clock to the zone named by the parameter and gives its clock changes of 2024.
class ZoneFixture : public ::testing::TestWithParam<const char*> {
protected:
    void TearDown() override { platform::Clock::setTimeZone(QTimeZone::systemTimeZone()); }

    // Pins the zone first, so that conversions made by the caller agree with the returned list.
    // The changes come in time order, with their instants in UTC.
    QTimeZone::OffsetDataList pinZoneAndChangesOf2024()
    {
        const QTimeZone zone(GetParam());
        // A function that returns a value cannot use the ASSERT macros, so a bad zone is only
        // recorded here. The tests check validity themselves before they call this.
        EXPECT_TRUE(zone.isValid()) << GetParam();
        platform::Clock::setTimeZone(zone);
        return zone.transitions(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC),
                                QDateTime(QDate(2024, 12, 31), QTime(0, 0), Qt::UTC));
    }
};

class ZoneRoundTrip : public ZoneFixture {};

// Every stored moment around each 2024 change of the clocks maps to local time and back; the copy
// of a repeated local time is the one that was in daylight-saving time when it was first shown.
TEST_P(ZoneRoundTrip, StoredLocalStoredAroundEveryChange)
{
    using D = DateTimeUtilities;
    const QTimeZone zone(GetParam());
    ASSERT_TRUE(zone.isValid()) << GetParam();
    const auto changes = pinZoneAndChangesOf2024();
    // Asia/Kolkata keeps one offset all year, so its list is empty and the loop below does not run
    // for it.
    EXPECT_EQ(changes.size(), QByteArray(GetParam()) == "Asia/Kolkata" ? 0u : 2u) << GetParam();
    for (const auto& change : changes) {
        const qint64 at = change.atUtc.toMSecsSinceEpoch();
        // Three hours on each side in quarter-hour steps gives 25 moments per change. The step is
        // short enough to land inside Lord Howe's half-hour shift as well as the full-hour ones.
        for (qint64 ms = at - 3 * 3600000; ms <= at + 3 * 3600000; ms += 15 * 60000) {
            const QDateTime instant = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
            const SDate stored = D::FromDate(instant);
            const SDate local = D::StoredToLocal(stored);
            // Qt's own conversion serves as the independent reference for the local date and time.
            const QDateTime shown = instant.toTimeZone(zone);
            EXPECT_EQ(D::DateOfSerial(local.Day), shown.date()) << GetParam() << " " << ms;
            EXPECT_EQ(qint64(local.Seconds), shown.time().msecsSinceStartOfDay() / 1000) << GetParam() << " " << ms;
            // The true state at this instant selects the copy, so a repeated local time must lead
            // back to the moment it came from and not to its twin.
            const int fallback = zone.isDaylightTime(instant) ? D::dstDaylight : D::dstStandard;
            EXPECT_EQ(D::AdjustForDST(local, fallback), stored) << GetParam() << " " << ms;
        }
    }
}

// Sydney and Lord Howe have daylight saving over the turn of the year, New York lies behind GMT,
// and Lord Howe shifts by only 30 minutes, so the mapping cannot rely on London's pattern.
INSTANTIATE_TEST_SUITE_P(Zones, ZoneRoundTrip,
                         ::testing::Values("Europe/London", "America/New_York", "Australia/Sydney",
                                           "Australia/Lord_Howe", "Asia/Kolkata", "Europe/Berlin"));

TEST(SDateArithmetic, UnsetRecordStaysUnset)
{
    using D = DateTimeUtilities;
    // A position that is not set asks for day -1 and seconds -1 and must come back with day -1;
    // any other record is normalised as usual.
    const struct { qint32 day; double seconds; qint32 wantDay; float wantSeconds; } cases[] = {
        {-1, -1, -1, -1},  {-1, -2, -2, 86398}, {0, -1, -1, 86399},
        {-1, 0, -1, 0},    {-1, 86400, 0, 0},   {-2, -1, -3, 86399},
    };
    for (const auto& c : cases) {
        const SDate made = D::MakeSDate(c.day, c.seconds);
        EXPECT_EQ(made.Day, c.wantDay) << c.day << " " << c.seconds;
        EXPECT_FLOAT_EQ(made.Seconds, c.wantSeconds) << c.day << " " << c.seconds;
        const SDate adjusted = D::AdjustSDate(SDate{c.day, float(c.seconds)});
        EXPECT_EQ(adjusted, made) << c.day << " " << c.seconds;
    }
    EXPECT_TRUE(D::IsUnset(D::MakeSDate(-1, -1)));
    EXPECT_FALSE(D::IsUnset(D::MakeSDate(-1, 0)));
    // Arithmetic has to keep the mark too. Normalising it would give day -2 and 86399 seconds,
    // which looks like a real moment.
    EXPECT_EQ(D::AddSeconds(0, SDate{-1, -1}), (SDate{-1, -1}));
}

TEST_F(LondonTime, UnsetRecordIsNotConverted)
{
    using D = DateTimeUtilities;
    // With either fallback the day must stay -1, so a caller that tests Day treats an unset
    // position like a skipped hour.
    for (int fallback : {int(D::dstStandard), int(D::dstDaylight)})
        EXPECT_EQ(D::AdjustForDST(SDate{-1, -1}, fallback).Day, -1) << fallback;
    EXPECT_EQ(D::StoredToLocal(SDate{-1, -1}), (SDate{-1, -1}));
}

class ChangeDayWalk : public ZoneFixture {};

// A whole local day visited hour by hour the way the marks of a day are read: the repeated hour is
// visited twice, first with the daylight-saving choice (1), then with the standard choice (0),
// which stays for the rest of the day; hours before it use 1. Every hour of storage that belongs to
// the day is met exactly once, in order, and the skipped hour has no storage.
TEST_P(ChangeDayWalk, VisitsEveryStoredHourOnce)
{
    using D = DateTimeUtilities;
    const QTimeZone zone(GetParam());
    ASSERT_TRUE(zone.isValid()) << GetParam();
    const auto changes = pinZoneAndChangesOf2024();
    ASSERT_EQ(changes.size(), 2u) << GetParam();
    for (const auto& change : changes) {
        // The date is taken in the zone's local time, since in UTC the change may fall on another
        // day: Sydney's happen at 16:00 UTC on the day before.
        const qint32 day = D::DaySerial(change.atUtc.toTimeZone(zone).date());
        // A change record describes the offset that applies after it, so a non-zero daylight part
        // means the clocks went forward. This works for both hemispheres, where the month would
        // not.
        const bool spring = change.daylightTimeOffset != 0;
        bool seen = false;
        bool secondDone = false;
        int skipped = 0;
        int repeatedHour = -1;
        std::vector<SDate> stored;
        std::vector<int> copies;   // the choice each stored hour was reached with
        for (int i = 0; i < 24; ++i) {
            SDate d = D::MakeSDate(day, i * 3600.0);
            int kind = D::HourKind(d);
            // The pass after the first visit steps back one hour, and secondDone lets that happen
            // only once, otherwise the loop would not end. In London's autumn i runs 0, 1, 2 and
            // back to 1, then 2 to 23, which makes 25 visits.
            if (seen && !secondDone) {
                --i;
                d = D::MakeSDate(day, i * 3600.0);
                kind = D::HourKind(d);
                secondDone = true;
                EXPECT_EQ(i, repeatedHour) << GetParam();
            } else if (kind == D::hkRepeated && !seen) {
                seen = true;
                repeatedHour = i;
            }
            // On a spring day secondDone stays false, so the whole day is read with the daylight
            // choice. That does no harm, because no hour of it is ambiguous.
            const int choice = secondDone ? D::dstStandard : D::dstDaylight;
            const SDate s = D::AdjustForDST(d, choice);
            if (kind == D::hkSkipped) {
                ++skipped;
                EXPECT_EQ(s.Day, -1) << GetParam() << " hour " << i;
                continue;
            }
            // Stops here because a record of day -1 would make the round trip and the spacing
            // checks below meaningless.
            ASSERT_NE(s.Day, -1) << GetParam() << " hour " << i;
            EXPECT_EQ(D::StoredToLocal(s), d) << GetParam() << " hour " << i;
            stored.push_back(s);
            copies.push_back(choice);
        }
        EXPECT_EQ(skipped, spring ? 1 : 0) << GetParam();
        EXPECT_EQ(repeatedHour >= 0, !spring) << GetParam();
        ASSERT_EQ(stored.size(), spring ? 23u : 25u) << GetParam();
        // Equal spacing proves order, no gaps and no duplicates at once. In spring it also holds
        // across the skipped hour: London's local 00:00 and 02:00 are stored one hour apart.
        for (size_t k = 1; k < stored.size(); ++k)
            EXPECT_DOUBLE_EQ(D::SecondsBetween(stored[k], stored[k - 1]), 3600.0) << GetParam() << " visit " << k;
        // The neighbouring days join without a gap or an overlap.
        EXPECT_DOUBLE_EQ(D::SecondsBetween(stored.front(), D::AdjustForDST(D::MakeSDate(day - 1, 23 * 3600.0), 0)),
                         3600.0) << GetParam();
        EXPECT_DOUBLE_EQ(D::SecondsBetween(D::AdjustForDST(D::MakeSDate(day + 1, 0), 1), stored.back()), 3600.0)
            << GetParam();
        if (!spring) {
            // The first visit is the daylight-saving copy, which lies an hour before the standard one.
            const size_t first = size_t(repeatedHour);
            EXPECT_EQ(copies[first], int(D::dstDaylight));
            EXPECT_EQ(copies[first + 1], int(D::dstStandard));
            EXPECT_TRUE(zone.isDaylightTime(D::SDateToDate(stored[first])));
            EXPECT_FALSE(zone.isDaylightTime(D::SDateToDate(stored[first + 1])));
        }
    }
}

// The walk expects exactly two changes of a full hour each, so a zone without changes or with a
// half-hour shift cannot be added here.
INSTANTIATE_TEST_SUITE_P(Zones, ChangeDayWalk,
                         ::testing::Values("Europe/London", "America/New_York", "Australia/Sydney", "Europe/Berlin"));
