// The one writer of a log: a thread of its own that owns every output file of the log's segments
// from open to close, and does the log's other file work in the same order (a start's recovery, the
// hour information file and the positions a close writes, the system marks, the lines of the log's
// action log). The event loop plans (times, names, marks, the history) and gives it commands, each
// with an immutable copy of what it needs; the writer answers with signals on the event loop. So
// nothing the disk or an encoder holds up holds the loop: a log whose disk stalls costs only that
// log's audio.
//
// The audio waiting for the writer is bounded: kQueueSeconds of the log's record format, in a block
// allocated when the log starts. A buffer that finds no room is not queued: the writer is that far
// behind (a disk that stalls), and the buffer is owed as silence at its place, written before the
// next buffer the segment takes (or at its close). Behind and CaughtUp tell it. The lines of the
// log's own records (Record) are bounded too: what finds no room is counted and RecordsDropped says
// how many once there is room again.
//
// The writer's thread belongs to the program (ProgramThreads), not to the object: destroying the
// object never waits for a disk. The thread carries out every command given before, closes what it
// still holds and ends on its own; the program's end drains such threads, bounded, before its
// static objects go (ProgramThreads::Drain names a writer that did not finish in time by setName).
#pragma once

#include "capture/engine/segmentfiles.h"
#include "capture/engine/testgate.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>

class LogWriter : public QObject {
    Q_OBJECT
public:
    // The most audio that waits for the writer, in seconds of the record format.
    static constexpr double kQueueSeconds = 60.0;

    enum class WhenFull {
        FollowTheClock,   // Wait on the simulated clock, else OweSilence
        OweSilence,       // a buffer that finds no room is owed as silence (the audio comes in real time)
        Wait,             // the intake waits for room, at most kWaitForRoomMs (the simulated clock: the
                          // audio comes as fast as the clock is moved, not as a card gives it)
    };
    static constexpr int kWaitForRoomMs = 30000;
    // The most lines of the log's own records that wait for the writer.
    static constexpr int kRecordsWaiting = 10000;
    enum class Gate {
        Command,   // before each segment's command (prepare, write, close)
        Removal,   // before an earlier recording's copy is removed after a close
    };

    explicit LogWriter(QObject* parent = nullptr);
    // Lets its thread go without waiting for it: the thread carries out every command given (the
    // log's files closed) and then ends. Nothing is answered any more.
    ~LogWriter() override;
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void setWhenFull(WhenFull whenFull) { m_whenFull = whenFull; }

    // A segment's files opened (again: a start's segment keeps those that opened); answered by
    // SegmentPrepared. The block of waiting audio takes the plan's record format while nothing
    // waits (a log's start).
    void Prepare(std::shared_ptr<const SegmentPlan> plan);
    // A buffer for every open output of the segment (landing: see SegmentFiles::Write).
    void Write(quint64 segment, const void* data, qint32 bytes, qint64 landing);
    // Silence in every open output of the segment after what it holds (memory-format bytes), before
    // its next buffer or at its close: time the wall clock skipped, or audio not delivered in time.
    void OweSilence(quint64 segment, qint64 bytes);
    // Time the wall clock skipped inside the segment: silence after what its files hold (and after
    // the silence owed so far), and a break in their recorded audio that the writer notes before
    // the next buffer.
    void SkipTime(quint64 segment, qint64 bytes);
    // The segment's files closed; then persist runs (the hour information file, the positions).
    // Answered by SegmentClosed with `report` as given.
    struct CloseReport {
        quint64 segment = 0;
        bool cutShort = false;   // a stop ended it before its end: its lengths are not reported
        QString startText;       // the segment's start as the length report gives it
        QString timeText;        // as the history gives it
    };
    void Close(quint64 segment, CloseKind kind, CloseReport report, std::function<void()> persist = {});
    // Answered by Stopped once every command given before it is carried out.
    void Stop();
    // File work in order with the rest; done (when given) runs on the event loop afterwards.
    void Run(std::function<void()> work, std::function<void()> done = {});
    // A line of the log's own records (its action log), in order with the rest. At most
    // kRecordsWaiting wait: one more is dropped and counted (RecordsDropped).
    void Record(std::function<void()> work);

    // Work the thread does at its very end, once it has closed every file (after the object is gone).
    void AtEnd(std::function<void()> work);

    // What the writer is called where the program's end names a writer that did not finish in time.
    void setName(const QString& name);

    // A command waits or runs, or an answer is still to be told.
    bool Busy() const;
    // A stop is given and not yet answered.
    bool Stopping() const { return m_stopsWaiting > 0; }
    // Bytes of audio waiting.
    qint64 Waiting() const;
    // One command has run for at least ms (its disk holds the writer).
    bool HeldFor(qint64 ms) const;
    // Tests: a hook the writer's thread passes at a gate (e.g. to hold it while the test checks
    // that the event loop turns); none by default.
    void setTestGate(Gate gate, std::function<void()> hook);

signals:
    void SegmentPrepared(quint64 segment, const PrepareOutcome& outcome);
    void SegmentClosed(const LogWriter::CloseReport& report, const CloseOutcome& outcome);
    void SegmentWarning(quint64 segment, const CBDErr& warning);
    void RecordingBegan(quint64 segment, const QString& note);
    // What failed outside any one output (an error the writer caught at its own level).
    void WriterFailed(const QString& description);
    void Behind();
    void CaughtUp(double seconds);
    // Lines of the log's own records that found no room while the writer was behind.
    void RecordsDropped(int lines);
    void Stopped();
    // Nothing waits or runs.
    void Idle();

private:
    struct Command;
    struct Shared;   // the thread's side: commands, the waiting audio, the segments' files

    void give(Command command);

    // The event loop's side.
    WhenFull m_whenFull = WhenFull::FollowTheClock;
    bool m_behind = false;
    qint64 m_behindBytes = 0;   // owed since the writer fell behind
    std::map<quint64, qint64> m_owed;   // per segment: silence owed before its next buffer
    int m_stopsWaiting = 0;
    int m_recordsDropped = 0;
    quint32 m_bytesPerSecond = 1;   // of the record format

    std::shared_ptr<Shared> m_shared;
    quint64 m_thread = 0;   // last: it starts once the rest is made (a ProgramThreads id)
};
