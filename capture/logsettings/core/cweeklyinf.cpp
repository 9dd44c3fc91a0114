// Weekly retention overrides.
#include "capture/logsettings/core/cweeklyinf.h"

#include <cmath>

#include "platform/errors/raisederror.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/bdgeneral.h"
#include "capture/logsettings/core/leadingnumber.h"

// Moves an hour's delete or archive point by the hours an INI file holds for its weekday and hour.
// Both public adjusters go through adjusted() with their own section and a flag telling whether an
// entry of zero still moves the point. Without a file name, a usable entry or a result in range,
// the caller gets an unmoved copy with segment 1.
CWeeklyInf::CWeeklyInf()
{
    WriteDebugLog(QStringLiteral("Start CWeeklyInf::Initialise"), dlProcedure, 1);
    WriteDebugLog(QStringLiteral("End CWeeklyInf::Initialise"), dlProcedure, 2);
}

CWeeklyInf::~CWeeklyInf()
{
    WriteDebugLog(QStringLiteral("Start CWeeklyInf::Terminate"), dlProcedure, 1);
    WriteDebugLog(QStringLiteral("End CWeeklyInf::Terminate"), dlProcedure, 2);
}

QString CWeeklyInf::KeyFor(const CLogInfo& point)
{
    // Day 0 was a Saturday: Monday is 1 .. Sunday 7.
    const qint64 day = point.DaySerial();
    // Day 2, a Monday, gives (2 + 5) % 7 = 0 and so 1. The second modulo keeps days before day 0
    // in range: day -6 gives -1, then 6, and so 7 for Sunday.
    const int weekday = int(((day + 5) % 7 + 7) % 7) + 1;
    return QString::number(weekday) + QStringLiteral("%1").arg(point.HourNumber, 2, 10, QLatin1Char('0'));
}

CLogInfo CWeeklyInf::AdjustDeletePoint(const CLogInfo& oLogInf) const
{
    return adjusted(oLogInf, QStringLiteral("OverrideDeleteAudioHours"), true);
}

CLogInfo CWeeklyInf::AdjustArchivePoint(const CLogInfo& oLogInf) const
{
    return adjusted(oLogInf, QStringLiteral("OverrideArchiveAudioHours"), false);
}

CLogInfo CWeeklyInf::adjusted(const CLogInfo& point, const QString& section, bool moveOnZero) const
{
    CLogInfo copy = point.Copy();
    copy.SegmentNo = 1;
    if (m_filename.isEmpty())
        return copy;
    const QString text = RegistryAccess::ReadIniString(section, KeyFor(copy), QString(), m_filename);
    const double hours = leadingNumber(text);
    // A delete entry of "0" still moves the point, by the one hour added below; an archive entry
    // of "0" counts as none.
    const bool apply = moveOnZero ? !text.isEmpty() : hours != 0.0;
    if (!apply)
        return copy;
    // One hour is added before rounding: "24" moves by 25 hours, and "1.5" by 2, since 2.5 goes to
    // the even side.
    const double move = std::nearbyint(hours + 1.0);   // halves to even under the default rounding mode
    if (!std::isfinite(move) || std::fabs(move) > 2147483647.0) {
        WriteDebugLog(QStringLiteral("CWeeklyInf: override of ") + text + QStringLiteral(" hours is out of range"), dlDetail);
        return copy;
    }
    // A move that fits 32 bits can still take the point out of range, which AddHours reports by
    // raising.
    try {
        return copy.AddHours(qint32(move));
    } catch (const RaisedError& e) {
        WriteDebugLog(QStringLiteral("CWeeklyInf: override of ") + text + QStringLiteral(" hours overflows: ") + e.Description, dlDetail);
        return copy;
    }
}
