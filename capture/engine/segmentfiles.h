// One segment's output files on its log's writer thread, from their opening to their close: the
// segment's latest recording continued or copied in as the head (and held meanwhile), the silence
// up to where its first buffer lands, every buffer with the silence owed before it, the notes of
// where a file's recorded audio lies (in the hour information file, before the audio they tell
// of), the close, its length check and what a failed close tells. Only the writer's thread touches
// it; what the event loop planned comes in one immutable plan.
#pragma once

#include "capture/engine/directclose.h"
#include "shared/audiofiles/codecfilesupport.h"
#include "shared/general/cbderr.h"
#include "shared/logtypes/iaudiofile.h"
#include "shared/logtypes/iaudiofileeventsink.h"
#include "shared/logmodel/recordedruns.h"
#include "shared/logtypes/waveformatrecord.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

// What the writer needs of one output, copied when the segment is planned.
struct OutputPlan {
    std::shared_ptr<IAudioFile> file;   // a fresh copy of the output's format: the writer's alone
    qint32 formatType = 0;
    QString ownName;                     // <hour folder>/<segment's base name><letter>.<extension>
    float tolerance = 5;                 // of its length check, in seconds
    // A start's output written through a WAV whose conversion was queued: that WAV (the segment's
    // own or one of its "_n" files') and the answer of its withdrawal (true: taken back before it
    // made its target).
    QString withdrawnWav;
    std::shared_future<bool> withdrawal;
};

// What the writer needs of a segment, copied on the event loop when it is (again) prepared.
struct SegmentPlan {
    quint64 segment = 0;   // the placement's number
    QString hourFolder;
    std::vector<OutputPlan> outputs;
    WaveFormatRecord memFormat;
    double bufLenSecs = 1.0;
    qint32 silenceBytes = 1;        // the most silence written at a time
    qint64 segmentSeconds = 60;
    bool startsRecording = false;   // a start records into it from its first buffer on
    double segmentStartSeconds = 0;   // its boundary in the day, in stored time (for the start's note)
    qint32 daySerial = 0;
    QString hourInfoFile;   // where the notes of where its files' recorded audio lies go
};

struct PrepareOutcome {
    bool ready = false;       // every output is open
    int opened = 0;           // outputs open
    std::vector<QString> names;   // the file each output is written to
};

enum class CloseKind {
    Full,        // a segment that received audio: its files closed and measured
    FilesOnly,   // one that did not: its files closed, an earlier recording given back its name
};

// An output written through a WAV whose conversion is to be queued.
struct ConversionToQueue {
    CodecFileSupport::ConversionOrder order;
    float tolerance = 0;
};

struct CloseOutcome {
    std::vector<FailedClose> failures;
    QString shortFiles;   // files of the wrong length, one a line
    std::vector<ConversionToQueue> conversions;
    std::vector<QString> names;
};

class ContinuableAudioFile;
class DeferredAudioWrites;

class SegmentFiles : public IAudioFileEventSink {
public:
    // How the segment tells the event loop, from the writer's thread: a warning of one of its
    // files, and once, where its start's recording began.
    struct Reports {
        std::function<void(const CBDErr&)> warning;
        std::function<void(const QString&)> began;
    };
    explicit SegmentFiles(Reports reports);
    ~SegmentFiles() override;
    SegmentFiles(const SegmentFiles&) = delete;
    SegmentFiles& operator=(const SegmentFiles&) = delete;

    // Opens every output (a start's segment keeps those an earlier attempt opened).
    PrepareOutcome Prepare(const SegmentPlan& plan);
    // One buffer into every open output, owed silence first. landing: where the buffer lands
    // (memory-format bytes from the boundary, by when it was captured), -1: after what the segment
    // holds. An output's first buffer is preceded by silence up to its landing.
    void Write(const char* data, qint32 bytes, qint64 landing);
    // Silence every output owes before its next buffer (audio that could not be queued); before
    // an output's first buffer, that buffer's landing counts it.
    void OweSilence(qint64 bytes);
    // Time the wall clock skipped inside the segment: silence in every output that has begun, as
    // OweSilence, and a break in its recorded audio, noted before the audio after it.
    void SkipTime(qint64 bytes);
    CloseOutcome Close(CloseKind kind);
    // The held earlier recordings the close no longer needs: removed by the writer.
    QStringList TakeRemovals() { return std::exchange(m_removals, {}); }

