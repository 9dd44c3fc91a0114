// Export: the decoded audio of a span into the caller's memory (GetAudioBuffer), and the range
// between the markers into an audio file (CreateWavFile).
#include "clientlib/src/clientengine.h"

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
}  // namespace

int64_t CAVClient::Engine::getAudioBuffer(std::span<std::byte> buffer, int32_t D, float T, float NS)
{
    debugStart(kGet);
    if (!logOpen()) {
        debugExit(kGet, QStringLiteral("No Log Open"));
        return -1;
    }
    if (buffer.data() == nullptr || buffer.empty()) {
        debugExit(kGet, QStringLiteral("Null Buffer pointer"));
        return -2;
    }
    if (m_fetching) {
        debugExit(kGet, QStringLiteral("Already getting a buffer"));
        return -4;
    }
    if (!checkLogAvailable(true, 0)) {
        debugExit(kGet, QStringLiteral("Log is unavailable"));
        return 99;
    }
    // Nonsense spans give nothing: no seconds, or a start that no file can hold.
    if (!std::isfinite(NS) || NS <= 0) {
        debugExit(kGet, QStringLiteral("Nothing to fetch"));
        return 0;
    }
    if (!std::isfinite(T) || T < 0 || T > 86400.0f * 3660 || D < 0 || D > 2958465) {
        debugExit(kGet, QStringLiteral("Unable to find first segment"));
        return -12;
    }
    if (m_posDate != D && !m_writingFile) {
        try {
            seekToPosition(D, T, false);
        } catch (const std::exception& e) {
            debugLine(QStringLiteral("ERROR: seek before the fetch: ") + QString::fromUtf8(e.what()));
        }
    }
    m_fetching = true;
    bool wasPlaying = false;
    ScopeExit clearFlag{[this] { m_fetching = false; }};

    const qint16 L = segmentLength();
    const double frameBytes = double(m_channels) * 2;
    const double bps = double(m_sampleRate) * frameBytes;
    double S = NS;
    if (double(NS) * bps >= double(buffer.size()))
        S = double(buffer.size()) / bps;

    auto readerNow = [&](int32_t day) {
        return (m_readerLog->DaySerial() - day) * 86400.0 + m_readerLog->HourNumber * 3600.0
               + m_readerLog->SegmentNo * double(L) + m_readerOffset + double(m_readerFrames) / m_sampleRate;
    };

    // Continue only when the reader stands exactly where this span begins.
    const bool continues = m_reader && m_reader->AudioOpen() && m_readerLog && D == m_lastReqDate
                           && float(m_readerEndSecs) == T
                           && m_readerFallback == m_dstFallback && m_readerOutput == m_output;
    if (continues) {
        initialisePlayerCompression();
    } else {
        debugLine(QStringLiteral("Need to open the next file"));
        m_readerCarry.clear();
        if (m_reader) {
            debugLine(QStringLiteral("Close the existing file"));
            m_reader->CloseAudioFile();
        }
        terminatePlayerCompression();
        wasPlaying = m_audioPlaying;
        if (wasPlaying && player()) {
            m_audioPlaying = false;
            player()->PausePlayback();
            ev().Paused();
        }
        initialisePlayerCompression();
        const ::SDate at = DateTimeUtilities::MakeSDate(D, T);
        CLogInfo wanted;
        wanted.setDaySerial(at.Day);
        wanted.HourNumber = qint16(std::floor(at.Seconds / 3600));
        wanted.SegmentNo = qint16(std::floor((at.Seconds - wanted.HourNumber * 3600.0) / L));
        const double O = at.Seconds - wanted.HourNumber * 3600.0 - wanted.SegmentNo * double(L);
        CLogInfo search = wanted.AddSegments(-1, L);
        const int32_t rc = loadNextSegment(m_reader, search, WaveFormatRecord());
        if (rc != 0 || !m_reader || !m_reader->AudioOpen()) {
            if (wasPlaying) {
                m_fetching = false;
                startPlayBack();
            }
            debugExit(kGet, QStringLiteral("Unable to find first segment"));
            return -12;
        }
        m_readerLog = search;
        // A start in a gap begins with the first audio after it.
        m_readerOffset = (search == wanted) ? O : 0.0;
        m_readerFrames = 0;
        if (m_readerOffset > 0)
            seekToSecond(*m_reader, m_readerOffset);
    }
    m_lastReqDate = D;
    m_readerFallback = m_dstFallback;
    m_readerOutput = m_output;
    if (!m_conversionReady)
        initialisePlayerCompression();

    std::optional<double> limit;
    if (m_exportLimitSecs)
        limit = *m_exportLimitSecs - (D - m_exportLimitDay) * 86400.0;

    int64_t B = 0;
    double C = 0;
    int P = 0;
    bool cancel = false;
    const qint64 align = std::max<qint64>(1, m_playFormat.nBlockAlign);
    auto deliver = [&](const char* from, qint64 n) {
        const qint64 room = qint64(buffer.size()) - B;
        const qint64 copy = std::min(room, n);
        if (copy > 0)
            std::memcpy(buffer.data() + B, from, size_t(copy));
        B += copy;
        C += double(copy) / bps;
        if (n > copy)   // kept for the next call, which continues from here
            m_readerCarry.insert(m_readerCarry.end(), from + copy, from + n);
        return copy;
    };
    auto progress = [&]() {
        const int p = int(std::lround(C / S * 100));
        if (p == P)
            return;
        debugLine(QStringLiteral("Raise progress event"));
        QCoreApplication::processEvents();
        P = p;
        if (m_writingFile) {
            const double share = m_exportTotal > 0 ? (m_exportDone + p / 100.0 * m_exportBlock) / m_exportTotal * 100 : 100;
            ev().CreateWavFileProgress(int16_t(std::lround(share)), cancel);
        } else {
            ev().GetAudioBufferProgress(int16_t(p), cancel);
        }
    };

    debugLine(QStringLiteral("Copy the data"));
    if (!m_readerCarry.empty()) {
        std::vector<char> carry;
        carry.swap(m_readerCarry);
        deliver(carry.data(), qint64(carry.size()));
        progress();
    }
    int idle = 0;
    while (!cancel && B < qint64(buffer.size()) && (S - C) * bps >= double(align)) {
        const double remainingInFile = (m_reader->AudioLength() - m_reader->CurrentPosition()) * bps;
        double K = std::min(1.0, S - C);
        if (limit)
            K = std::min(K, *limit - readerNow(D));
        if (K * m_sampleRate < 0.5) {
            debugLine(QStringLiteral("Reached the stop marker. Done"), 5);
            break;
        }
        const double Q = (remainingInFile <= align) ? 0.0 : std::min(std::nearbyint(K * bps), remainingInFile);
        if (Q > 0) {
            qint32 n = m_reader->ReadAudioData(m_conversion.data(), float(K));
            if (n == -1 || n < -1) {
                debugLine(QStringLiteral("Read failed. Done"), 5);
                break;
            }
            if (n == 0) {
                debugLine(QStringLiteral("No data read.  Force seek to end of file"));
                m_reader->SeekFraction(1.0f);
                if (++idle > 3)
                    break;
                continue;
            }
            idle = 0;
            n -= qint32(n % align);
            m_readerFrames += n / align;
            if (limit) {   // nothing past the stop marker
                const double over = readerNow(D) - *limit;
                if (over > 0)
                    n -= qint32(std::min<qint64>(n, qint64(std::llround(over * m_sampleRate)) * align));
            }
            if (m_channels == 2 && m_channelMode != 0)
                SetBufferChannelMode(m_conversion.data(), n, m_channelMode - 1);
            deliver(m_conversion.data(), n);
            progress();
        } else {
            debugLine(QStringLiteral("no more data in file.  retrieve left over data"));
            const QByteArray left = m_reader->GetLeftOverBuffer();
            CLogInfo next = *m_readerLog;
            if (loadNextSegment(m_reader, next, m_playFormat) != 0 || !m_reader || !m_reader->AudioOpen()) {
                debugLine(QStringLiteral("No more log. Done"), 5);
                break;
            }
            m_readerLog = next;
            m_readerOffset = 0;
            m_readerFrames = 0;
            if (!left.isEmpty())
                m_reader->SetLeftOverBuffer(left.constData(), qint32(left.size()));
        }
    }
    debugLine(QStringLiteral("Copy done"), 5);
    if (m_reader && m_reader->AudioOpen() && m_readerLog)
        m_readerEndSecs = readerNow(D) - double(m_readerCarry.size()) / bps;
    else
        m_readerEndSecs = -1;
    m_fetching = false;
    if (wasPlaying)
        startPlayBack();
    else if (!m_streamOpen)
        terminatePlayerCompression();
    debugEnd(kGet);
    return cancel ? -99 : B;
}

