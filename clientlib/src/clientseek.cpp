// Position and seeking: a local date and time to the segment file that holds it, the markers,
// relative seeks and the moves to the previous and next day with audio.
#include "clientlib/src/clientengine.h"

#include "clientlib/src/playcontrolimpl.h"

#include "platform/profile/inifile.h"
#include "platform/profile/ansi.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/numberutilities.h"
#include "platform/errors/raisederror.h"
#include "shared/audiofiles/audioformattable.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/codeckit/statedlength.h"
#include "shared/audiofiles/multimediaapi.h"
#include "shared/logmodel/clog.h"
#include "shared/logtypes/iaudiofile.h"
#include "shared/logtypes/iaudioformat.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

namespace avclient {

namespace {

const QString kSeek = QStringLiteral("CAVClient::SeekAbsolute");

}  // namespace

::SDate CAVClient::Engine::toStored(int32_t day, double seconds) const
{
    // Folder and file names follow the stored time, while positions and markers are in local time,
    // so paths built from a local time go through here first. Callers test the resulting day for a
    // negative value before building a path from it.
    return DateTimeUtilities::AdjustForDST(DateTimeUtilities::MakeSDate(day, seconds), m_dstFallback);
}

// Number of segments an hour is divided into. The result always lies between 1 and 3600, so
// callers can divide by it without a test and a segment is never shorter than a second.
qint16 CAVClient::Engine::segmentsInHour(const QString& infPath) const
{
    bool ok = false;
    // A missing file or key yields the empty default, which fails the conversion, so it is handled
    // just like text that is not a number.
    const int count = platform::IniFile::readString(platform::findPathNoCase(infPath), QStringLiteral("Segments"),
                                                    QStringLiteral("numSegs"), QString())
                          .toInt(&ok);
    if (ok && count > 0 && count <= 3600)
        return qint16(count);
    // An hour without an information file (the log's first, or the first after a gap) or with a
    // count that would divide by zero has the log's own count.
    const int own = m_log ? m_log->NumLogSegmentsPerHour() : 0;
    return (own > 0 && own <= 3600) ? qint16(own) : qint16(60);
}

// Length of the segment in seconds, from the count of its own hour: 12 segments give 300. The
// division is done in floating point, so a count that does not divide 3600 evenly keeps its
// fraction.
double CAVClient::Engine::segmentSpan(const CLogInfo& segment) const
{
    const qint16 count = segmentsInHour(m_logPath + QLatin1Char('/') + m_log->GetHourFolderLI(segment) + QLatin1Char('/')
                                        + m_log->GetHourFileNameLI(segment) + QStringLiteral(".inf"));
    return 3600.0 / count;
}

// Starts from the stored time, while segmentSpan starts from a segment position. The two spell the
// extension differently; findPathNoCase makes up for that where file names are case-sensitive.
QString CAVClient::Engine::hourInfoPath(const ::SDate& stored) const
{
    return platform::findPathNoCase(m_logPath + QLatin1Char('/') + m_log->GetHourFolderSD(stored) + QLatin1Char('/')
                                    + m_log->GetHourFileNameSD(stored) + QStringLiteral(".INF"));
}

std::vector<SegmentFile> CAVClient::Engine::segmentFiles(const ::SDate& stored) const
{
    // A time that has no stored counterpart has no files either. The empty list makes openSegment
    // return null and loadNextSegment go on to the next segment.
    if (stored.Day < 0)
        return {};
    const QString folder = platform::findPathNoCase(m_logPath + QLatin1Char('/') + m_log->GetHourFolderSD(stored));
    // The output number becomes a letter, counted from the character before A: output 1 gives A,
    // output 2 gives B.
    return SegmentLayout::find(folder, m_log->GetBaseFileNameSD(stored), QChar(char16_t(64 + m_output)), hourInfoPath(stored));
}

// Gives SegmentReader the means to open files without knowing the engine. openAudioObject also
// returns files that failed to open, so these are turned into null here. The function captures
// this, so it must not be called after the engine is gone.
SegmentReader::Opener CAVClient::Engine::fileOpener()
{
    return [this](const QString& path, const WaveFormatRecord& mem) {
        int32_t result = -1;
        auto file = openAudioObject(path, mem, result);
        return file && result == 0 && file->AudioOpen() ? file : nullptr;
    };
}

// Null stands both for a segment without files and for one whose files cannot be read. The caller
// passes the same moment twice, as the stored time for the names and as the local segment for its
// length.
std::shared_ptr<SegmentReader> CAVClient::Engine::openSegment(const ::SDate& stored, const CLogInfo& segment,
                                                              const WaveFormatRecord& mem)
{
    const std::vector<SegmentFile> files = segmentFiles(stored);
    return files.empty() ? nullptr : SegmentReader::open(files, segmentSpan(segment), mem, fileOpener());
}

// Moves to a local day and second of the day. Inside the current segment only the reader is moved;
// otherwise the segment holding that time is opened. A time without audio is no error: the
// position goes there and the result is 0. With an open stream, playback then goes on from the new
// place, unless m_restartAfterSeek is off.
int32_t CAVClient::Engine::seekToPosition(int32_t D, float T, bool forceReopen)
{
    debugStart(kSeek);
    if (!logOpen()) {
        debugExit(kSeek, QStringLiteral("No log path"));
        return avcErrNoLog;
    }
    if (m_writingFile) {
        debugExit(kSeek, QStringLiteral("Already writing audio file"));
        return avcErrWritingFile;
    }
    if (m_fetching) {
        debugExit(kSeek, QStringLiteral("Already getting buffer"));
        return avcErrFetching;
    }
    if (!player()) {
        debugExit(kSeek, QStringLiteral("No GV Object"));
        return avcErrNoPlayControlSeek;
    }
    // The test is written as a negation because every comparison with NaN is false, so T < 0 would
    // let it through. The limits are applied before the range checks below, which therefore see
    // the time actually used.
    if (!(T >= 0) || !std::isfinite(T))
        T = (T > 0) ? 86399.0f : 0.0f;   // NaN and negatives to 0, +inf to the day's last second
    if (T > 86399)
        T = 86399;
    if (m_earliestDate != -1 && (D < m_earliestDate || (D == m_earliestDate && T < m_earliestTime))) {
        debugExit(kSeek, QStringLiteral("Trying to seek earlier than the Earliest log"));
        return avcErrOutOfRange;
    }
    if (m_latestDate != -1 && (D > m_latestDate || (D == m_latestDate && T > m_latestTime))) {
        debugExit(kSeek, QStringLiteral("Trying to seek later than the latest log"));
        return avcErrOutOfRange;
    }
    // Event handlers can call back into a seek while one is running. The inner one returns 0
    // without moving anything, so 0 alone does not prove that the position changed;
    // seekToAnotherDay looks at m_posDate for this reason.
    if (m_seeking) {
        debugExit(kSeek, QStringLiteral("Already Seeking"));
        return 0;
    }
    m_seeking = true;
    try {
        const ::SDate stored = toStored(D, T);
        if (m_cacheFolder != m_logPath) {
            m_cacheValid = false;
            m_cacheFolder = m_logPath;
        }
        if (!m_cacheValid) {
            m_cacheHour = -1;
            m_cacheCount = 60;
            m_cacheValid = true;
        }
        // Splits the time into hour, segment and offset. With 12 segments in the hour, 36725.5
        // gives H = 10, M = 12 and s = 5.5. A segment lasts 300 seconds, so S = floor(725 / 300) =
        // 2, and O, the offset to seek to within the segment, is 125.5.
        const qint16 H = qint16(std::floor(T / 3600));
        if (H != m_cacheHour) {
            m_cacheHour = H;
            m_cacheCount = stored.Day >= 0 ? segmentsInHour(hourInfoPath(stored)) : qint16(60);
        }
        const double M = std::floor((T - H * 3600.0) / 60);
        const double s = T - H * 3600.0 - M * 60;
        const double perSeg = 3600.0 / m_cacheCount;
        const qint16 S = qint16(std::floor((std::floor(s) + M * 60) / perSeg));
        const double L = std::nearbyint(perSeg);
        const double O = NumberUtilities::Remainder(M * 60 + s, L > 0 ? L : 60);

        // Paused directly and not through pausePlayback, so listeners get no Paused event for what
        // is only a break during the move.
        if (m_audioPlaying) {
            m_audioPlaying = false;
            player()->PausePlayback();
        }
        const int32_t oldDate = m_posDate;
        // The waiting bytes belong to the old position and would be heard after the jump. A stop
        // that was pending there must not end playback at the new one either.
        m_feed.clear();
        m_draining.reset();
        // Same segment and a reader with audio: nothing is opened, and a preloaded next segment
        // stays valid. forceReopen takes the other branch even then.
        if (H == m_currentLog.HourNumber && S == m_currentLog.SegmentNo && D == m_currentLog.DaySerial() && !forceReopen
            && m_current && m_current->hasAudio()) {
            m_current->seek(O);
        } else {
            // Holds on to the old file beyond the reset of its reader, so that its format can
            // still be compared with the new one.
            const std::shared_ptr<IAudioFile> oldFile = m_current ? m_current->file() : nullptr;
            const auto oldFormat = std::dynamic_pointer_cast<IAudioFormat>(oldFile);
            if (m_current)
                m_current->close();
            m_current.reset();
            if (m_next)
                m_next->close();   // a reader's close loses nothing
            // The preloaded segment followed the old position. If it were kept, readBlock would
            // continue there once the new segment ran out.
            m_next.reset();
            m_nextLog.reset();
            m_currentLog = CLogInfo();
            m_currentLog.setDaySerial(D);
            m_currentLog.HourNumber = H;
            m_currentLog.SegmentNo = S;
            m_current = openSegment(stored, m_currentLog, m_playFormat);
            if (m_current) {
                m_current->seek(O);
                const auto format = std::dynamic_pointer_cast<IAudioFormat>(m_current->file());
                // Listeners hear of the quality when it differs, and also when there was no
                // earlier file to compare with.
                if (format && (!oldFormat || !format->IsSameFormat(oldFormat.get())))
                    ev().LogQualityChanged(format->SampleRate(), format->Channels());
            }
        }
        // Written directly and not through setPositionDate, which would raise an event with the
        // new day and the old time. A single event with both values follows at the end.
        m_posDate = D;
        if (m_current && m_current->inAudio())
            m_posTime = float(std::floor(T / segmentLength()) * segmentLength() + m_current->position());
        else
            m_posTime = T;   // no audio here: follow the time asked for, so a slider through a gap moves
        // The day's marks are loaded again only when the day changes, a move within it keeps them.
        // m_seeking is still set here, so a seek made by an OpenDay handler has no effect.
        if (m_posDate != oldDate) {
            ev().OpenDay();
            setMarksLoaded(false);
            loadDayMarks();
        }
        // Cleared before the restart, because fillBuffers returns at once while a seek is running.
        m_seeking = false;
        if (m_streamOpen && m_restartAfterSeek) {
            // Pieces already queued come from the old position and are thrown away before new ones
            // are added. The buffers are filled before StartPlayback, as in startPlayBack, so the
            // control has audio from its first moment.
            player()->Clearbuffers();
            m_pieceCount = 0;
            m_audioPlaying = true;
            m_priming = true;
            fillBuffers(-1);
            m_priming = false;
            player()->StartPlayback();
        }
        ev().CurrentPositionChange(m_posDate, m_posTime);
        debugEnd(kSeek);
        return 0;
    } catch (const RaisedError& e) {
        // Both flags are cleared on each error path. If m_seeking stayed set, all later seeks
        // would return 0 without moving and fillBuffers would queue nothing more. A RaisedError
        // leaves as an AVError with the same number, source and text, other exceptions leave
        // unchanged.
        m_seeking = false;
        m_priming = false;
        debugExit(kSeek, QStringLiteral("ERROR: ") + e.Description);
        throw AVError(e.Number, toStd(e.Source), toStd(e.Description));
    } catch (const std::exception& e) {
        m_seeking = false;
        m_priming = false;
        debugExit(kSeek, QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()));
        throw;
    }
}

