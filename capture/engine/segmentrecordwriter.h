// Writes what a closed segment leaves beside its audio (the hour information file, the log's last
// and first positions) on a thread of its own, one write after another in the order the segments
// closed. Each of these small files is replaced durably (synced, renamed, the folder synced), and
// behind the syncs of hour-long audio files such a sync can take a second: the event loop must not
// wait for it. The removal of an earlier recording's copy that a continued segment no longer needs
// runs here too: on a file system that discards freed blocks, unlinking an hour of audio can take
// a second as well.
#pragma once

#include <QObject>
#include <QThreadPool>

#include <functional>
#include <mutex>

class SegmentRecordWriter : public QObject {
    Q_OBJECT
public:
    explicit SegmentRecordWriter(QObject* parent = nullptr);
    ~SegmentRecordWriter() override;   // writes what is still waiting first

    // Runs work on the writer's thread after every write given before it. The work must not
    // touch objects the event loop changes: it carries its own copies.
    void Write(std::function<void()> work);
    // Whether a write is still waiting or running.
    bool Pending() const;
    // Blocks until every write given so far is done: for the end of the program only.
    void Finish();
    // Tests: a hook each write passes on the writer's thread before it runs.
    static void setGate(std::function<void()> gate);

signals:
    // On the owner's thread, after the last waiting write is done.
    void AllWritten();

private:
    mutable std::mutex m_mutex;
    int m_pending = 0;
    QThreadPool m_thread;   // last: its thread ends before the rest goes
};
