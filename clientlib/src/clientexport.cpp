// Export: the decoded audio of a span into the caller's memory (GetAudioBuffer), and the range
// between the markers into an audio file (CreateWavFile).
#include "clientlib/src/clientengine.h"
#include "shared/audiofiles/audioformattable.h"

#include "clientlib/src/channelmode.h"
#include "clientlib/src/formatconversion.h"
#include "clientlib/src/playcontrolimpl.h"

#include "platform/errors/raisederror.h"
#include "platform/widgetry/datetimeutilities.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logtypes/iaudiofile.h"
#include "shared/logtypes/iaudioformat.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <sys/stat.h>

namespace avclient {

namespace {
const QString kGet = QStringLiteral("GetAudioBuffer");
const QString kCreate = QStringLiteral("CreateWavFile");
constexpr std::array<int32_t, 5> kExportRates = {8000, 11025, 22050, 44100, 48000};

// Runs a cleanup when the scope ends, also on an error.
template <typename F>
struct ScopeExit {
    F f;
    bool armed = true;
    ~ScopeExit()
    {
        if (armed)
            f();
    }
};
template <typename F>
ScopeExit(F) -> ScopeExit<F>;

// Frames from the one holding from up to the one holding to (not counted): a range of audio ends
// with the frame before the one that holds its stop marker.
qint64 framesBetween(double from, double to, double rate)
{
    return qint64(std::floor(to * rate + 1e-6)) - qint64(std::floor(from * rate + 1e-6));
}
}  // namespace

std::optional<int64_t> CAVClient::Engine::refuseFetch(std::span<std::byte> buffer, int32_t D, float T, float NS)
{
    if (!logOpen()) {
        debugExit(kGet, QStringLiteral("No Log Open"));
        return avcErrNoLog;
    }
    if (buffer.data() == nullptr || buffer.empty()) {
        debugExit(kGet, QStringLiteral("Null Buffer pointer"));
        return avcErrNullBuffer;
    }
    if (m_fetching) {
        debugExit(kGet, QStringLiteral("Already getting a buffer"));
        return avcErrFetching;
    }
    if (!checkLogAvailable(true, 0)) {
        debugExit(kGet, QStringLiteral("Log is unavailable"));
        return avcLogUnavailable;
    }
    // Nonsense spans give nothing: no seconds, or a start that no file can hold.
    if (!std::isfinite(NS) || NS <= 0) {
        debugExit(kGet, QStringLiteral("Nothing to fetch"));
        return 0;
    }
    if (!std::isfinite(T) || T < 0 || T > 86400.0f * 3660 || D < 0 || D > 2958465) {
        debugExit(kGet, QStringLiteral("Unable to find first segment"));
        return avcErrNoAudio;
    }
    return std::nullopt;
}

double CAVClient::Engine::readerSegmentStart(int32_t day) const
{
    return (m_readerLog->DaySerial() - day) * 86400.0 + m_readerLog->HourNumber * 3600.0
           + m_readerLog->SegmentNo * double(segmentLength());
}

double CAVClient::Engine::readerSeconds(int32_t day) const
{
    return readerSegmentStart(day) + double(m_reader->positionFrames() - m_readerOwed + m_readerPastEnd) / m_sampleRate;
}

bool CAVClient::Engine::readerContinues(int32_t D, float T) const
{
    // Only when the reader stands exactly where this span begins.
    return m_reader && m_reader->hasAudio() && m_readerLog && D == m_lastReqDate && float(m_readerEndSecs) == T
           && m_readerFallback == m_dstFallback && m_readerOutput == m_output;
}

bool CAVClient::Engine::openReaderAt(int32_t D, float T, bool& wasPlaying)
{
    debugLine(QStringLiteral("Need to open the next file"));
    m_readerCarry.clear();
    if (m_reader) {
        debugLine(QStringLiteral("Close the existing file"));
        m_reader->close();   // a reader's close loses nothing
    }
    terminatePlayerCompression();
    wasPlaying = m_audioPlaying;
    if (wasPlaying && player()) {
        m_audioPlaying = false;
        player()->PausePlayback();
        ev().Paused();
    }
    initialisePlayerCompression();
    const qint16 L = segmentLength();
    const ::SDate at = DateTimeUtilities::MakeSDate(D, T);
    CLogInfo wanted;
    wanted.setDaySerial(at.Day);
    wanted.HourNumber = qint16(std::floor(at.Seconds / 3600));
    wanted.SegmentNo = qint16(std::floor((at.Seconds - wanted.HourNumber * 3600.0) / L));
    const double O = at.Seconds - wanted.HourNumber * 3600.0 - wanted.SegmentNo * double(L);
    CLogInfo search = wanted;
    // An export looks for the first audio as far as its stop marker.
    std::optional<::SDate> until;
    if (m_exportLimitSecs)
        until = DateTimeUtilities::MakeSDate(m_exportLimitDay, *m_exportLimitSecs);
    m_reader.reset();
    if (loadNextSegment(m_reader, search, WaveFormatRecord(), SearchFrom::Here, until) != 0 || !m_reader)
        return false;
    m_readerLog = search;
    m_readerOwed = 0;
    m_readerPastEnd = 0;
    m_readerFillsToLimit = false;
    if (search == wanted) {
        m_reader->seek(O);
    } else {
        // A start in a gap: its silence up to the segment found, whose own reading begins at its start.
        m_reader->seek(0);
        m_readerOwed = std::max<qint64>(0, framesBetween(double(T), readerSegmentStart(D), m_sampleRate));
    }
    return true;
}

void CAVClient::Engine::noteGap(int32_t D, double from, double to)
{
    if (!m_writingFile || !(to > from))
        return;
    const double shift = (D - m_startDate) * 86400.0;
    from += shift;
    to += shift;
    if (!m_exportGaps.empty() && std::abs(m_exportGaps.back().second - from) < 1e-6)
        m_exportGaps.back().second = to;
    else
        m_exportGaps.emplace_back(from, to);
}

bool CAVClient::Engine::readerOnToNextAudio(int32_t D)
{
    const double from = readerSeconds(D);
    std::optional<::SDate> until;
    if (m_exportLimitSecs)
        until = DateTimeUtilities::MakeSDate(m_exportLimitDay, *m_exportLimitSecs);
    CLogInfo next = *m_readerLog;
    std::shared_ptr<SegmentReader> found;
    if (loadNextSegment(found, next, m_playFormat, SearchFrom::Next, until) == 0 && found) {
        m_reader->close();
        m_reader = found;
        m_readerLog = next;
        m_reader->seek(0);
        m_readerPastEnd = 0;
        // Its audio stands at its place: the time up to its segment is a gap. After a file that ran
        // on past its span, the next segment's audio follows at once.
        m_readerOwed = std::max<qint64>(0, framesBetween(from, readerSegmentStart(D), m_sampleRate));
        return true;
    }
    // No audio before the stop marker. Where the recording goes on after it, the rest of the range
    // is a gap; otherwise the recorded audio ends here.
    if (!m_exportLimitSecs)
        return false;
    const RecordedRange range = findRecordedRange();
    if (range.endDate < 0 || (range.endDate - D) * 86400.0 + range.endTime <= from + 0.01)
        return false;
    m_readerFillsToLimit = true;
    return true;
}

qint64 CAVClient::Engine::deliverFetched(std::span<std::byte> buffer, const char* from, qint64 n, double bps,
                                         FetchTally& tally)
{
    const qint64 room = qint64(buffer.size()) - tally.bytes;
    const qint64 copy = std::min(room, n);
    if (copy > 0)
        std::memcpy(buffer.data() + tally.bytes, from, size_t(copy));
    tally.bytes += copy;
    tally.seconds += double(copy) / bps;
    if (n > copy)   // kept for the next call, which continues from here
        m_readerCarry.insert(m_readerCarry.end(), from + copy, from + n);
    return copy;
}

void CAVClient::Engine::reportFetchProgress(double S, FetchTally& tally)
{
    const int p = int(std::lround(tally.seconds / S * 100));
    if (p == tally.percent)
        return;
    debugLine(QStringLiteral("Raise progress event"));
    QCoreApplication::processEvents();
    tally.percent = p;
    if (m_writingFile) {
        const double share = m_exportTotal > 0 ? (m_exportDone + p / 100.0 * m_exportBlock) / m_exportTotal * 100 : 100;
        ev().CreateWavFileProgress(int16_t(std::lround(share)), tally.cancel);
    } else {
        ev().GetAudioBufferProgress(int16_t(p), tally.cancel);
    }
}

void CAVClient::Engine::readSpan(std::span<std::byte> buffer, int32_t D, double S, double bps, FetchTally& tally)
{
    std::optional<double> limit;
    if (m_exportLimitSecs)
        limit = *m_exportLimitSecs - (D - m_exportLimitDay) * 86400.0;
    const qint64 align = std::max<qint64>(1, m_playFormat.nBlockAlign);

    debugLine(QStringLiteral("Copy the data"));
    if (!m_readerCarry.empty()) {
        std::vector<char> carry;
        carry.swap(m_readerCarry);
        deliverFetched(buffer, carry.data(), qint64(carry.size()), bps, tally);
        reportFetchProgress(S, tally);
    }
    while (!tally.cancel && tally.bytes < qint64(buffer.size()) && (S - tally.seconds) * bps >= double(align)) {
        double K = std::min(1.0, S - tally.seconds);
        if (limit) {
            const qint64 left = framesBetween(readerSeconds(D), *limit, m_sampleRate);
            if (left < 1) {
                debugLine(QStringLiteral("Reached the stop marker. Done"), dlProcedure);
                break;
            }
            // Half a frame more, so the read cannot round to one frame fewer.
            K = std::min(K, (double(left) + 0.5) / m_sampleRate);
        }
        // Silence stands where no recording holds the time: before the reader's segment (owed),
        // after the recorded audio up to the stop marker, or in a gap inside the segment.
        const qint64 frames = qint64(std::floor(K * m_sampleRate + 1e-6));
        if (m_readerOwed > 0 || m_readerFillsToLimit) {
            const qint64 n = m_readerFillsToLimit ? frames : std::min(frames, m_readerOwed);
            if (n < 1)
                break;
            std::memset(m_conversion.data(), 0, size_t(n * align));
            const double from = readerSeconds(D);
            if (m_readerFillsToLimit)
                m_readerPastEnd += n;
            else
                m_readerOwed -= n;
            noteGap(D, from, readerSeconds(D));
            deliverFetched(buffer, m_conversion.data(), n * align, bps, tally);
            reportFetchProgress(S, tally);
            continue;
        }
        const double from = readerSeconds(D);
        const SegmentReader::Read r = m_reader->read(m_conversion.data(), K, true);
        if (r.bytes < 0) {
            debugLine(QStringLiteral("Read failed. Done"), dlProcedure);
            break;
        }
        if (r.bytes == 0) {
            debugLine(QStringLiteral("The segment's recorded audio ends here"));
            if (!readerOnToNextAudio(D)) {
                debugLine(QStringLiteral("No more log. Done"), dlProcedure);
                break;
            }
            continue;
        }
        qint32 n = r.bytes;
        if (r.silence)
            noteGap(D, from, readerSeconds(D));
        else
            m_fetchedRecorded = true;
        if (m_channels == 2 && m_channelMode != 0 && !r.silence)
            SetBufferChannelMode(m_conversion.data(), n, m_channelMode - 1);
        deliverFetched(buffer, m_conversion.data(), n, bps, tally);
        reportFetchProgress(S, tally);
    }
    debugLine(QStringLiteral("Copy done"), dlProcedure);
}

int64_t CAVClient::Engine::getAudioBuffer(std::span<std::byte> buffer, int32_t D, float T, float NS)
{
    debugStart(kGet);
    if (const auto refused = refuseFetch(buffer, D, T, NS))
        return *refused;
    if (m_posDate != D && !m_writingFile) {
        try {
            (void)seekToPosition(D, T, false);
        } catch (const std::exception& e) {
            debugLine(QStringLiteral("ERROR: seek before the fetch: ") + QString::fromUtf8(e.what()));
        }
    }
    m_fetching = true;
    ScopeExit clearFlag{[this] { m_fetching = false; }};

    const double bps = double(m_sampleRate) * m_channels * 2;
    // The seconds to fetch: what was asked for, or what the buffer holds.
    const double S = double(NS) * bps >= double(buffer.size()) ? double(buffer.size()) / bps : double(NS);
    bool wasPlaying = false;
    if (readerContinues(D, T)) {
        initialisePlayerCompression();
        if (m_reader->memFormat().nSamplesPerSec != m_playFormat.nSamplesPerSec
            || m_reader->memFormat().nChannels != m_playFormat.nChannels)
            m_reader->setMemFormat(m_playFormat);
    } else if (!openReaderAt(D, T, wasPlaying)) {
        if (wasPlaying) {
            m_fetching = false;
            (void)startPlayBack();
        }
        debugExit(kGet, QStringLiteral("Unable to find first segment"));
        return avcErrNoAudio;
    }
    m_lastReqDate = D;
    m_readerFallback = m_dstFallback;
    m_readerOutput = m_output;
    if (!m_conversionReady)
        initialisePlayerCompression();

    FetchTally tally;
    readSpan(buffer, D, S, bps, tally);
    if (m_reader && m_reader->hasAudio() && m_readerLog)
        m_readerEndSecs = readerSeconds(D) - double(m_readerCarry.size()) / bps;
    else
        m_readerEndSecs = -1;
    m_fetching = false;
    if (wasPlaying)
        (void)startPlayBack();
    else if (!m_streamOpen)
        terminatePlayerCompression();
    debugEnd(kGet);
    return tally.cancel ? int64_t(avcErrCancelled) : tally.bytes;
}

int32_t CAVClient::Engine::closeGetAudioBuffer()
{
    if (m_reader)
        m_reader->close();   // a reader's close loses nothing
    m_readerCarry.clear();
    return 0;
}

std::optional<int32_t> CAVClient::Engine::refuseExport()
{
    if (!logOpen()) {
        debugExit(kCreate, QStringLiteral("m_sLogPath = \"\""));
        return avcErrNoLog;
    }
    if (m_startDate == -1 || m_startDate < m_earliestDate) {
        debugExit(kCreate, QStringLiteral("Invalidate Start Date"));
        return avcErrStartMarker;
    }
    if (m_startDate == m_earliestDate && m_startTime < m_earliestTime) {
        debugExit(kCreate, QStringLiteral("Invalid Start Time"));
        return avcErrStartMarker;
    }
    if (m_endDate > m_recordedEndDate) {
        debugExit(kCreate, QStringLiteral("Invalid End Date"));
        return avcErrEndMarker;
    }
    if (m_endDate == m_recordedEndDate && m_endTime > m_recordedEndTime) {
        debugExit(kCreate, QStringLiteral("Invalid End Time"));
        return avcErrEndMarker;
    }
    if (m_writingFile) {
        debugExit(kCreate, QStringLiteral("Already writing a file"));
        return avcErrWritingFile;
    }
    if (m_fetching) {
        debugExit(kCreate, QStringLiteral("Currently Getting a Buffer"));
        return avcErrFetching;
    }
    if (!checkLogAvailable(true, 0)) {
        debugExit(kCreate, QStringLiteral("Log is Unavailable"));
        return avcLogUnavailable;
    }
    return std::nullopt;
}

std::optional<int32_t> CAVClient::Engine::clearDestination(const QString& filename, bool replaceExisting)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(filename).constData(), &st) != 0)
        return std::nullopt;   // nothing there (or unreachable: the open will tell)
    // A folder, a device, a FIFO or a socket is never ours to replace: only a file or a link (the
    // link itself is removed, never followed), and only when the caller asked for it.
    if (S_ISDIR(st.st_mode)) {
        debugExit(kCreate, QStringLiteral("Unable to delete old temp file"));
        return avcErrDestination;
    }
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        debugExit(kCreate, QStringLiteral("The destination is not a regular file"));
        return avcErrDestination;
    }
    if (!replaceExisting) {
        debugExit(kCreate, QStringLiteral("The destination exists"));
        return avcErrDestination;
    }
    if (!QFile::remove(filename)) {
        debugExit(kCreate, QStringLiteral("Unable to delete old temp file"));
        return avcErrDestination;
    }
    return std::nullopt;
}