    void NonFatalError(const CBDErr& oWarning) override;

    // The file of the segment's latest recording of the output whose own file is own: the highest
    // "_n" file (or own itself) that holds audio or whose WAV waits for its conversion; own when
    // none does.
    static QString latestRecording(const QString& own);
    // The name a new recording of the output takes: own when neither it nor any "_n" file holds
    // audio, else the "_n" name after the latest one (a later recording has the higher number).
    static QString plannedName(const QString& own);

private:
    struct Output {
        std::shared_ptr<IAudioFile> file;
        qint32 formatType = 0;
        float tolerance = 5;
        QString name;             // the file it is written to
        QString held;             // the earlier recording kept as the head, held while this one is written
        QString heldFrom;         // its own name, which it takes back when nothing new comes
        qint64 headBytes = 0;     // memory-format bytes of it kept
        qint64 owedBytes = 0;     // silence to write before the next buffer
        qint64 lostBytes = 0;     // buffers the disk refused since it last took one
        bool refused = false;
        bool padPending = false;  // silence up to where its first buffer lands still to come
        qint64 owedBeforeFirst = 0;   // silence owed before its first buffer came
        qint64 writtenBytes = 0;  // audio and silence written after the head
        // Where its recorded audio lies in the segment once its first buffer came (empty before, and
        // for an earlier build's "_n" file without a note); noted in the hour information file
        // unless it is the whole file from the start.
        QList<RecordedRun> runs;
        DeferredAudioWrites* deferred = nullptr;   // the file's, when its writes wait for the pass's end
        bool plainPcm = false;    // a PCM WAV: its buffer goes to the system after every other output's
    };
    enum class Earlier {
        None,        // nothing with audio: the output is opened afresh under its name
        Continued,   // opened (result in *result), its audio kept as the head
        Aside,       // a file that cannot be read or continued: kept, the output takes a "_n" name
    };

    void prepareOutput(size_t n, const OutputPlan& plan, bool* ready);
    Earlier continueEarlier(Output& out, const OutputPlan& plan, qint32* result);
    // Whether the earlier recording under the output's name was taken on in place (opened, or
    // failing: *result); false when its class cannot go on writing it.
    bool continueInPlace(Output& out, ContinuableAudioFile& continuable, qint32* result);
    Earlier copyEarlier(Output& out, const QString& earlier, qint32 formatType, qint32* result);
    // The output's writes wait until every output has encoded the buffer (Write).
    void deferWrites(Output& out);
    void padHead(Output& out, qint64 landing);
    // The runs of the file's recorded audio once its first buffer lands at startBytes.
    void placeFirstRun(Output& out, qint64 startBytes);
    void noteRuns(const Output& out);
    double secondsOf(qint64 bytes) const { return double(bytes) / std::max<quint32>(1, m_memFormat.nAvgBytesPerSec); }
    bool writeOwed(Output& out);
    void writeBuffer(Output& out, const char* data, qint32 bytes);
    void noteRefused(Output& out, qint32 bytes, const QString& reason);
    void closeFull(Output& out, CloseOutcome& outcome);
    void closeFilesOnly(Output& out, CloseOutcome& outcome);
    // Closes the output's file without a conversion on this thread: an output written through a
    // WAV closes its WAV and gives the conversion it needs (none when it holds no audio).
    std::optional<CodecFileSupport::ConversionOrder> closeUnconverted(Output& out);
    // The held earlier recording goes once newRecording (a regular file) holds it; with none it
    // takes its own name back.
    void settleHeld(Output& out, const QString& newRecording);
    void warn(qint32 number, const QString& description);
    qint32 memAlign() const { return std::max<qint32>(1, m_memFormat.nBlockAlign); }

    Reports m_reports;
    std::vector<Output> m_outputs;
    WaveFormatRecord m_memFormat;
    double m_bufLenSecs = 1.0;
    qint32 m_silenceBytes = 1;
    qint64 m_segmentSeconds = 60;
    bool m_startsRecording = false;
    double m_segmentStartSeconds = 0;
    qint32 m_daySerial = 0;
    QString m_hourInfoFile;
    bool m_startNoted = false;
    bool m_tookAudio = false;
    QByteArray m_zeros;         // made when an output owes silence, as large as the plan says
    QString m_lastWarning;      // the last warning a file sent: the reason of a refusal
    QStringList m_removals;
};