// Moves by a number of seconds, backwards if it is negative. The sum is made on day and seconds
// together, so a step across midnight arrives on the neighbouring day. Results outside the
// recorded range are refused by seekToPosition, not brought back into it.
int32_t CAVClient::Engine::seekRelative(float change)
{
    if (!std::isfinite(change))
        return avcErrOutOfRange;
    const ::SDate at = DateTimeUtilities::MakeSDate(m_posDate, m_posTime);
    const ::SDate to = change < 0 ? DateTimeUtilities::SubtractSeconds(std::fabs(change), at)
                                : DateTimeUtilities::AddSeconds(change, at);
    return seekToPosition(to.Day, to.Seconds, false);
}

// Sets the marker from which startPlayBack begins; -1 for both values clears it. A time outside
// the recorded range is moved to the nearer end of it, and the result is still 0.
int32_t CAVClient::Engine::setStart(int32_t D, float T)
{
    if (!logOpen())
        return avcErrNoLog;
    if (D == -1 && T == -1) {
        m_startDate = -1;
        m_startTime = -1;
        return 0;
    }
    if (std::isnan(T))
        T = 0;
    if (D < m_earliestDate || (D == m_earliestDate && T < m_earliestTime)) {
        m_startDate = m_earliestDate;
        m_startTime = m_earliestTime;
    } else if (!(D > m_latestDate || (D == m_latestDate && T > m_latestTime))) {
        m_startDate = D;
        m_startTime = T;
    } else {
        m_startDate = m_latestDate;
        m_startTime = m_latestTime;
    }
    return 0;
}