std::shared_ptr<IAudioFile> CAVClient::Engine::exportDestination(std::optional<CommonFormat>& oFormat, int32_t& refusal)
{
    std::shared_ptr<IAudioFormat> format;
    if (!oFormat) {
        debugLine(QStringLiteral("Copy Log Production format"));
        try {
            const auto production = productionFormat(0);
            format = production ? production->Copy() : nullptr;
        } catch (const std::exception&) {
            format.reset();
        }
        if (!format || format->FormatType() < aftNotAudio) {
            debugExit(kCreate, QStringLiteral("Unable to copy log production format"));
            refusal = avcErrProductionFormat;
            return nullptr;
        }
        oFormat = toPublic(format->CommonFormat());
    } else {
        debugLine(QStringLiteral("Create New Format object"));
        format = ChooseAudioClass(oFormat->FormatType);
        if (format && format->FormatType() > 0)
            format->setCommonFormat(toPlatform(*oFormat));
        else
            format.reset();
    }
    auto dest = std::dynamic_pointer_cast<IAudioFile>(format);
    // The fetches deliver the destination's rate and channels; rates playback cannot make are refused.
    if (!dest || std::find(kExportRates.begin(), kExportRates.end(), format->SampleRate()) == kExportRates.end()
        || (format->Channels() != 1 && format->Channels() != 2)) {
        debugExit(kCreate, QStringLiteral("No Audio format specified"));
        refusal = avcErrFormat;
        return nullptr;
    }
    return dest;
}

