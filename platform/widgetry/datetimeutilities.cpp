// Date and time services: SDate arithmetic, stored time (standard time all year) and local time.
#include "platform/widgetry/datetimeutilities.h"

#include "platform/clock/clock.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr qint64 kMsPerDay = 86400000;
// The serial of this day counted from serialEpoch(). wallMs subtracts it and fromWallMs adds it
// back, so it and that epoch date must change together.
constexpr qint64 kUnixEpochSerial = 25569;   // 1 January 1970

const QDate& serialEpoch()
{
    static const QDate epoch(1899, 12, 30);
    return epoch;
}

// C++ division cuts towards zero, which would put moments before 1970 on the wrong day. Rounding
// down gives -1 / 86400000 = -1, so one millisecond before the epoch becomes day -1 with a rest of
// 86399999 ms, which is 23:59:59.999 of the day before.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// A wall-clock moment (stored or local) as milliseconds from 1 January 1970 00:00 of that clock.
qint64 wallMs(const SDate& d)
{
    return (qint64(d.Day) - kUnixEpochSerial) * kMsPerDay + qint64(std::llround(double(d.Seconds) * 1000.0));
}

SDate fromWallMs(qint64 ms)
{
    const qint64 days = floorDiv(ms, kMsPerDay);
    const qint64 rest = ms - days * kMsPerDay;
    // The day is clamped before it is narrowed to 32 bits, so a far-off moment stops at the limit
    // instead of wrapping. The rest is never negative, so a converted moment cannot come out as
    // the unset record (seconds -1).
    return DateTimeUtilities::MakeSDate(qint32(std::clamp<qint64>(days + kUnixEpochSerial,
                                                                  std::numeric_limits<qint32>::min(),
                                                                  std::numeric_limits<qint32>::max())),
                                        double(rest) / 1000.0);
}

QDateTime utcAt(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

int zoneOffset(const QTimeZone& zone, qint64 utcMs)
{
    // Without a valid zone the offset is 0, so local time, stored time and UTC coincide.
    return zone.isValid() ? zone.offsetFromUtc(utcAt(utcMs)) : 0;
}

int standardOffsetAt(qint64 utcMs)
{
    const QTimeZone zone = platform::Clock::timeZone();
    return zone.isValid() ? zone.standardTimeOffset(utcAt(utcMs)) : 0;
}

// The UTC instants (ms) at which the local clock shows wall time L, earliest first.
std::vector<qint64> instantsForLocal(qint64 L)
{
    const QTimeZone zone = platform::Clock::timeZone();
    std::vector<qint64> result;
    if (!zone.isValid()) {
        result.push_back(L);
        return result;
    }
    std::vector<int> offsets;
    // L is a wall time read here as if it were UTC, so it misses the true instant by the zone's
    // offset. Looking two days to either side collects the offsets in force before and after a
    // change of the clocks near L; each one is a candidate.
    for (int d = -2; d <= 2; ++d) {
        const int o = zoneOffset(zone, L + d * kMsPerDay);
        if (std::find(offsets.begin(), offsets.end(), o) == offsets.end())
            offsets.push_back(o);
    }
    for (int o : offsets) {
        const qint64 u = L - qint64(o) * 1000;
        // A candidate counts only if the zone really has that offset at the instant it leads to.
        // Take a zone going between +1 h and +2 h at 01:00 UTC and wall time 02:30. In spring
        // 01:30 UTC has +2 h and 00:30 UTC has +1 h, so both fail and the list stays empty. In
        // autumn 00:30 UTC has +2 h and 01:30 UTC has +1 h, so both hold and the time occurs
        // twice.
        if (zoneOffset(zone, u) == o && std::find(result.begin(), result.end(), u) == result.end())
            result.push_back(u);
    }
    std::sort(result.begin(), result.end());
    return result;
}

SDate storedFromUtcMs(qint64 utcMs)
{
    return fromWallMs(utcMs + qint64(standardOffsetAt(utcMs)) * 1000);
}

qint64 utcMsFromStored(const SDate& stored)
{
    const qint64 S = wallMs(stored);
    // The offset depends on the instant, which is not known yet, so the stored time itself is
    // first read as UTC. The offset is then looked up again at the instant found, and the result
    // is redone if the two differ, which takes a change of the zone's standard offset close by.
    const int off0 = standardOffsetAt(S);
    qint64 u = S - qint64(off0) * 1000;
    const int off1 = standardOffsetAt(u);
    if (off1 != off0)
        u = S - qint64(off1) * 1000;
    return u;
}

}  // namespace

qint32 DateTimeUtilities::DaySerial(const QDate& date)
{
    return qint32(serialEpoch().daysTo(date));
}

QDate DateTimeUtilities::DateOfSerial(qint32 day)
{
    return serialEpoch().addDays(day);
}

