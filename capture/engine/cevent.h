// One recording segment of a log: its place in time, one audio file per output, and the hour
// information file it updates when it closes.
#pragma once

#include "shared/audiofiles/codecfilesupport.h"

#include "platform/widgetry/sdate.h"
#include "shared/general/cbderr.h"
#include "shared/logtypes/cloginfo.h"
#include "shared/logtypes/iaudiofile.h"
#include "shared/logtypes/iaudiofileeventsink.h"
#include "shared/logtypes/iaudioformat.h"
#include "shared/logtypes/waveformatrecord.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include "capture/engine/directclose.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CLog;
class CHourlyInf;
class ConversionQueue;
class IndirectConversion;
class SegmentRecordWriter;

class CEvent : public QObject, public IAudioFileEventSink {
    Q_OBJECT
public:
    explicit CEvent(QObject* parent = nullptr);
    ~CEvent() override;

    bool EventActive = false;      // computed and not yet closed
    bool EventReady = false;       // every output file open
    qint32 SystemMarkCount = 0;    // record number of the last system mark of the hour (32-bit: no limit at 32767)
    SDate sdStart;
    SDate sdPrepare;
    CLogInfo loginf;

    std::shared_ptr<CLog> Log() const { return m_log; }
    void setLog(std::shared_ptr<CLog> log) { m_log = std::move(log); }
    std::shared_ptr<CHourlyInf> ActionPoints();
    void setActionPoints(std::shared_ptr<CHourlyInf> inf) { m_actionPoints = std::move(inf); }
    // The queue the conversions of outputs written through a temporary WAV go to: the recorder's.
    // A segment handed none converts through one of its own.
    void setConversions(ConversionQueue* queue) { m_conversions = queue; }
    // Where a long segment's close writes the hour information file and the log's positions, off
    // the event loop: the recorder's. Without one they are written at once.
    void setRecordWriter(SegmentRecordWriter* writer) { m_recordWriter = writer; }

    qint32 OutputFormatCount() const { return qint32(m_files.size()); }
    void setOutputFormatCount(qint32 count);
    void SetFormat(qint32 iOutput, std::shared_ptr<IAudioFormat> oFormat);
    std::shared_ptr<IAudioFile> AudioFile(qint32 iOutput) const;

    // The PCM the recorder hands over (the capture format).
    void setMemFormat(const WaveFormatRecord& format) { m_memFormat = format; }
    WaveFormatRecord memFormat() const { return m_memFormat; }

    // Places the segment at the first boundary strictly after sdStart.
    void GetNextEvent(const SDate& sdStartAfter);
    // Places the segment at the boundary at or before t: the segment that holds t.
    void PlaceAt(const SDate& t);
    // Opens one file per output; EventPrepared when all opened, else a retry 10 s later.
    void PrepareEvent();
    // Closes the files, checks their lengths, writes the hour information file and the log's
    // last (and first) position, raises EventClosed.
    void CloseEvent();
    // Closes the files of a segment that never received audio: no length report, no hour file,
    // no last position.
    void CloseFilesOnly();
    // Writes a buffer to every open output (a long segment's through its writers, in order, off the
    // event loop). Silence goes first where the segment owes it: the head of a segment a start
    // records into, or the span of buffers an output's disk refused, so that every buffer lands at
    // its place in time.
    void WriteAudioData(const void* pBuffer, qint32 lLength);
    void BufLenSecs(double dSeconds);

    // Whether the segment became the current one since it was computed.
    bool BecameCurrent = false;
    // Whether a buffer of audio has been written to it since it was prepared.
    bool ReceivedAudio() const { return m_receivedAudio; }

    // The segment a start records into from its first buffer on: an earlier recording of it is
    // kept as the head of its files, which are padded with silence up to where the first buffer's
    // audio begins (set before PrepareEvent; cleared by GetNextEvent).
    void setStartsRecording(bool on) { m_startsRecording = on; }
    bool StartsRecording() const { return m_startsRecording; }
    // Once, after the first buffer of a start: what the segment's files begin with.
    QString TakeStartNote();

