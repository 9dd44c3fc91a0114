// The working part of a client: the state of one open log, its position, playback, export and
// marks. The public CAVClient forwards to it; the members live in several source files by topic
// (open/range, seek, playback, export, marks).
#pragma once

#include "avclient/cavclient.h"
#include "clientlib/src/feedqueue.h"
#include "clientlib/src/marklistimpl.h"
#include "clientlib/src/segmentreader.h"

#include "platform/clock/clock.h"
#include "platform/widgetry/sdate.h"
#include "shared/general/bdgeneral.h"
#include "shared/logtypes/cloginfo.h"
#include "shared/logtypes/iaudiofileeventsink.h"
#include "shared/logtypes/waveformatrecord.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

class CLog;
class GWavePlay;
class IAudioFile;
class IAudioFormat;

namespace avclient {

class CAVClient::Engine : public QObject, public IMarkListEvents {
    Q_OBJECT
public:
    Engine(CAVClient& owner, bool installCrashHandler);
    ~Engine() override;

    // ----- frame, open, range (clientengine.cpp)
    void setEventSink(IAVClientEvents* sink) { m_events = sink; }
    IAVClientEvents& ev() { return m_events ? *m_events : m_noEvents; }
    bool logOpen() const { return !m_logPath.isEmpty(); }
    QString logPath() const { return m_logPath; }
    void setArvoPath(const QString& path);
    int32_t closeArvo();
    int32_t updateLogRange(bool forceEvents);
    bool checkLogAvailable(bool checkRange, int eventMode);
    void setCurrentOutput(int32_t output);
    int32_t currentOutput() const { return m_output; }
    CLog* log() const { return m_log.get(); }
    // The production format of output index (0-based); nullptr when there is none.
    std::shared_ptr<IAudioFormat> productionFormat(int index) const;
    int32_t outputFormatCount() const;
    std::string outputFormatName(int32_t outputNum) const;
    std::optional<CommonFormat> outputFormat(int32_t outputNum, int32_t period) const;
    std::string currentAudioFormatDesc(bool shortDesc) const;
    bool audioAvailable() const;
    qint16 segmentLength() const;   // the log's segment length, never 0
    // Where the recorded audio of a stored segment ends, in seconds of the segment (every file of
    // it, for the current output); -1 when it has none or none can be read here.
    double segmentAudioEnd(const ::SDate& stored);
    // The recorded range as the log's files hold it, in local time: the first segment's start, the
    // last second holding audio and the moment after the last frame (days -1 when none).
    struct RecordedRange {
        int32_t earliestDate = -1;
        float earliestTime = -1;
        int32_t latestDate = -1;
        float latestTime = -1;
        int32_t endDate = -1;
        float endTime = -1;
    };
    RecordedRange findRecordedRange();
    // The stored start of the first (direction +1) or the last (-1) segment that has an audio file
    // of the current output, where it lies before (+1) or after (-1) bound; nothing otherwise.
    std::optional<::SDate> segmentOnDisk(int direction, std::optional<::SDate> bound) const;

    // ----- position and seeking (clientseek.cpp)
    [[nodiscard]] int32_t seekToPosition(int32_t date, float time, bool forceReopen);
    int32_t seekRelative(float change);
    int32_t setStart(int32_t date, float time);
    int32_t setEnd(int32_t date, float time);
    // Moves to the nearest earlier (direction -1) or later (+1) day with audio in the hours
    // examined, keeping the time of day where that day has audio in the position's hour.
    bool seekToAnotherDay(int direction);
    // The days after from up to limit (direction +1), or before it down to limit (-1), that a day
    // folder of the log may hold audio of, nearest first.
    std::vector<int32_t> daysToSearch(int32_t from, int32_t limit, int direction) const;
    void setDSTFallback(int32_t value);
    void setPositionDate(int32_t date);
    void setPositionTime(float time);
    // The stored moment of a local one under the fallback choice (Day -1: the local time does not exist).
    ::SDate toStored(int32_t day, double seconds) const;
    // The hour information file of the stored hour that holds a moment.
    QString hourInfoPath(const ::SDate& stored) const;
    // The audio files of the stored segment that holds a moment, for the current output: its own
    // file and its "_n" files with the runs noted for them (none when there is none).
    std::vector<SegmentFile> segmentFiles(const ::SDate& stored) const;
    // Opens a segment's file for reading (nothing when it cannot be read).
    SegmentReader::Opener fileOpener();
    // Those files opened for reading in mem, for the local segment given; nothing when none opens.
    std::shared_ptr<SegmentReader> openSegment(const ::SDate& stored, const CLogInfo& segment, const WaveFormatRecord& mem);
    qint16 segmentsInHour(const QString& infPath) const;
    // Seconds from a segment's start to the next one's: the most audio its file holds for it.
    double segmentSpan(const CLogInfo& segment) const;

