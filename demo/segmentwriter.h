// Writes captured audio into a log folder: one file per output of the log for every segment, named
// and placed as the log names them, cut at the segment boundaries of stored time.
#pragma once

#include "shared/logtypes/iaudiofile.h"
#include "shared/logtypes/iaudiofileeventsink.h"
#include "shared/logtypes/waveformatrecord.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class CLog;

class SegmentWriter {
public:
    // A segment of the log: day serial, hour, segment number within the hour.
    struct Segment {
        qint32 day = 0;
        qint16 hour = 0;
        qint16 number = 0;
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    // The log and its folder must outlive the writer.
    SegmentWriter(const CLog& log, const QString& logFolder);
    ~SegmentWriter();   // closes what is open, as finish() does
    SegmentWriter(const SegmentWriter&) = delete;
    SegmentWriter& operator=(const SegmentWriter&) = delete;

    // memFormat: the PCM given to write(). storedStart: the stored time (date() and time() as
    // DateTimeUtilities::ConvertDate gives them) of the first frame. The first file holds the
    // segment in progress from that moment on.
    bool start(const WaveFormatRecord& memFormat, const QDateTime& storedStart);
    // Appends whole frames; a chunk that crosses a boundary is split between the two segments.
    // False once anything failed (errorText() says what); nothing more is written then.
    bool write(const void* data, qint32 bytes);
    // Closes the files of the current segment. False when a file could not be completed.
    bool finish();

    QString errorText() const { return m_error; }
    bool failed() const { return !m_error.isEmpty(); }
    // The files completed most recently (full paths, at most kRecentFiles), in the order they were
    // opened. Only these are kept: a writer that runs for months must not grow with its history.
    static constexpr qsizetype kRecentFiles = 256;
    QStringList files() const { return m_files; }
    // Every file completed so far.
    qint64 filesCompleted() const { return m_filesCompleted; }
    qint64 framesWritten() const { return m_frame; }
    int segmentsOpened() const { return m_segmentsOpened; }
    // The first and the last segment that received audio (valid once segmentsOpened() > 0).
    Segment firstSegment() const { return m_first; }
    Segment lastSegment() const { return m_current; }

    // The segment that holds a stored time, and the one after a segment (the last segment of an
    // hour runs to the hour's end, whatever the segment length).
    static Segment segmentAt(const CLog& log, qint32 day, qint64 msOfDay);
    static Segment nextSegment(const CLog& log, const Segment& segment);
    // Stored milliseconds from day 0 at which a segment starts.
    static qint64 segmentStartMs(const CLog& log, const Segment& segment);
    // The file of output (0-based) for a segment, relative to the log folder; empty for an output
    // without an audio format in the production period.
    static QString segmentFileName(const CLog& log, const Segment& segment, int output);

private:
    struct OpenFile {
        std::shared_ptr<IAudioFile> file;
        QString path;
    };
    // Keeps the last warning of the audio files: it says why a write failed ("No space left on device").
    struct LastWarning : IAudioFileEventSink {
        void NonFatalError(const CBDErr& oWarning) override;
        QString text;
    };

    bool openSegment(const Segment& segment);
    bool closeSegment();
    bool writeHourInfo(const Segment& segment, const QString& hourFolder);
    qint64 frameAtMs(qint64 storedMs) const;
    bool fail(const QString& text);

    const CLog& m_log;
    QString m_folder;
    WaveFormatRecord m_memFormat;
    qint64 m_startMs = 0;          // stored ms from day 0 of frame 0
    qint64 m_frame = 0;            // frames received so far
    bool m_started = false;
    bool m_open = false;           // the files of m_current are open
    Segment m_current;
    Segment m_first;
    Segment m_next;
    qint64 m_nextBoundary = 0;     // frame at which m_next begins
    std::vector<OpenFile> m_openFiles;
    QStringList m_files;
    qint64 m_filesCompleted = 0;
    LastWarning m_lastWarning;
    QString m_lastHourFolder;
    int m_segmentsOpened = 0;
    QString m_error;
};