// Sets the marker at which readBlock stops; -1 for both values clears it. An end before the start
// marker is moved onto it. setStart does not check an end that is already set, so the start
// belongs first when both change.
int32_t CAVClient::Engine::setEnd(int32_t D, float T)
{
    if (!logOpen())
        return avcErrNoLog;
    if (D == -1 && T == -1) {
        m_endDate = -1;
        m_endTime = -1;
        return 0;
    }
    if (std::isnan(T))
        T = 0;
    if (m_startDate != -1 && (D < m_startDate || (D == m_startDate && T < m_startTime))) {
        m_endDate = m_startDate;
        m_endTime = m_startTime;
    } else if (!(D > m_recordedEndDate || (D == m_recordedEndDate && T > m_recordedEndTime))) {
        m_endDate = D;
        m_endTime = T;
    } else {
        // A range ends where the recorded audio does, after its last frame.
        m_endDate = m_recordedEndDate;
        m_endTime = m_recordedEndTime;
    }
    return 0;
}

// Does nothing when the day is unchanged, so playback can call it for each block without loading
// the marks again each time.
void CAVClient::Engine::setPositionDate(int32_t date)
{
    if (!logOpen() || date == m_posDate)
        return;
    m_posDate = date;
    ev().CurrentPositionChange(m_posDate, m_posTime);
    setMarksLoaded(false);
    loadDayMarks();
}

