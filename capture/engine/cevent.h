// One recording segment of a log as the event loop plans it: its place in time, the names of its
// files, the count of its hour's system marks, and the commands its log's writer carries out for
// it (prepare, write, close). The writer owns the files (logwriter.h).
#pragma once

#include "platform/widgetry/sdate.h"
#include "shared/logtypes/cloginfo.h"
#include "shared/logtypes/iaudioformat.h"
#include "shared/logtypes/waveformatrecord.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class CLog;
class ConversionQueue;
class HourMarks;
class LogWriter;
struct PrepareOutcome;

class CEvent : public QObject {
    Q_OBJECT
public:
    // writer: the log's, which owns the segment's files; conversions: the queue the conversions of
    // outputs written through a temporary WAV go to (the recorder's), from which a start takes back
    // the conversion of a WAV it continues.
    CEvent(LogWriter& writer, ConversionQueue& conversions, QObject* parent = nullptr);
    ~CEvent() override;

    bool EventActive = false;      // computed and not yet closed
    bool EventReady = false;       // every output file open, as the writer answered
    // The system marks of the segment's hour this run writes (shared by the hour's segments; set by
    // the recorder when the segment becomes the current one).
    std::shared_ptr<HourMarks> Marks;
    SDate sdStart;
    SDate sdPrepare;
    CLogInfo loginf;

    std::shared_ptr<CLog> Log() const { return m_log; }
    void setLog(std::shared_ptr<CLog> log) { m_log = std::move(log); }
    // Another queue for the conversions (the program's, handed to the recorder after it was made).
    void setConversions(ConversionQueue& queue) { m_conversions = &queue; }
    LogWriter& Writer() { return m_writer; }

    qint32 OutputFormatCount() const { return qint32(m_formats.size()); }
    void setOutputFormatCount(qint32 count);
    void SetFormat(qint32 iOutput, std::shared_ptr<IAudioFormat> oFormat);

    // The PCM the recorder hands over (the capture format).
    void setMemFormat(const WaveFormatRecord& format) { m_memFormat = format; }
    WaveFormatRecord memFormat() const { return m_memFormat; }

    // Places the segment at the first boundary strictly after sdStart.
    void GetNextEvent(const SDate& sdStartAfter);
    // Places the segment at the boundary at or before t: the segment that holds t.
    void PlaceAt(const SDate& t);
    // Has the writer open one file per output; EventPrepared when all opened, else a retry 10 s
    // later (Preparing until the writer has answered).
    void PrepareEvent();
    // Has the writer close the files, check their lengths (unless a stop cut the segment short)
    // and write the hour information file and the log's last (and first) position, which the log
    // takes at once.
    void CloseEvent(bool cutShort = false);
    // Has the writer close the files of a segment that never received audio: no length report, no
    // hour file, no last position.
    void CloseFilesOnly();
    // Gives a buffer to the writer for every open output, after what the segment holds. Silence
    // goes first where the segment owes it (the span of buffers an output's disk refused), so
    // that every buffer lands at its place in time. Its first frame lands landingFrames after the
    // segment's boundary (by when it was captured): the segment's first buffer is preceded by
    // silence from the boundary (or the end of an earlier recording kept as its head) up to there.
    void WriteAudioData(const void* pBuffer, qint32 lLength, qint64 landingFrames);
    // Silence the segment's files take after what they hold, before its next buffer or at its
    // close: time the wall clock skipped, or audio its capture did not deliver before its end.
    void OweSilence(qint64 frames);
    // Time the wall clock skipped inside the segment (set forward): owed as silence as OweSilence
    // does, and the run of the files' recorded audio breaks there, which the writer notes.
    void SkipTime(qint64 frames);
    // The segment's boundary in stored time: microseconds since 1970-01-01 00:00.
    qint64 BoundaryUs() const;
    void BufLenSecs(double dSeconds);

    // Whether the segment became the current one since it was computed.
    bool BecameCurrent = false;
    // Whether a buffer of audio has been given to it since it was prepared.
    bool ReceivedAudio() const { return m_receivedAudio; }

    // The segment a start records into from its first buffer on: an earlier recording of it is
    // kept as the head of its files, and where its first buffer's audio begins is told (set before
    // PrepareEvent; cleared by GetNextEvent).
    void setStartsRecording(bool on) { m_startsRecording = on; }
    bool StartsRecording() const { return m_startsRecording; }

    // The file that output n of the segment is written to: its own name until the writer has
    // answered, then the name it chose (after a clash with a file left by an earlier run, the
    // alternative name).
    QString OutputFileName(qint32 iOutput) const;
    // The WAVs the segment's outputs written through one record into (their names only: no file is
    // looked at).
    QStringList IndirectWavNames();
    // The placement's number: the writer's key for its files.
    quint64 Segment() const { return m_segment; }
    // The writer has not answered the preparation yet.
    bool Preparing() const { return m_preparing; }
    // The writer has not answered the preparation or a close of the segment yet.
    bool Busy() const { return m_preparing || m_closing != 0; }

    // The lead in seconds with which a log prepares its segments.
    static float PrepareLead(qint16 logNum);
    // The length tolerance of a format type (registry "CaptureAccuracy" + extension, default "5").
    static float LengthTolerance(qint32 formatType);
    // The report of files of the wrong length in the segment starting `when` (a local date and time).
    static QString WrongLengthText(const QString& when, const QString& fileLines);
    // The segment's start as that report gives it.
    QString StartText() const;
    // The segment's start as the history gives it.
    QString TimeText() const;

signals:
    void GetLogPath(QString& sPath);
    void EventPrepared();
    void GetHaveRunLog(qint16& iHaveRun);
    void SetHaveRunLog(qint16 iHaveRun);

private:
    QString logPath();
    QString ownFileName(const QString& logPath, qint32 iOutput) const;
    // The segment's hour information file.
    QString hourInfoName(const QString& logPath) const;
    // The WAV of output n's latest recording whose conversion is queued (the segment's own or one
    // of its "_n" files'; the highest); empty when none is.
    QString queuedWavOf(const QString& ownName) const;
    void place(qint32 day, qint64 boundary);
    void takePrepared(quint64 segment, const PrepareOutcome& outcome);
    // The hour information file (read and written by the writer) and the log's positions of a full
    // close, taken now.
    std::function<void()> closingRecords(const QString& logPath);

    std::shared_ptr<CLog> m_log;
    LogWriter& m_writer;
    ConversionQueue* m_conversions;
    std::vector<std::shared_ptr<IAudioFormat>> m_formats;
    std::vector<QString> m_fileNames;
    WaveFormatRecord m_memFormat = WaveFormatRecord::pcm(44100, 2, 16);
    double m_bufLenSecs = 1.0;
    bool m_startsRecording = false;
    bool m_receivedAudio = false;
    quint64 m_segment = 0;
    bool m_prepareSent = false;   // the placement's files are the writer's
    bool m_preparing = false;
    int m_opened = 0;             // outputs the writer has open
    bool m_closeSent = false;
    quint64 m_closing = 0;        // a placement whose close the writer has not answered
};
