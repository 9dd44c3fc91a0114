// The system marks a log's run writes into one hour's mark file. The event loop numbers them in the
// order it opens them; on the disk they follow the records the file held before (an earlier run's
// of the same hour), which only the log's writer reads, once, before it writes the first of them.
// The loop learns that count from the writer's answers.
#pragma once

#include <QString>

#include <utility>

class HourMarks {
public:
    explicit HourMarks(QString file) : m_file(std::move(file)) {}
    const QString& File() const { return m_file; }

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
    qint32 m_opened = 0;            // the loop's
    qint32 m_earlier = -1;          // the loop's: what the writer told
    qint32 m_earlierOnWriter = -1;  // the writer's
};