    // The file that output n of the segment is written to (after a clash with a file left by an
    // earlier run, the alternative name chosen).
    QString OutputFileName(qint32 iOutput) const;

    // The lead in seconds with which a log prepares its segments.
    static float PrepareLead(qint16 logNum);
    // The length tolerance of a format type (registry "CaptureAccuracy" + extension, default "5").
    static float LengthTolerance(qint32 formatType);
    // The report of files of the wrong length in the segment starting `when` (a local date and time).
    static QString WrongLengthText(const QString& when, const QString& fileLines);
    // The segment's start as that report gives it.
    QString StartText() const;

    void NonFatalError(const CBDErr& oWarning) override;

    // Whether a worker still prepares or writes one of the segment's outputs, or an output's close
    // waits for one. Such a segment is neither reused nor deleted on the event loop.
    bool Busy() const;
    // Whether workers still open outputs of a start's segment.
    bool Preparing() const { return m_preparing > 0; }
    // Lets every worker finish and takes its outputs back, closing those whose close waited:
    // blocks, so only for the end of the recorder.
    void FinishWork();
    // Tests: called by every worker before it touches its output (e.g. to hold it while the test
    // checks that the event loop turns); none by default.
    static void setWorkerGate(std::function<void()> gate);

signals:
    void GetLogPath(QString& sPath);
    void EventPrepared();
    void GetHaveRunLog(qint16& iHaveRun);
    void SetHaveRunLog(qint16 iHaveRun);
    void EventClosed();
    void NonFatalErrorRaised(CBDErr& oErr);
    // An output written through a temporary WAV is being converted after the close: its length is
    // checked against the tolerance when the conversion has ended.
    void ConversionQueued(std::shared_ptr<IndirectConversion> conversion, float tolerance);
    // An output written straight to its file did not close as recorded: what the error list and
    // the action log are told.
    void OutputCloseFailed(qint32 number, const QString& description, const QString& historyLine);
    // A worker has handed an output back (the segment may no longer be busy).
    void WorkDone();

private:
    // What the segment keeps for each output beside its file.
    struct OutputState {
        QString held;           // the earlier recording kept as the head, held while this one is written
        QString heldFrom;       // its own name, which it takes back when nothing new comes
        qint64 headBytes = 0;   // memory-format bytes of it copied in
        qint64 owedBytes = 0;   // silence to write before the next buffer
        qint64 lostBytes = 0;   // buffers the disk refused since it last took one
        bool refused = false;
        bool padPending = false;   // a start's segment: silence up to its first buffer still to come
        // Off the event loop (all under m_workMutex): while busy, only the worker touches the file;
        // the buffers that come meanwhile wait in order and the worker writes them.
        bool busy = false;
        bool preparing = false;         // the worker opens the file (continuing an earlier recording)
        bool prepareReported = false;   // its outcome is still to be taken back on the loop
        qint32 openResult = 0;
        QString openError;              // what an exception said while it opened the file
        std::deque<QByteArray> queued;
        qint64 firstLanding = -1;       // where the first queued buffer of a start lands
        QString planned;                // the "_n" name if the earlier recording must stay aside
        bool closeWanted = false;       // closed when the worker hands it back
        bool closing = false;           // the worker closes the file (a long segment's)
        bool closed = false;            // it has: the rest of its close is the loop's
        std::optional<FailedClose> closeFailed;
        // An output written through a WAV closed by the worker: the conversion the loop queues.
        std::optional<CodecFileSupport::ConversionOrder> conversionOrder;
    };
    enum class CloseKind { None, Full, FilesOnly };

