// The numbering of a run's system marks in an hour's mark file.
#include "capture/engine/hourmarks.h"

#include "platform/clock/clock.h"
#include "platform/widgetry/datetimeutilities.h"
#include "shared/logtypes/cavclasses.h"

#include <QTimeZone>

#include <algorithm>

// Converts clock readings to stored time, hours and offsets, and numbers marks after the records
// their file already held.
float HourMarks::Offset(qint64 storedMs) const
{
    return float(double(std::clamp<qint64>(storedMs - m_startMs, 0, kHourMs)) / 1000.0);
}

qint64 HourMarks::StoredMs(qint64 utcMs)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(utcMs, QTimeZone::utc());
    return utcMs + qint64(DateTimeUtilities::StandardOffset(at)) * 1000;
}

qint64 HourMarks::StoredNowMs()
{
    return StoredMs(platform::Clock::nowUtc().toMSecsSinceEpoch());
}

qint64 HourMarks::HourStartMs(qint64 storedMs)
{
    // Division rounds towards zero, so moments before the epoch need one hour less: -1 gives
    // -3600000, not 0.
    const qint64 hours = storedMs / kHourMs - (storedMs % kHourMs < 0 ? 1 : 0);
    return hours * kHourMs;
}

qint32 HourMarks::RecordOnWriter(qint32 nth)
{
    // A negative count becomes 0, so the file is never counted again once marks are added.
    if (m_earlierOnWriter < 0)
        m_earlierOnWriter = std::max<qint32>(0, CAVClasses::GetMarkCount(m_file, 0));
    return m_earlierOnWriter + nth;
}