int32_t CAVClient::Engine::closeGetAudioBuffer()
{
    if (m_reader)
        m_reader->CloseAudioFile();
    m_readerCarry.clear();
    return 0;
}

int32_t CAVClient::Engine::createWavFile(const QString& filename, std::optional<CommonFormat>& oFormat, int16_t processRate)
{
    debugStart(kCreate);
    debugLine(QStringLiteral("Filename = ") + filename);
    debugLine(oFormat ? QStringLiteral("Format = ") + toPlatform(*oFormat).FormatText()
                      : QStringLiteral("Format is Nothing. Using Log Production Quality."));
    debugLine(QStringLiteral("ProcessRate = %1").arg(processRate));
    if (!logOpen()) {
        debugExit(kCreate, QStringLiteral("m_sLogPath = \"\""));
        return -1;
    }
    if (m_startDate == -1 || m_startDate < m_earliestDate) {
        debugExit(kCreate, QStringLiteral("Invalidate Start Date"));
        return -10;
    }
    if (m_startDate == m_earliestDate && m_startTime < m_earliestTime) {
        debugExit(kCreate, QStringLiteral("Invalid Start Time"));
        return -10;
    }
    if (m_endDate > m_latestDate) {
        debugExit(kCreate, QStringLiteral("Invalid End Date"));
        return -11;
    }
    if (m_endDate == m_latestDate && m_endTime > m_latestTime) {
        debugExit(kCreate, QStringLiteral("Invalid End Time"));
        return -11;
    }
    if (m_writingFile) {
        debugExit(kCreate, QStringLiteral("Already writing a file"));
        return -3;
    }
    if (m_fetching) {
        debugExit(kCreate, QStringLiteral("Currently Getting a Buffer"));
        return -4;
    }
    if (!checkLogAvailable(true, 0)) {
        debugExit(kCreate, QStringLiteral("Log is Unavailable"));
        return 99;
    }
    const QFileInfo old(filename);
    if (old.exists() || old.isSymLink()) {
        // Only a file (or a link, which is removed, not followed) is replaced.
        if (old.isDir() && !old.isSymLink()) {
            debugExit(kCreate, QStringLiteral("Unable to delete old temp file"));
            return -8;
        }
        if (!QFile::remove(filename)) {
            debugExit(kCreate, QStringLiteral("Unable to delete old temp file"));
            return -8;
        }
    }
    std::shared_ptr<IAudioFormat> format;
    if (!oFormat) {
        debugLine(QStringLiteral("Copy Log Production format"));
        try {
            const auto periods = m_log->AudioFormat(0);
            const auto production = periods ? periods->Period(0) : nullptr;
            format = production ? production->Copy() : nullptr;
            if (!format || format->FormatType() < 1)
                throw std::runtime_error("no production format");
            oFormat = toPublic(format->CommonFormat());
        } catch (const std::exception&) {
            debugExit(kCreate, QStringLiteral("Unable to copy log production format"));
            return -5;
        }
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
        return -2;
    }
    const bool wasPlaying = m_audioPlaying;
    if (wasPlaying) {
        debugLine(QStringLiteral("Stop Playback"));
        stopWithReason(avcBufferGeneration);
    }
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

    int32_t result = 0;
    bool written = false;
    bool cancelled = false;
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
            return -8;
        }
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
        debugLine(QStringLiteral("Destination File Open - Start Gathering audio"));
        double at = startTime;
        while (end - at > 0.5 / m_sampleRate) {
            m_exportBlock = float(std::min(5.0, end - at));
            const int64_t n = getAudioBuffer(std::span<std::byte>(exportBuffer.data(), size_t(N)), m_startDate, float(at),
                                             m_exportBlock);
            if (n > 0) {
                debugLine(QStringLiteral("Write Audio Buffer to file"));
                if (dest->WriteAudioData(exportBuffer.data(), qint32(n)) < 0) {
                    result = -2;
                    break;
                }
                written = true;
            } else if (n < 0) {
                debugLine(QStringLiteral("GetAudioBuffer failed.  rc = %1").arg(n));
                if (n == -99)
                    cancelled = true;
                else if (n != -12)
                    result = -2;
                break;
            } else {
                break;   // the end of the recording
            }
            if (m_readerEndSecs <= at)
                break;
            at = m_readerEndSecs;   // the next block starts where the reader stands, past any gap
            m_exportDone = float(at - startTime);
        }
        debugLine(QStringLiteral("Finished gathering audio"));
        debugLine(QStringLiteral("Close AudioBuffer"));
        closeGetAudioBuffer();
        debugLine(QStringLiteral("Close File"));
        if (dest->CloseAudioFile() < 0 && written && !cancelled)
            result = -2;
    }
    if (!written || cancelled) {
        debugLine(QStringLiteral("No Data written or op cancelled.  Kill the file"));
        QFile::remove(filename);
    }
    restore();
    if (wasPlaying) {
        debugLine(QStringLiteral("Restart playback"));
        startPlayBack();
    }
    debugEnd(kCreate);
    return result;
}

}  // namespace avclient