CAVClient::Engine::ExportOutcome CAVClient::Engine::gatherRange(IAudioFile& dest)
{
    ExportOutcome outcome;
    debugLine(QStringLiteral("Alloc Conversion Buffer"));
    const qint64 N = 5LL * m_playFormat.nAvgBytesPerSec;
    std::vector<std::byte> exportBuffer(size_t(N) * 2);
    m_exportDone = 0;
    m_writingFile = true;
    const double startTime = m_startTime;
    const double end = (double(m_endDate) - m_startDate) * 86400.0 + m_endTime;
    m_exportTotal = float(end - startTime);
    m_exportLimitSecs = end;
    m_exportLimitDay = m_startDate;
    m_exportGaps.clear();
    m_fetchedRecorded = false;
    debugLine(QStringLiteral("Destination File Open - Start Gathering audio"));
    double at = startTime;
    while (framesBetween(at, end, m_sampleRate) >= 1) {
        // Half a frame more than the span: the stop marker ends the block at its frame.
        m_exportBlock = float(std::min(5.0, end - at + 0.5 / m_sampleRate));
        const int64_t n =
            getAudioBuffer(std::span<std::byte>(exportBuffer.data(), size_t(N)), m_startDate, float(at), m_exportBlock);
        if (n > 0) {
            debugLine(QStringLiteral("Write Audio Buffer to file"));
            if (dest.WriteAudioData(exportBuffer.data(), qint32(n)) < 0) {
                outcome.result = avcErrFormat;
                break;
            }
            outcome.written = true;
        } else if (n < 0) {
            debugLine(QStringLiteral("GetAudioBuffer failed.  rc = %1").arg(n));
            if (n == avcErrCancelled)
                outcome.cancelled = true;
            else if (n == avcErrNoAudio)
                outcome.endedEarly = true;
            else
                outcome.result = avcErrFormat;
            break;
        } else {
            outcome.endedEarly = true;   // the end of the recording
            break;
        }
        // The reader stands after the block (past any gap), or back at the start of the next
        // segment after a file that ran on past its span; standing still, it found no more.
        if (m_readerEndSecs < 0 || m_readerEndSecs == at) {
            outcome.endedEarly = true;
            break;
        }
        at = m_readerEndSecs;   // the next block starts where the reader stands
        m_exportDone = float(at - startTime);
    }
    outcome.endedAt = at;
    debugLine(QStringLiteral("Finished gathering audio"));
    return outcome;
}

