// The file list of one log for a support package.
#include "capture/shell/periphery/core/supportfilelist.h"

#include <QDir>

#include <algorithm>
#include <cmath>

#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/iprogress.h"
#include "shared/logmodel/clog.h"

SDate Server::AdjustDate(const QDateTime& moment)
{
    // Folders and files are named in stored time, which never jumps at a change of the clocks.
    return DateTimeUtilities::FromDate(moment);
}

QString Server::GetLogSupportFiles(const QString& sLogPath, const QDateTime& dtStart, const QDateTime& dtEnd,
                                   bool bIncludeAudio, IProgress* prg)
{
    CLog settings;
    settings.LoadLog(sLogPath, -1);
    const QString list = GetLogSupportFiles(settings, sLogPath, dtStart, dtEnd, bIncludeAudio, prg);
    settings.Terminate();
    return list;
}

QString Server::GetLogSupportFiles(const CLog& log, const QString& sLogPath, const QDateTime& dtStart,
                                   const QDateTime& dtEnd, bool bIncludeAudio, IProgress* prg)
{
    const QChar nul(0);
    const QString folder = QDir::cleanPath(sLogPath);
    QString list = folder + QStringLiteral("/Arvo.ini") + nul;

    const SDate start = AdjustDate(dtStart);
    const SDate end = AdjustDate(dtEnd);
    const int n = std::max<int>(1, log.NumLogSegmentsPerHour());
    const int L = std::max<int>(1, log.LogSegmentLength());
    const double startSeconds = start.Day * 86400.0 + start.Seconds;
    const double endSeconds = end.Day * 86400.0 + end.Seconds;
    // The number of segments in the span; a span shorter than half a segment has none.
    const double total = std::nearbyint((endSeconds - startSeconds) / 86400.0 * 24 * n);
    if (prg)
        prg->setValue(prg->Min());

    qint32 day = start.Day;
    const double seconds = start.Seconds;
    int hour = std::clamp(int(std::floor(seconds / 3600)), 0, 23);
    // When 3600 is no multiple of the segment length, the hour's tail belongs to its last segment.
    int segment = std::min(n - 1, int((qint64(std::nearbyint(seconds)) % 3600) / L));
    int previousHour = -1;
    qint64 count = 0;
    list.reserve(list.size() + int(std::min(total + 2, 1e6)) * (folder.size() + 40));
    QString hourFolder;
    for (;;) {
        if (hour != previousHour || hourFolder.isEmpty()) {
            hourFolder = folder + QLatin1Char('/') + log.GetHourFolder(day, qint16(hour)) + QLatin1Char('/');
            list += hourFolder + log.GetHourFileName(qint16(hour)) + QStringLiteral(".*") + nul;
        }
        if (bIncludeAudio)
            list += hourFolder + log.GetBaseFileName(qint16(hour), qint16(segment)) + QStringLiteral("?.*") + nul;
        previousHour = hour;
        if (++segment >= n) {
            segment = 0;
            if (++hour > 23) {
                hour = 0;
                ++day;
            }
        }
        ++count;
        if (prg) {
            // No whole segment in the span: the one listed is all of it.
            const double percent = total > 0 ? std::nearbyint(double(count) / total * 100) : 100.0;
            prg->setValue(GeneralUtilities::Clamp(qint32(std::min(percent, 1e9)), prg->Min(), prg->Max()));
        }
        const double next = day * 86400.0 + hour * 3600.0 + double(segment) * L;
        if (next >= endSeconds)
            break;
    }
    if (prg)
        prg->setValue(prg->Max());
    return list;
}
