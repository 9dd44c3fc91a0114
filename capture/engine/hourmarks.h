// The system marks a log's run writes into one hour's mark file. The event loop numbers them in the
// order it opens them; on the disk they follow the records the file held before (an earlier run's
// of the same hour), which only the log's writer reads, once, before it writes the first of them.
// The loop learns that count from the writer's answers. A mark's times are seconds from the start of
// its hour, kept within the hour.
#pragma once

#include <QString>

#include <utility>

class HourMarks {
public:
    static constexpr qint64 kHourMs = 3600000;

    // startMs: the hour's start in stored time (ms of the epoch).
    HourMarks(QString file, qint64 startMs) : m_file(std::move(file)), m_startMs(startMs) {}
    const QString& File() const { return m_file; }
    qint64 StartMs() const { return m_startMs; }
    // A moment (stored ms) in seconds from the start of the hour, kept within the hour.
    float Offset(qint64 storedMs) const;

    // A wall clock reading (ms of the epoch) in stored time (the zone's standard time all year).
    static qint64 StoredMs(qint64 utcMs);
    // Now in stored time, in ms of the epoch, by the clock.
    static qint64 StoredNowMs();
    // The start (stored ms) of the hour that holds a moment (stored ms).
    static qint64 HourStartMs(qint64 storedMs);

    // The event loop: the next mark of the hour, as the n-th this run opens (from 1).
    qint32 Open() { return ++m_opened; }
    // The event loop: the record number of the n-th mark, once the writer has told what the file
    // held before; 0 until then.
    qint32 Record(qint32 nth) const { return nth > 0 && m_earlier >= 0 ? m_earlier + nth : 0; }
    void setEarlier(qint32 records) { m_earlier = records; }

    // The writer's thread: the record number of the n-th mark; the file's records are counted at the
    // first call, before any mark of this run is written.
    qint32 RecordOnWriter(qint32 nth);
    // The writer's thread: what the file held before (after RecordOnWriter).
    qint32 EarlierOnWriter() const { return m_earlierOnWriter; }

private:
    const QString m_file;
    const qint64 m_startMs;
    qint32 m_opened = 0;            // the loop's
    qint32 m_earlier = -1;          // the loop's: what the writer told
    qint32 m_earlierOnWriter = -1;  // the writer's
};