int32_t CAVClient::Engine::createWavFile(const QString& filename, std::optional<CommonFormat>& oFormat, int16_t processRate,
                                         bool replaceExisting)
{
    debugStart(kCreate);
    debugLine(QStringLiteral("Filename = ") + filename);
    debugLine(oFormat ? QStringLiteral("Format = ") + toPlatform(*oFormat).FormatText()
                      : QStringLiteral("Format is Nothing. Using Log Production Quality."));
    debugLine(QStringLiteral("ProcessRate = %1").arg(processRate));
    m_exportGaps.clear();
    if (const auto refused = refuseExport())
        return *refused;
    if (const auto refused = clearDestination(filename, replaceExisting))
        return *refused;
    int32_t refusal = avcOK;
    const std::shared_ptr<IAudioFile> dest = exportDestination(oFormat, refusal);
    if (!dest)
        return refusal;
    const auto* format = dynamic_cast<const IAudioFormat*>(dest.get());

    const bool wasPlaying = m_audioPlaying;
    if (wasPlaying) {
        debugLine(QStringLiteral("Stop Playback"));
        (void)stopWithReason(avcBufferGeneration);
    }
    // The fetches deliver the destination's rate and channels, untouched by the channel mode; the
    // host's settings come back afterwards, also on an error.
    const int32_t savedRate = m_sampleRate;
    const int16_t savedMode = m_channelMode;
    const int16_t savedChannels = m_channels;
    bool restored = false;
    auto restore = [&] {
        if (restored)
            return;
        restored = true;
        debugLine(QStringLiteral("Restore Audio Settings"));
        setSampleRate(savedRate);
        setChannelMode(savedMode);
        setNumberChannels(savedChannels);
    };
    setSampleRate(format->SampleRate());
    setChannelMode(0);
    setNumberChannels(format->Channels());

    ExportOutcome outcome;
    {
        ScopeExit onError{[&] {
            m_writingFile = false;
            m_exportLimitSecs.reset();
            restore();
        }};
        dest->setMemFormat(WaveFormatRecord::pcm(quint32(m_sampleRate), quint16(m_channels), 16));
        dest->setBufLenSecs(5.0);
        if (dest->OpenAudioFile(filename, fmWrite) != 0) {
            debugExit(kCreate, QStringLiteral("Unable to open destination file"));
            return avcErrDestination;
        }
        outcome = gatherRange(*dest);
        debugLine(QStringLiteral("Close AudioBuffer"));
        closeGetAudioBuffer();
        debugLine(QStringLiteral("Close File"));
        if (dest->CloseAudioFile() < 0 && outcome.written && !outcome.cancelled)
            outcome.result = avcErrFormat;
    }
    // A stop marker at the end of the recorded audio is reached where the audio runs out.
    const bool stopsAtTheEnd = m_endDate == m_recordedEndDate && m_endTime == m_recordedEndTime;
    // Silence alone is no audio of the range.
    if (!m_fetchedRecorded)
        outcome.written = false;
    if (!outcome.written || outcome.cancelled) {
        debugLine(QStringLiteral("No Data written or op cancelled.  Kill the file"));
        m_exportGaps.clear();
        QFile::remove(filename);
        // A range without audio made no file: that is no success.
        if (!outcome.cancelled && outcome.result == avcOK)
            outcome.result = avcErrNoAudio;
    } else if (outcome.endedEarly && outcome.result == avcOK && !stopsAtTheEnd) {
        // The file keeps the audio there is, and the host learns that the stop marker lies after it.
        const ::SDate stop = DateTimeUtilities::MakeSDate(m_startDate, outcome.endedAt);
        debugLine(QStringLiteral("The recorded audio ends at %1 of day %2, before the stop marker: the file holds it up to there")
                      .arg(double(stop.Seconds), 0, 'f', 3)
                      .arg(stop.Day),
                  dlProcedure);
        outcome.result = avcErrEndMarker;
    }
    restore();
    if (wasPlaying) {
        debugLine(QStringLiteral("Restart playback"));
        (void)startPlayBack();
    }
    debugEnd(kCreate);
    return outcome.result;
}

}  // namespace avclient
