// The numbering of a run's system marks in an hour's mark file.
#include "capture/engine/hourmarks.h"

#include "shared/logtypes/cavclasses.h"

#include <algorithm>

qint32 HourMarks::RecordOnWriter(qint32 nth)
{
    if (m_earlierOnWriter < 0)
        m_earlierOnWriter = std::max<qint32>(0, CAVClasses::GetMarkCount(m_file, 0));
    return m_earlierOnWriter + nth;
}
