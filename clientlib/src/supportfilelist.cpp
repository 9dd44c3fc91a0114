// Support file lists and the utilities class.
#include "clientlib/src/supportfilelist.h"
#include "shared/logmodel/logsettingsgroups.h"

#include "avclient/cutilities.h"
#include "clientlib/src/clientengine.h"

#include "platform/widgetry/datetimeutilities.h"
#include "shared/logmodel/chourlyinf.h"
#include "shared/logmodel/clog.h"

#include <atomic>
#include <cmath>

namespace avclient {

namespace {
// One value for the whole process: each CUtilities object reads and sets the same level, and the
// atomic lets threads do so without a data race.
std::atomic<int32_t> g_utilitiesDebugMode{0};
constexpr qint64 kMaxPatterns = 24LL * 3600 * 366;   // a year of one-second segments
}  // namespace

// Walks the span one segment at a time, starting with the segment that holds storedStart. The list
// opens with the log folder's own pattern; each new hour adds one pattern for its hour file, and
// each segment adds one more when includeAudio is set.
QString buildSupportFileList(const QString& logPath, const ::SDate& storedStart, const ::SDate& storedEnd,
                             bool includeAudio, IProgress* progress)
{
    // Stands in as the progress receiver when the caller passes none, so the loop can report
    // without testing for null.
    CUtilities own;
    IProgress& prg = progress ? *progress : static_cast<IProgress&>(own);
    CLog log;
    log.LoadLog(logPath, LogSettings::All);
    const int N = std::max<int>(1, log.NumLogSegmentsPerHour());
    const int L = std::max<int>(1, log.LogSegmentLength());
    QString list = logPath + QStringLiteral("/*.*") + QChar(0);
    // Casting a NaN or an infinity to int below would be undefined, so such a span gives the log
    // folder's pattern alone.
    if (!std::isfinite(storedStart.Seconds) || !std::isfinite(storedEnd.Seconds))
        return list;
    const double start = storedStart.Day * 86400.0 + storedStart.Seconds;
    const double end = storedEnd.Day * 86400.0 + storedEnd.Seconds;
    // The segment step in days counted in 32 bits: a 16-bit count of a day's segments overflows.
    const double stepDays = 1.0 / (double(N) * 24);
    // Serves the progress percentage only; the loop ends by comparing times. Ten minutes at 60
    // segments an hour make 10 steps.
    const double total = std::nearbyint((end - start) / 86400.0 / stepDays);
    prg.setValue(0);
    int32_t day = storedStart.Day;
    int H = int(std::floor(storedStart.Seconds / 3600));
    // With 60-second segments, 36125 s is 125 s into its hour and gives segment 2.
    int G = int((qint64(std::nearbyint(storedStart.Seconds)) % 3600) / L);
    // Where N * L falls short of an hour, its last seconds belong to the last segment: with N = 7
    // and L = 514, second 3598 would give 7 and becomes 6.
    if (G >= N)
        G = N - 1;
    // No hour equals -1, so the first hour's file is listed too.
    int previousHour = -1;
    qint64 counter = 0;
    for (;;) {
        ++counter;
        // A span shorter than half a segment has no steps: report it done.
        prg.setValue(total > 0 ? int32_t(std::min(100.0, std::nearbyint(counter / total * 100))) : 100);
        const QString hourFolder = log.GetHourFolder(day, qint16(H));
        if (H != previousHour)
            list += logPath + QLatin1Char('/') + hourFolder + QLatin1Char('/') + log.GetHourFileName(qint16(H))
                    + QStringLiteral(".*") + QChar(0);
        // The ? takes the output letter that follows the base name, so one pattern covers the
        // segment for every output.
        if (includeAudio)
            list += logPath + QLatin1Char('/') + hourFolder + QLatin1Char('/') + log.GetBaseFileName(qint16(H), qint16(G))
                    + QStringLiteral("?.*") + QChar(0);
        // H has to keep its value until previousHour has taken it, so the carry into the next hour
        // goes through nextH.
        int nextH = H;
        if (++G >= N) {
            G = 0;
            if (++nextH > 23) {
                nextH = 0;
                ++day;
            }
        }
        previousHour = H;
        H = nextH;
        const double next = day * 86400.0 + H * 3600.0 + double(G) * L;
        // Tested after the patterns are added, so the first segment is listed even for an empty or
        // reversed span. The end is exclusive: 36000 to 36120 with 60-second segments lists those
        // at 36000 and 36060.
        if (next >= end || counter >= kMaxPatterns)
            break;
    }
    log.Terminate();
    return list;
}

int32_t CUtilities::DebugMode()
{
    return g_utilitiesDebugMode;
}

void CUtilities::setDebugMode(int32_t level)
{
    g_utilitiesDebugMode = level;
}

QString buildSupportFileListLocal(const QString& logPath, const SDate& localStart, const SDate& localEnd,
                                  bool includeAudio, IProgress* progress)
{
    // Local moments become stored ones; a local time skipped in spring is read an hour later.
    auto stored = [](const SDate& local) {
        ::SDate s = DateTimeUtilities::AdjustForDST(::SDate{local.Day, local.Seconds}, DateTimeUtilities::dstDaylight);
        // Day -1 marks a local time that has no stored counterpart.
        if (s.Day == -1)
            s = DateTimeUtilities::AdjustForDST(DateTimeUtilities::MakeSDate(local.Day, double(local.Seconds) + 3600),
                                                DateTimeUtilities::dstDaylight);
        return s;
    };
    return buildSupportFileList(logPath, stored(localStart), stored(localEnd), includeAudio, progress);
}

// The string carries NULs between its patterns, so callers must go by its size; reading it as a C
// string stops after the first pattern.
std::string CUtilities::GetSupportFileList(const std::string& sLogPath, const SDate& dtStart, const SDate& dtEnd,
                                           bool bIncludeAudio, IProgress* prg)
{
    return buildSupportFileListLocal(toQ(sLogPath), dtStart, dtEnd, bIncludeAudio, prg).toStdString();
}

void CAVClient::Engine::getActionDates(SDate& archive, SDate& standard, SDate& deletePoint)
{
    const ::SDate storedAt = toStored(m_posDate, m_posTime);
    // Set before the early return, so without an open log or a valid position all three read as
    // -1.
    archive = standard = deletePoint = SDate{-1, -1};
    if (!logOpen() || storedAt.Day < 0)
        return;
    CHourlyInf info;
    info.setFilename(m_logPath + QLatin1Char('/') + m_log->GetHourFolderSD(storedAt) + QLatin1Char('/')
                     + m_log->GetHourFileNameSD(storedAt) + QStringLiteral(".inf"));
    // The points need a segment length to become times; 60 s is used when the hour's file gives
    // none.
    const qint16 length = info.LogSegmentLength() > 0 ? info.LogSegmentLength() : qint16(60);
    auto fill = [&](const std::shared_ptr<CLogInfo>& point, SDate& out) {
        if (!point) {
            out = SDate{-1, -1};   // the hour has no information file
            return;
        }
        ::SDate s = point->GetSDate(length);
        // An unset point keeps Day -1 and skips the conversion to local time. Its Seconds are 0,
        // against -1 for a missing point, so test Day.
        if (point->DaySerial() >= 0)
            s = DateTimeUtilities::StoredToLocal(s);
        else
            s = ::SDate{-1, 0};
        out = SDate{s.Day, s.Seconds};
    };
    fill(info.ArchivePoint(), archive);
    fill(info.StandardPoint(), standard);
    fill(info.DeletePoint(), deletePoint);
}

}  // namespace avclient