int DateTimeUtilities::StandardOffset(const QDateTime& instant)
{
    return standardOffsetAt(instant.toMSecsSinceEpoch());
}

SDate DateTimeUtilities::CurrentSDate(int)
{
    // The moment comes from platform::Clock, so stored time follows whatever that clock says. The
    // flags argument has no effect.
    return storedFromUtcMs(platform::Clock::nowUtc().toMSecsSinceEpoch());
}

SDate DateTimeUtilities::Now()
{
    return CurrentSDate(0);
}

bool DateTimeUtilities::IsUnset(const SDate& date)
{
    // The exact comparison works because -1 has an exact single-precision form and the unset
    // record is built from that very literal.
    return date.Day == -1 && date.Seconds == -1.0f;
}

// Whole days are split off by rounding down, so negative seconds borrow from the day: day 10 with
// -30 seconds gives a whole of -1 and becomes day 9 with 86370 seconds.
SDate DateTimeUtilities::MakeSDate(qint32 day, double seconds)
{
    // A position that is not set asks for day -1 and seconds -1; its callers look for day -1.
    if (day == -1 && seconds == -1.0)
        return SDate{-1, -1.0f};
    // Infinity or NaN cannot be carried into days, so the result is midnight of the given day.
    if (!std::isfinite(seconds))
        return SDate{day, 0.0f};
    const double whole = std::floor(seconds / 86400.0);
    // Converting a double beyond the 64-bit range to an integer is undefined, hence the clamp
    // before the cast. The sum is limited to 32 bits further down.
    qint64 d = qint64(day) + qint64(std::clamp(whole, -1e12, 1e12));
    double rest = seconds - whole * 86400.0;
    float s = float(rest);
    // Just below 86400 a float moves in steps of 1/128 second, so 86399.999 becomes 86400. Without
    // the carry the record would break the rule Seconds < 86400.
    if (s >= 86400.0f) {   // rounding to single precision can reach the next day
        ++d;
        s = 0.0f;
    } else if (s < 0.0f) {
        s = 0.0f;
    }
    d = std::clamp<qint64>(d, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    return SDate{qint32(d), s};
}

SDate DateTimeUtilities::AdjustSDate(const SDate& date)
{
    return MakeSDate(date.Day, double(date.Seconds));
}

QDateTime DateTimeUtilities::SDateToDate(const SDate& date)
{
    const SDate d = AdjustSDate(date);
    const qint64 u = utcMsFromStored(d);
    // The offset is looked up at the instant u and not at the stored time, so date() and time() of
    // the result show the stored date and time.
    return QDateTime::fromMSecsSinceEpoch(u, Qt::OffsetFromUTC, standardOffsetAt(u));
}

QDateTime DateTimeUtilities::ToDate(const SDate& date)
{
    return SDateToDate(date);
}

SDate DateTimeUtilities::FromDate(const QDateTime& date)
{
    if (!date.isValid())
        return SDate{};
    return storedFromUtcMs(date.toMSecsSinceEpoch());
}

SDate DateTimeUtilities::DateToSDate(const QDateTime& date)
{
    return FromDate(date);
}

QDateTime DateTimeUtilities::ConvertDate(const QDateTime& date)
{
    if (!date.isValid())
        return date;
    const qint64 u = date.toMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(u, Qt::OffsetFromUTC, standardOffsetAt(u));
}

int DateTimeUtilities::HourOfDay(const SDate& date)
{
    const SDate d = AdjustSDate(date);
    // The seconds are already below 86400 here, except in the unset record, whose -1 cuts to hour
    // 0.
    return std::clamp(int(d.Seconds / 3600.0f), 0, 23);
}

SDate DateTimeUtilities::AddSeconds(float seconds, const SDate& date)
{
    // The sum is formed in double precision, so it is rounded to a float just once, in MakeSDate,
    // which also carries it into the day.
    return MakeSDate(date.Day, double(date.Seconds) + double(seconds));
}

SDate DateTimeUtilities::SubtractSeconds(float seconds, const SDate& date)
{
    return MakeSDate(date.Day, double(date.Seconds) - double(seconds));
}

double DateTimeUtilities::SecondsBetween(const SDate& a, const SDate& b)
{
    // The days are widened before subtracting, so two far-apart serials cannot overflow. Neither
    // record has to be normalised: day 5 with 90000 seconds and day 6 with 3600 seconds are 0
    // apart. HasReached and IsLater rest on this.
    return double(qint64(a.Day) - qint64(b.Day)) * 86400.0 + (double(a.Seconds) - double(b.Seconds));
}

bool DateTimeUtilities::HasReached(const SDate& a, const SDate& b)
{
    return SecondsBetween(a, b) >= 0.0;
}

bool DateTimeUtilities::IsLater(const SDate& a, const SDate& b)
{
    return SecondsBetween(a, b) > 0.0;
}

double DateTimeUtilities::SecondsSince(const SDate& a)
{
    return SecondsBetween(Now(), a);
}

QString DateTimeUtilities::TimeText(double seconds, int style)
{
    if (!std::isfinite(seconds))
        seconds = 0;
    const bool negative = seconds < 0;
    const qint64 totalMs = std::llround(std::fabs(seconds) * 1000.0);
    qint64 total = totalMs / 1000;
    // Style 3 takes its seconds from the rounded milliseconds, so that both parts agree: 59.9996
    // gives 00:01:00.000. The other styles round to whole seconds first, so 59.6 gives 00:01:00,
    // and style 1 then drops the seconds.
    if (style != 3)
        total = std::llround(std::fabs(seconds));
    const qint64 h = total / 3600;
    const qint64 m = (total / 60) % 60;
    const qint64 s = total % 60;
    QString text = negative ? QStringLiteral("-") : QString();
    text += QStringLiteral("%1:%2").arg(h, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0'));
    if (style == 1)
        return text;
    text += QStringLiteral(":%1").arg(s, 2, 10, QLatin1Char('0'));
    if (style == 3)
        text += QStringLiteral(".%1").arg(totalMs % 1000, 3, 10, QLatin1Char('0'));
    return text;
}

QString DateTimeUtilities::MonthName(int month)
{
    if (month < 1 || month > 12)
        return QString();
    return QLocale::c().monthName(month, QLocale::LongFormat);
}

QString DateTimeUtilities::FormatSDate(const SDate& date, int kind)
{
    const SDate d = AdjustSDate(date);
    // The stored time is labelled UTC only for formatting: UTC has no skipped hour that could
    // alter the text. The C locale keeps month names English whatever the user's settings are.
    const QDateTime dt(DateOfSerial(d.Day), QTime::fromMSecsSinceStartOfDay(
                                                int(std::min<qint64>(std::llround(double(d.Seconds) * 1000.0),
                                                                     kMsPerDay - 1))),
                       Qt::UTC);
    const QLocale c = QLocale::c();
    switch (kind) {
    case 1: return c.toString(dt.date(), QStringLiteral("d MMMM yyyy"));
    case 2: return c.toString(dt.date(), QStringLiteral("dd/MM/yyyy"));
    case 3: return c.toString(dt.time(), QStringLiteral("hh:mm:ss"));
    case 4: return c.toString(dt.time(), QStringLiteral("hh:mm"));
    default: return c.toString(dt, QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    }
}

SDate DateTimeUtilities::AdjustForDST(const SDate& local, int fallback)
{
    if (IsUnset(local))
        return local;
    const std::vector<qint64> instants = instantsForLocal(wallMs(AdjustSDate(local)));
    // The record for a skipped time has seconds 0 and not -1, so IsUnset does not take it for an
    // unset position; callers have to look at Day.
    if (instants.empty())
        return SDate{-1, 0.0f};
    // The instants are sorted, so the first is the visit in daylight-saving time. For 02:30 in
    // autumn in a zone of +1/+2 h, the front is 00:30 UTC, stored as 01:30, and the back is 01:30
    // UTC, stored as 02:30. Any fallback other than dstStandard takes the first.
    const qint64 u = (fallback != dstStandard) ? instants.front() : instants.back();
    return storedFromUtcMs(u);
}

SDate DateTimeUtilities::StoredToLocal(const SDate& stored)
{
    if (IsUnset(stored))
        return stored;
    const qint64 u = utcMsFromStored(AdjustSDate(stored));
    // In a zone of +1/+2 h, stored 12:00 in summer is 11:00 UTC and comes out as 13:00 local.
    return fromWallMs(u + qint64(zoneOffset(platform::Clock::timeZone(), u)) * 1000);
}

int DateTimeUtilities::HourKind(const SDate& local)
{
    const SDate d = AdjustSDate(local);
    const qint64 hourStart = wallMs(SDate{d.Day, 0.0f}) + qint64(HourOfDay(d)) * 3600000;
    bool skipped = false;
    bool repeated = false;
    // A change need not cover a whole hour (some zones shift by 30 minutes), so the start, the
    // middle and the last second are tried. One skipped or repeated sample decides for the hour,
    // and skipped wins over repeated.
    for (qint64 at : {hourStart, hourStart + 1800000, hourStart + 3599000}) {
        const auto n = instantsForLocal(at).size();
        skipped = skipped || n == 0;
        repeated = repeated || n > 1;
    }
    if (skipped)
        return hkSkipped;
    if (repeated)
        return hkRepeated;
    const QTimeZone zone = platform::Clock::timeZone();
    // front() needs a non-empty list. The loop has already tried this same half hour, and an empty
    // result there has returned hkSkipped.
    const auto mid = instantsForLocal(hourStart + 1800000);
    return (zone.isValid() && zone.isDaylightTime(utcAt(mid.front()))) ? hkDaylight : hkStandard;
}