// Keeps the time inside the recorded range on the first and last day and reports it, even when it
// has not changed. The limits depend on m_posDate, so callers that change both set the date first.
void CAVClient::Engine::setPositionTime(float time)
{
    if (!logOpen())
        return;
    if (m_posDate == m_earliestDate && time < m_earliestTime)
        time = m_earliestTime;
    if (m_posDate == m_latestDate && time > m_latestTime)
        time = m_latestTime;
    m_posTime = time;
    ev().CurrentPositionChange(m_posDate, m_posTime);
}

void CAVClient::Engine::setDSTFallback(int32_t value)
{
    // toStored reads this at each call, so it counts from the next path that is built. A segment
    // that is already open is not affected.
    m_dstFallback = value;
    bool hourIsStandard = value == 0;
    ev().useDaylightSaving(hourIsStandard);
}

namespace {

// Values from start in the direction of step, then from start back the other way, each within
// lo..hi: the order in which a day move looks at hours and segments.
std::vector<int> outwardOrder(int start, int lo, int hi, int step)
{
    // For start 10, range 0 to 23 and step 1 the order is 10 to 23, then 9 down to 0; step -1
    // gives 10 down to 0, then 11 to 23. No value appears twice. The start may lie outside the
    // range: from 12 in 0 to 11 with step 1 the result is 11 down to 0.
    std::vector<int> order;
    for (int v = start; v >= std::min(lo, start) && v <= std::max(hi, start); v += step)
        if (v >= lo && v <= hi)
            order.push_back(v);
    for (int v = start - step; v >= std::min(lo, start) && v <= std::max(hi, start); v -= step)
        if (v >= lo && v <= hi)
            order.push_back(v);
    return order;
}

// Whether a folder holds a segment file of the stored hour: any segment, any output, any recording
// of it, any extension.
bool holdsAnySegmentOf(const QString& folder, qint16 storedHour)
{
    // A folder that does not exist gives an empty list and so the answer false, with no separate
    // test needed.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    return std::any_of(names.begin(), names.end(),
                       [&](const QString& name) { return SegmentLayout::isSegmentFileOfHour(name, storedHour); });
}

}  // namespace