    QString logPath();
    QString plannedFileName(const QString& logPath, qint32 iOutput) const;
    QString ownFileName(const QString& logPath, qint32 iOutput) const;
    void place(qint32 day, qint64 boundary);
    void raiseError(CBDErr err);
    // What a start's segment finds under an output's own name.
    enum class Earlier {
        None,        // nothing with audio: the output is opened afresh under its name
        Continued,   // opened (result in *result), its audio copied in as the head
        Aside,       // a file that cannot be read or continued: kept, the output takes a "_n" name
    };
    Earlier continueEarlier(qint32 n, const QString& name, qint32* result);
    // Opens output n under name with the audio of earlier (read as formatType) as its head.
    Earlier copyEarlier(qint32 n, const QString& name, const QString& earlier, qint32 formatType, qint32* result);
    // The held earlier recording goes once newRecording (a regular file) holds it; with none it
    // takes its own name back.
    void settleHeld(qint32 n, const QString& newRecording);
    void removeOffTheLoop(const QString& path);
    qint64 landingBytes(qint32 bufferBytes) const;
    void padHead(OutputState& state, qint64 startBytes);
    bool writeOwed(IAudioFile* file, OutputState& state, const char* zeroData);
    // Opens output n of a start's segment (continuing an earlier recording under its own name);
    // 0 or the audio class's failure.
    qint32 openStartOutput(qint32 n, const QString& own, const QString& planned);
    // One buffer into output n, owed silence first; a refusal is noted.
    void writeBuffer(qint32 n, const void* pBuffer, qint32 lLength, const char* zeroData);
    // Hands output n to a worker, below the loop's priority: its preparation (if preparing), its
    // close or long silence, and the buffers queued for it.
    void startWorker(qint32 n);
    // Hands a long segment's output n to a writer: the buffers queued for it.
    void startWriter(qint32 n);
    void work(qint32 n);
    // On the loop: a worker's outcome for output n, and the close that waited for it.
    void takeBack(qint32 n);
    void closeOutput(qint32 n, QString& shortFiles);
    // A long segment's output written straight to its file is closed by a worker; true if handed over.
    bool closeOffTheLoop(qint32 n);
    // The rest of a close once the file is closed: its report, its held recording, its measure.
    void afterClose(qint32 n, const std::optional<FailedClose>& failed, QString& shortFiles);
    void closeOutputOnly(qint32 n);
    // Whether output n's close waits for its worker (counted in m_closesWaiting).
    bool deferClose(qint32 n);
    void finishClose();
    void preparationFailed();
    bool outputBusy(qint32 n) const;
    void noteRefused(qint32 n, qint32 bytes);
    qint32 memBlockAlign() const { return std::max<qint32>(1, m_memFormat.nBlockAlign); }
    ConversionQueue& conversions();

    std::shared_ptr<CLog> m_log;
    ConversionQueue* m_conversions = nullptr;
    SegmentRecordWriter* m_recordWriter = nullptr;
    std::unique_ptr<ConversionQueue> m_ownConversions;
    std::shared_ptr<CHourlyInf> m_actionPoints;
    std::vector<std::shared_ptr<IAudioFile>> m_files;
    std::vector<std::shared_ptr<IAudioFormat>> m_formats;
    std::vector<QString> m_fileNames;
    std::vector<OutputState> m_states;
    WaveFormatRecord m_memFormat = WaveFormatRecord::pcm(44100, 2, 16);
    double m_bufLenSecs = 1.0;
    qint32 m_silenceBytes = 1;   // the most silence written at a time (one buffer's worth)
    QString m_lastWarning;       // the last warning an audio file sent (under m_workMutex)
    bool m_startsRecording = false;
    bool m_startNoted = false;
    bool m_receivedAudio = false;
    QString m_startNote;
    mutable std::mutex m_workMutex;
    int m_preparing = 0;              // outputs of a start's segment a worker still opens
    bool m_preparationFailed = false;
    CloseKind m_closeKind = CloseKind::None;
    int m_closesWaiting = 0;
    int m_lengthChecking = 0;         // closed files a worker still measures (under m_workMutex)
    QString m_shortFiles;             // files of the wrong length of a close that waits
    QString m_closePath;
    std::vector<std::pair<QString, float>> m_lengthChecks;   // files of a long segment, measured by a worker
    QThreadPool m_workers;            // last: their threads end before the rest goes
    QThreadPool m_writers;
};