    // ----- playback (clientplay.cpp)
    void setGlidewavePlay(std::shared_ptr<PlayControl> control);
    GWavePlay* player() const;
    [[nodiscard]] int32_t startPlayBack();
    [[nodiscard]] int32_t pausePlayback();
    [[nodiscard]] int32_t stopWithReason(avcStopReason reason);
    void fillBuffers(int count);
    // Where the search for a segment file begins: after the position given, or at it.
    enum class SearchFrom { Next, Here };
    // Opens the first segment found from position on that has files (moved to that segment); 0
    // when one opened. The search looks no further than one o'clock of the day after the one it
    // starts from, or than until where that is later.
    [[nodiscard]] int32_t loadNextSegment(std::shared_ptr<SegmentReader>& reader, CLogInfo& position,
                                          const WaveFormatRecord& format, SearchFrom from = SearchFrom::Next,
                                          std::optional<::SDate> until = std::nullopt);
    void advanceSegment(CLogInfo& position) const;
    void startNextSegment(bool checkFormat);
    bool initialisePlayerCompression();
    void terminatePlayerCompression();
    void setSampleRate(int32_t rate);
    void setNumberChannels(int16_t channels);
    void setChannelMode(int16_t mode);
    void setPlaybackWaveDevice(int32_t device);
    void setPlaybackVolume(int16_t volume);
    int16_t playbackVolume() const;
    void setPlaybackBufferLengthMS(int32_t ms);
    int32_t playbackBufferLengthMS() const;
    std::shared_ptr<IAudioFile> openAudioObject(const QString& path, const WaveFormatRecord& memFormat, int32_t& result);

    // ----- export (clientexport.cpp)
    [[nodiscard]] int64_t getAudioBuffer(std::span<std::byte> buffer, int32_t startDate, float startTime,
                                         float numberSeconds);
    int32_t closeGetAudioBuffer();
    [[nodiscard]] int32_t createWavFile(const QString& filename, std::optional<CommonFormat>& format,
                                        int16_t processRate, bool replaceExisting);

    // ----- marks (clientmarks.cpp)
    void setMarksLoaded(bool loaded);
    void loadMarks();
    void loadDayMarks();
    void readDayMarks(int kind, bool update);
    void updateMarks();
    void setAutoLoadMarks(bool on);
    void setAutoUpdateMarks(bool on);
    void AddMark(int32_t lPosition, const std::shared_ptr<CMark>& oMark) override;
    void RemoveMark(const std::shared_ptr<CMark>& oMark) override;
    void ClearMarks() override;

    // ----- utilities (clientutilities.cpp)
    void getActionDates(SDate& archive, SDate& standard, SDate& deletePoint);

    // State (names follow what they mean to a host).
    CAVClient& m_owner;
    IAVClientEvents* m_events = nullptr;
    IAVClientEvents m_noEvents;
    bool m_crashHandler = false;

    int32_t m_posDate = 0;
    float m_posTime = 0;
    int32_t m_startDate = -1;
    float m_startTime = -1;
    int32_t m_endDate = -1;
    float m_endTime = -1;
    int32_t m_earliestDate = -1;
    float m_earliestTime = -1;
    int32_t m_latestDate = -1;
    float m_latestTime = -1;
    // Where the recorded audio ends: just after its last frame (local; the time never earlier than
    // that frame's end). A stop marker may lie there, past the latest position's whole second.
    int32_t m_recordedEndDate = -1;
    float m_recordedEndTime = -1;
    QString m_logPath;
    int32_t m_waveDevice = 0;
    int32_t m_sampleRate = 44100;
    int16_t m_channels = 2;
    int16_t m_channelMode = 0;
    std::unique_ptr<CLog> m_log;
    IAudioFileEventSink m_fileSink;
    int32_t m_output = 1;
    bool m_autoLoadMarks = false;
    bool m_marksLoaded = false;
    WaveFormatRecord m_playFormat;
    std::vector<char> m_conversion;      // one read of up to a second (and spare)
    bool m_conversionReady = false;
    qint32 m_transferSize = 0;
    std::shared_ptr<SegmentReader> m_current;
    CLogInfo m_currentLog;
    double m_blockStart = 0;             // seconds of m_current's segment where the last block read began
    std::shared_ptr<SegmentReader> m_next;
    std::optional<CLogInfo> m_nextLog;
    int32_t m_dstFallback = 0;
    bool m_audioPlaying = false;
    bool m_seeking = false;
    bool m_writingFile = false;
    bool m_streamOpen = false;
    bool m_priming = false;
    bool m_fetching = false;
    bool m_restartAfterSeek = true;
    bool m_logsAvailable = false;
    qint64 m_pieceCount = 0;             // pieces queued since the stream started
    FeedQueue m_feed;                    // read audio not yet queued
    std::optional<avcStopReason> m_draining;   // the end was reached: stop once the device is empty