// Lists the days worth examining between from, which is left out, and limit, which is included.
// Reading the folder names once spares seekToAnotherDay from trying each hour of days that have no
// folder nearby.
std::vector<int32_t> CAVClient::Engine::daysToSearch(int32_t from, int32_t limit, int direction) const
{
    // Only days a day folder of the log can hold audio of: a stored day folder holds the audio of
    // the local day before or after it too. Nearest first.
    std::set<int32_t> days;
    // The set removes the doubles that neighbouring folders produce and sorts the days. With
    // folders for days 100 and 101, a move back from 103 with a limit of 90 yields 102, 101, 100,
    // 99.
    const QStringList names = QDir(m_logPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QDate date = name.size() == 8 ? QDate::fromString(name, QStringLiteral("yyyyMMdd")) : QDate();
        if (!date.isValid())
            continue;
        const int32_t stored = DateTimeUtilities::DaySerial(date);
        for (int32_t d : {stored - 1, stored, stored + 1})
            if (direction < 0 ? (d < from && d >= limit) : (d > from && d <= limit))
                days.insert(d);
    }
    std::vector<int32_t> order(days.begin(), days.end());
    if (direction < 0)
        std::reverse(order.begin(), order.end());
    return order;
}

// Moves to the nearest earlier or later day with audio, staying close to the present time of day.
// It looks for an hour folder that holds a segment, picks a time in that hour and leaves the rest
// to seekToPosition. False means no move, whether nothing was found, the search failed or the seek
// was refused.
bool CAVClient::Engine::seekToAnotherDay(int direction)
{
    if (!logOpen())
        return false;
    const int32_t from = m_posDate;
    const float T = m_posTime;
    const int H = std::clamp(int(std::floor(T / 3600)), 0, 23);
    const qint16 L = segmentLength();
    const int N = std::max<int>(1, m_log->NumLogSegmentsPerHour());
    // One past the current segment, where the search inside an hour begins. With 300-second
    // segments, 36725 lies in segment 2, so S is 3. In the last segment S equals N, which
    // outwardOrder allows for.
    const int S = int((qint64(std::nearbyint(T)) % 3600) / L) + 1;
    const bool back = direction < 0;
    // Without a known range, a move back reaches as far as the log's retention time in whole days,
    // and a move on as far as today.
    const int32_t limit = back ? (m_earliestDate != -1 ? m_earliestDate : from - m_log->DeleteHours() / 24)
                               : (m_latestDate != -1 ? m_latestDate : DateTimeUtilities::CurrentSDate().Day);
    // The nearest hour (and segment) in the direction of the move comes first: a move back looks
    // later in the day first, a move on earlier; the candidate times stay inside the examined hour.
    const std::vector<int> hours = outwardOrder(H, 0, 23, back ? 1 : -1);
    const std::vector<int> segments = outwardOrder(S, 0, N - 1, back ? 1 : -1);
    // On the first and last recorded day, part of the day lies outside the range. Such times are
    // passed over, since seekToPosition would refuse them.
    auto allowed = [&](int32_t day, double candidate) {
        if (back)
            return !(day == m_earliestDate && candidate < m_earliestTime);
        return !(day == m_latestDate && candidate > m_latestTime);
    };
    // At least 1, because the progress below divides by it and the limit can be the current day.
    const qint64 span = std::max<qint64>(1, std::llabs(qint64(limit) - from));
    int32_t D = from;
    std::optional<double> found;
    try {
        for (const int32_t day : daysToSearch(from, limit, direction)) {
            D = day;
            // Hours of the days skipped without a folder count as passed, so progress follows the
            // distance and not the number of folders. With the limit 5 days away, the third hour
            // of the second day is 24 + 3 = 27 hours, and 27 * 20 / 120 gives 4.
            qint64 hoursPassed = (std::llabs(qint64(D) - from) - 1) * 24;
            for (int h : hours) {
                const ::SDate stored = toStored(D, h * 3600.0);
                if (stored.Day >= 0) {
                    const QString folder = platform::findPathNoCase(m_logPath + QLatin1Char('/') + m_log->GetHourFolderSD(stored));
                    // One segment file of the hour is enough, whichever segment it belongs to. The
                    // chosen time may therefore fall into a gap, which seekToPosition accepts by
                    // going to the time asked for.
                    if (holdsAnySegmentOf(folder, qint16(DateTimeUtilities::HourOfDay(stored)))) {
                        for (int s : segments) {
                            const double candidate = h * 3600.0 + double(L) * s;
                            if (allowed(D, candidate)) {
                                found = candidate;
                                break;
                            }
                        }
                    }
                }
                ++hoursPassed;
                ev().CurrentOpProgress(int16_t(std::min<qint64>(20, hoursPassed * 20 / (24 * span))));
                if (found)
                    break;
            }
            if (found)
                break;
        }
    } catch (const std::exception& e) {
        debugLine(QStringLiteral("ERROR: ") + (back ? QStringLiteral("SeekToPreviousDay: ") : QStringLiteral("SeekToNextDay: "))
                  + QString::fromUtf8(e.what()));
        return false;
    }
    // The search takes up the first 20 of the progress scale, and is shown as complete even if it
    // ended early or found nothing.
    ev().CurrentOpProgress(20);
    if (!found)
        return false;
    ev().CurrentOpProgress(95);
    // Back: the later of the time of day and the candidate; on: the time of day while it lies in
    // the candidate's segment, else the candidate.
    double time = back ? std::max<double>(T, *found) : (T < *found + L ? double(T) : *found);
    // Kept inside the recorded range, so the day found is the day moved to.
    if (D == m_latestDate && time > m_latestTime)
        time = m_latestTime;
    if (D == m_earliestDate && time < m_earliestTime)
        time = m_earliestTime;
    // A seek refused meanwhile (an export or a fetch runs) or one nested in a running seek leaves
    // the position where it was: that is no move.
    return seekToPosition(D, float(time), false) == avcOK && m_posDate == D;
}

}  // namespace avclient
