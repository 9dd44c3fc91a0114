// Hour and segment arithmetic of a log position.
#include "shared/logtypes/cloginfo.h"

#include <limits>

#include "platform/widgetry/datetimeutilities.h"
#include "platform/errors/raisederror.h"

namespace {

// Converts a log position to seconds and moves it by hours or segments. Sums and products are
// formed in 64 bits and narrowed by to32 or to16, which throw when the result does not fit.
// AddSegments turns whole hours' worth of segments into a carry and hands it to AddHours, which
// carries on into days; both work on copies.
[[noreturn]] void raiseOverflow(const char* member)
{
    throw RaisedError(6, QStringLiteral("CLogInfo.%1").arg(QLatin1String(member)), QStringLiteral("Overflow"));
}

qint32 to32(qint64 v, const char* member)
{
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        raiseOverflow(member);
    return qint32(v);
}

qint16 to16(qint64 v, const char* member)
{
    if (v < std::numeric_limits<qint16>::min() || v > std::numeric_limits<qint16>::max())
        raiseOverflow(member);
    return qint16(v);
}

}  // namespace

float CLogInfo::GetTime(qint32 LogSegmentLength) const
{
    if (m_daySerial == -1)
        return -1.0f;
    // Hour 2, segment 3 and a length of 600 give 7200 + 1800 = 9000.
    const qint32 hourPart = to32(qint64(HourNumber) * 3600, "GetTime");
    const qint32 segPart = to32(qint64(LogSegmentLength) * SegmentNo, "GetTime");
    const qint32 t = to32(qint64(hourPart) + segPart, "GetTime");
    return float(t);
}

SDate CLogInfo::GetSDate(qint32 LogSegmentLength) const
{
    return DateTimeUtilities::MakeSDate(m_daySerial, double(GetTime(LogSegmentLength)));
}

bool CLogInfo::IsSameHour(const CLogInfo* oAsThis) const
{
    return oAsThis && oAsThis->m_daySerial == m_daySerial && oAsThis->HourNumber == HourNumber;
}

CLogInfo CLogInfo::AddHours(qint32 iHours) const
{
    CLogInfo r = *this;
    // Division truncates towards zero, so the remainder keeps the sign of iHours: -25 from hour 0
    // gives day -1 and hour -1, corrected below to day -2 and hour 23.
    qint32 day = to32(qint64(r.m_daySerial) + iHours / 24, "AddHours");
    qint16 hour = to16(qint64(r.HourNumber) + iHours % 24, "AddHours");
    if (hour < 0) {
        hour = to16(qint64(hour) + 24, "AddHours");
        day = to32(qint64(day) - 1, "AddHours");
    }
    // One correction is enough while HourNumber starts within 0-23, as the sum then stays between
    // -23 and 46.
    if (hour > 23) {
        hour = to16(qint64(hour) - 24, "AddHours");
        day = to32(qint64(day) + 1, "AddHours");
    }
    r.m_daySerial = day;
    r.HourNumber = hour;
    return r;
}

CLogInfo CLogInfo::AddSegments(qint32 iSegs, qint32 LogSegLen) const
{
    if (LogSegLen == 0)
        throw RaisedError(11, QStringLiteral("CLogInfo.AddSegments"), QStringLiteral("Division by zero"));
    const qint32 perHour = 3600 / LogSegLen;
    // A segment longer than 3600 seconds gives 0 here, which would divide by zero below.
    if (perHour == 0)
        throw RaisedError(11, QStringLiteral("CLogInfo.AddSegments"), QStringLiteral("Division by zero"));
    // With 6 segments an hour, segment 4 plus 9 gives 4 + 3 = 7, so segment 1 with carry 1; 9 / 6
    // adds another hour, 2 in all.
    qint32 s = to32(qint64(SegmentNo) + iSegs % perHour, "AddSegments");
    qint32 carry = 0;
    if (s < 0) {
        s = to32(qint64(s) + perHour, "AddSegments");
        carry = -1;
    }
    if (s >= perHour) {
        s = to32(qint64(s) - perHour, "AddSegments");
        carry = 1;
    }
    const qint16 seg = to16(s, "AddSegments");
    CLogInfo r = AddHours(to32(qint64(iSegs / perHour) + carry, "AddSegments"));
    r.SegmentNo = seg;
    return r;
}