    // Export reader.
    std::shared_ptr<SegmentReader> m_reader;
    std::optional<CLogInfo> m_readerLog;
    int32_t m_lastReqDate = 0;
    double m_readerEndSecs = -1;         // local seconds of the request day where the reader stands
    qint64 m_readerOwed = 0;             // frames of silence (a gap) before the reader's position
    bool m_readerFillsToLimit = false;   // the recording goes on after the stop marker: silence up to it
    qint64 m_readerPastEnd = 0;          // frames of that silence given
    bool m_fetchedRecorded = false;      // an export's fetches gave recorded audio, not only silence
    int32_t m_exportLimitDay = 0;
    int32_t m_readerFallback = 0;        // the choices the reader's files were found with
    int32_t m_readerOutput = 1;
    std::vector<char> m_readerCarry;     // read beyond the last caller's span, handed out next
    float m_exportDone = 0, m_exportTotal = 0, m_exportBlock = 0;
    std::optional<double> m_exportLimitSecs;   // export: read no further than this (seconds of the request day)
    // Export: the stretches of the range without recorded audio (seconds of the start day), given
    // as silence.
    std::vector<std::pair<double, double>> m_exportGaps;

    // The files of the segment the range last measured, as they were then.
    struct MeasuredSegment {
        QString signature;     // paths, sizes, times and the notes of its files
        double seconds = -1;   // where its audio ends; -1 when none opened
    };
    MeasuredSegment m_lastSegment;

    // Segment count cache of the seek.
    QString m_cacheFolder;
    qint16 m_cacheHour = -1;
    qint16 m_cacheCount = 60;
    bool m_cacheValid = false;

    std::shared_ptr<PlayControl> m_playControl;
    std::unique_ptr<CMarkList> m_marks;
    platform::ClockTimer m_tmrUpdateLogs;
    platform::ClockTimer m_tmrUpdateMarks;
    platform::ClockTimer m_tmrPreLoad;

private:
    // What one fetch has copied so far.
    struct FetchTally {
        int64_t bytes = 0;
        double seconds = 0;
        int percent = 0;
        bool cancel = false;
    };
    // How the gathering of an export ended.
    struct ExportOutcome {
        int32_t result = avcOK;
        bool written = false;
        bool cancelled = false;
        double endedAt = 0;        // seconds of the start day where the gathering stopped
        bool endedEarly = false;   // the recorded audio ended before the stop marker
    };

    // The steps of a fetch: its refusals (the code, with its exit line), whether the reader stands
    // where the span begins, opening the reader at the span's start, and copying the span.
    [[nodiscard]] std::optional<int64_t> refuseFetch(std::span<std::byte> buffer, int32_t D, float T, float NS);
    bool readerContinues(int32_t D, float T) const;
    [[nodiscard]] bool openReaderAt(int32_t D, float T, bool& wasPlaying);
    // Seconds of the request day where the reader stands (before the silence it owes).
    double readerSeconds(int32_t day) const;
    // Seconds of the request day where the reader's segment begins.
    double readerSegmentStart(int32_t day) const;
    void readSpan(std::span<std::byte> buffer, int32_t D, double S, double bps, FetchTally& tally);
    // Moves the reader on to the next recorded audio after its segment's: the stretch between owed
    // as silence. False at the end of the recording.
    bool readerOnToNextAudio(int32_t D);
    void noteGap(int32_t D, double from, double to);
    qint64 deliverFetched(std::span<std::byte> buffer, const char* from, qint64 n, double bps, FetchTally& tally);
    void reportFetchProgress(double S, FetchTally& tally);

    // The steps of an export: its refusals, the destination's name made free (or refused), the
    // destination file object for the format asked for, and the gathering of the range into it.
    [[nodiscard]] std::optional<int32_t> refuseExport();
    [[nodiscard]] std::optional<int32_t> clearDestination(const QString& filename, bool replaceExisting);
    std::shared_ptr<IAudioFile> exportDestination(std::optional<CommonFormat>& oFormat, int32_t& refusal);
    ExportOutcome gatherRange(IAudioFile& dest);

    void onBufferAvailable(qint32 number, qintptr address, qint32 length);
    void onPreLoad();
    bool readBlock();
    // Reads up to a second of the current segment's recorded audio (gaps passed over); bytes read,
    // 0 at its end, negative on a failure (-1 without a segment).
    qint32 readCurrentSegment();
    // Seconds into m_current's segment up to where it has been read.
    double currentFileSeconds() const { return m_current ? m_current->position() : 0.0; }
    void finishDrain();
};

// The library-wide WMA profile file is the installed one (as in the capture program) until a host
// sets another: applied once, before the first client is made or the switch is first read or set.
void useInstalledWmaProfilesByDefault();

// Seconds a playback format plays per byte count.
inline double secondsOf(qint64 bytes, const WaveFormatRecord& f)
{
    return f.nAvgBytesPerSec ? double(bytes) / double(f.nAvgBytesPerSec) : 0.0;
}

// Debug lines of the library (level 5 procedure lines, -1 detail, 10 per-buffer).
void debugLine(const QString& text, int level = dlDetail, int nesting = 0);
inline void debugStart(const QString& text) { debugLine(QStringLiteral("Start ") + text, dlProcedure, 1); }
inline void debugEnd(const QString& text) { debugLine(QStringLiteral("End ") + text, dlProcedure, 2); }
inline void debugExit(const QString& member, const QString& reason)
{
    debugLine(QStringLiteral("Exit ") + member + QStringLiteral(" (") + reason + QLatin1Char(')'), dlProcedure, 2);
}

QString toQ(const std::string& text);
std::string toStd(const QString& text);

}  // namespace avclient
