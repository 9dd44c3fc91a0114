// A log's writer thread and the commands the event loop gives it.
#include "capture/engine/logwriter.h"

#include "capture/engine/audioring.h"
#include "capture/engine/writerguard.h"
#include "platform/clock/clock.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/programthreads.h"

#include <QFile>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

struct LogWriter::Command {
    enum Kind { Prepare, Write, Skip, Close, Stop, Work, Record, Quit };
    explicit Command(Kind k = Work, quint64 s = 0) : kind(k), segment(s) {}
    Kind kind;
    quint64 segment;
    std::shared_ptr<const SegmentPlan> plan;
    qsizetype offset = 0;   // a write's audio in the ring
    qint32 bytes = 0;
    qint64 landing = -1;
    qint64 owed = 0;        // silence owed before it (audio that found no room)
    qint64 skipped = 0;     // a skip's time
    CloseKind closeKind = CloseKind::Full;
    CloseReport report;
    std::function<void()> work;
    std::function<void()> done;
};

// What the writer's thread owns. It lives as long as the thread or the object, whichever is longer;
// answers reach the object only while it exists.
struct LogWriter::Shared {
    // Shared, under mutex.
    mutable std::mutex mutex;
    std::condition_variable wake;   // a command came
    std::condition_variable room;   // audio was written
    std::deque<Command> commands;
    std::vector<std::function<void()>> atEnd;
    bool running = false;
    qint64 commandSinceMs = -1;     // when the command that runs began (the clock's elapsed ms)
    int records = 0;                // Record commands waiting
    AudioRing ring;
    std::atomic<int> answersWaiting{0};   // posted to the event loop, not yet told

    // Where answers go: the object, until it is destroyed.
    std::mutex ownerMutex;
    LogWriter* owner = nullptr;

    // The writer's thread only.
    std::map<quint64, std::unique_ptr<SegmentFiles>> segments;

    TestGate commandGate;
    TestGate removalGate;

    void run();
    void carryOut(Command& command);
    void prepare(const Command& command);
    void close(Command& command);
    void closeAll();
    SegmentFiles::Reports reportsOf(quint64 segment);
    // Runs one stage of a command: what it throws is told as that stage's failure, and the thread
    // goes on with the next stage or command.
    template <typename Body>
    void stage(const QString& name, Body&& body) noexcept;
    // On the event loop, in order with the other answers; dropped once the object is gone.
    void answer(std::function<void()> onTheLoop);
    void failed(const QString& stage, const QString& what);
};

LogWriter::LogWriter(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
    m_thread = ProgramThreads::Start("arvo-writer", QStringLiteral("a log's writer"), [shared = m_shared] { shared->run(); });
}

LogWriter::~LogWriter()
{
    give(Command(Command::Quit));
    ProgramThreads::LetGo(m_thread);
    const std::lock_guard lock(m_shared->ownerMutex);
    m_shared->owner = nullptr;
}

void LogWriter::setName(const QString& name)
{
    ProgramThreads::Rename(m_thread, name);
}

void LogWriter::give(Command command)
{
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->commands.push_back(std::move(command));
    }
    m_shared->wake.notify_one();
}

void LogWriter::setTestGate(Gate gate, std::function<void()> hook)
{
    (gate == Gate::Command ? m_shared->commandGate : m_shared->removalGate).set(std::move(hook));
}

bool LogWriter::Busy() const
{
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->running || !m_shared->commands.empty() || m_shared->answersWaiting > 0;
}

bool LogWriter::HeldFor(qint64 ms) const
{
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->commandSinceMs >= 0 && platform::Clock::elapsedMs() - m_shared->commandSinceMs >= ms;
}

qint64 LogWriter::Waiting() const
{
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->ring.waiting();
}

// ---- the event loop's side ----

void LogWriter::Prepare(std::shared_ptr<const SegmentPlan> plan)
{
    m_bytesPerSecond = std::max<quint32>(1, plan->memFormat.nAvgBytesPerSec);
    const qsizetype room = std::max<qsizetype>(qsizetype(kQueueSeconds * m_bytesPerSecond), 1 << 16);
    Command command(Command::Prepare, plan->segment);
    command.plan = std::move(plan);
    {
        const std::lock_guard lock(m_shared->mutex);
        if (m_shared->ring.waiting() == 0 && m_shared->ring.capacity() != room)
            m_shared->ring.reset(room);
        m_shared->commands.push_back(std::move(command));
    }
    m_shared->wake.notify_one();
}

void LogWriter::Write(quint64 segment, const void* data, qint32 bytes, qint64 landing)
{
    if (!data || bytes <= 0)
        return;
    const WhenFull whenFull = m_whenFull != WhenFull::FollowTheClock ? m_whenFull
                              : platform::Clock::isSimulated()       ? WhenFull::Wait
                                                                     : WhenFull::OweSilence;
    Shared& s = *m_shared;
    qsizetype offset = -1;
    {
        std::unique_lock lock(s.mutex);
        // Once behind, the writer takes audio again when it has written half of what waited.
        if (!m_behind || s.ring.waiting() <= s.ring.capacity() / 2)
            offset = s.ring.take(bytes);
        if (offset < 0 && whenFull == WhenFull::Wait)
            s.room.wait_for(lock, std::chrono::milliseconds(kWaitForRoomMs),
                            [&] { return (offset = s.ring.take(bytes)) >= 0; });
        if (offset >= 0) {
            std::memcpy(s.ring.at(offset), data, size_t(bytes));
            Command command(Command::Write, segment);
            command.offset = offset;
            command.bytes = bytes;
            command.landing = landing;
            if (const auto owed = m_owed.find(segment); owed != m_owed.end()) {
                command.owed = owed->second;
                m_owed.erase(owed);
            }
            s.commands.push_back(std::move(command));
        }
    }
    if (offset < 0) {
        // The writer is too far behind: the buffer is silence at its place.
        m_owed[segment] += bytes;
        m_behindBytes += bytes;
        if (!std::exchange(m_behind, true))
            emit Behind();
        return;
    }
    s.wake.notify_one();
    if (std::exchange(m_behind, false))
        emit CaughtUp(double(std::exchange(m_behindBytes, 0)) / m_bytesPerSecond);
}

void LogWriter::OweSilence(quint64 segment, qint64 bytes)
{
    if (bytes > 0)
        m_owed[segment] += bytes;
}

void LogWriter::SkipTime(quint64 segment, qint64 bytes)
{
    if (bytes <= 0)
        return;
    Command command(Command::Skip, segment);
    command.skipped = bytes;
    if (const auto owed = m_owed.find(segment); owed != m_owed.end()) {
        command.owed = owed->second;
        m_owed.erase(owed);
    }
    give(std::move(command));
}

void LogWriter::Close(quint64 segment, CloseKind kind, CloseReport report, std::function<void()> persist)
{
    Command command(Command::Close, segment);
    command.closeKind = kind;
    command.report = std::move(report);
    command.work = std::move(persist);
    // What the segment still owes for audio that found no room goes into its own files.
    if (const auto owed = m_owed.find(segment); owed != m_owed.end()) {
        command.owed = owed->second;
        m_owed.erase(owed);
    }
    give(std::move(command));
}

void LogWriter::Stop()
{
    ++m_stopsWaiting;
    give(Command(Command::Stop));
}

void LogWriter::Run(std::function<void()> work, std::function<void()> done)
{
    Command command(Command::Work);
    command.work = std::move(work);
    command.done = std::move(done);
    give(std::move(command));
}

void LogWriter::Record(std::function<void()> work)
{
    if (!work)
        return;
    Shared& s = *m_shared;
    int dropped = 0;
    {
        const std::lock_guard lock(s.mutex);
        if (s.records >= kRecordsWaiting) {
            ++m_recordsDropped;
            return;
        }
        // Room again once half of what waited is written.
        if (m_recordsDropped > 0 && s.records > kRecordsWaiting / 2) {
            ++m_recordsDropped;
            return;
        }
        Command command(Command::Record);
        command.work = std::move(work);
        s.commands.push_back(std::move(command));
        ++s.records;
        dropped = std::exchange(m_recordsDropped, 0);
    }
    s.wake.notify_one();
    if (dropped > 0)
        emit RecordsDropped(dropped);
}

void LogWriter::AtEnd(std::function<void()> work)
{
    const std::lock_guard lock(m_shared->mutex);
    m_shared->atEnd.push_back(std::move(work));
}

// ---- the writer's thread ----

void LogWriter::Shared::run()
{
    for (;;) {
        Command command;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return !commands.empty(); });
            command = std::move(commands.front());
            commands.pop_front();
            running = true;
            commandSinceMs = platform::Clock::elapsedMs();
        }
        if (command.kind == Command::Quit) {
            closeAll();
            std::vector<std::function<void()>> last;
            {
                const std::lock_guard lock(mutex);
                running = false;
                last.swap(atEnd);
            }
            for (const auto& work : last)
                stage(QStringLiteral("Ending the writer"), work);
            return;
        }
        carryOut(command);
        bool idle = false;
        {
            const std::lock_guard lock(mutex);
            running = false;
            commandSinceMs = -1;
            if (command.kind == Command::Write)
                ring.giveBack(command.offset, command.bytes);
            if (command.kind == Command::Record)
                --records;
            idle = commands.empty();
        }
        room.notify_all();
        if (idle)
            stage(QStringLiteral("Telling the event loop"), [this] {
                answer([this] {
                    if (owner)
                        emit owner->Idle();
                });
            });
    }
}

template <typename Body>
void LogWriter::Shared::stage(const QString& name, Body&& body) noexcept
{
    WriterError error;
    if (writerGuarded(std::forward<Body>(body), &error))
        return;
    // Telling it may fail as well (no memory left): then the debug log has it at most.
    if (!writerGuarded([&] { failed(name, error.what); }))
        writerGuarded([&] { WriteDebugLog(QStringLiteral("ERROR: ") + name + QStringLiteral(": ") + error.what, dlDetail); });
}

void LogWriter::Shared::carryOut(Command& command)
{
    switch (command.kind) {
    case Command::Prepare:
        prepare(command);
        break;
    case Command::Write:
        stage(QStringLiteral("Writing the segment's files"), [&] {
            commandGate.pass();
            if (const auto it = segments.find(command.segment); it != segments.end()) {
                if (command.owed > 0)
                    it->second->OweSilence(command.owed);
                it->second->Write(ring.at(command.offset), command.bytes, command.landing);
            }
        });
        break;
    case Command::Skip:
        stage(QStringLiteral("Writing the segment's files"), [&] {
            if (const auto it = segments.find(command.segment); it != segments.end()) {
                if (command.owed > 0)
                    it->second->OweSilence(command.owed);
                it->second->SkipTime(command.skipped);
            }
        });
        break;
    case Command::Close:
        close(command);
        break;
    case Command::Stop:
        stage(QStringLiteral("Stopping"), [this] {
            answer([this] {
                if (!owner)
                    return;
                --owner->m_stopsWaiting;
                emit owner->Stopped();
            });
        });
        break;
    case Command::Work:
        stage(QStringLiteral("Writing the log's files"), [&] { command.work(); });
        if (command.done)
            stage(QStringLiteral("Writing the log's files"), [&] { answer(std::move(command.done)); });
        break;
    case Command::Record:
        stage(QStringLiteral("Writing the log's records"), [&] { command.work(); });
        break;
    case Command::Quit:
        break;
    }
}

SegmentFiles::Reports LogWriter::Shared::reportsOf(quint64 segment)
{
    SegmentFiles::Reports reports;
    reports.warning = [this, segment](const CBDErr& warning) {
        answer([this, segment, warning] {
            if (owner)
                emit owner->SegmentWarning(segment, warning);
        });
    };
    reports.began = [this, segment](const QString& note) {
        answer([this, segment, note] {
            if (owner)
                emit owner->RecordingBegan(segment, note);
        });
    };
    return reports;
}

void LogWriter::Shared::prepare(const Command& command)
{
    PrepareOutcome outcome;
    stage(QStringLiteral("Preparing the segment's files"), [&] {
        commandGate.pass();
        auto& files = segments[command.segment];
        if (!files)
            files = std::make_unique<SegmentFiles>(reportsOf(command.segment));
        outcome = files->Prepare(*command.plan);
    });
    // Answered whatever happened: a preparation that did not open every output is tried again.
    stage(QStringLiteral("Preparing the segment's files"), [&] {
        answer([this, segment = command.segment, outcome] {
            if (owner)
                emit owner->SegmentPrepared(segment, outcome);
        });
    });
}

void LogWriter::Shared::close(Command& command)
{
    CloseOutcome outcome;
    QStringList removals;
    const QString closing = QStringLiteral("Closing the segment's files");
    stage(closing, [&] {
        commandGate.pass();
        if (const auto it = segments.find(command.segment); it != segments.end()) {
            std::unique_ptr<SegmentFiles> files = std::move(it->second);
            segments.erase(it);
            if (command.owed > 0)
                files->OweSilence(command.owed);
            outcome = files->Close(command.closeKind);
            removals = files->TakeRemovals();
        }
    });
    // What points into the files follows them: the hour information file, then the positions.
    if (command.work)
        stage(closing, [&] { command.work(); });
    stage(closing, [&] {
        answer([this, report = command.report, outcome] {
            if (owner)
                emit owner->SegmentClosed(report, outcome);
        });
    });
    // An earlier recording's copy the new one holds: unlinking an hour of audio can take a second
    // where freed blocks are discarded.
    for (const QString& path : std::as_const(removals))
        stage(QStringLiteral("Removing an earlier recording's copy"), [&] {
            removalGate.pass();
            QFile::remove(path);
        });
}

void LogWriter::Shared::closeAll()
{
    // At the end: nothing a segment still holds is lost (a close never ordered keeps its files
    // under their names; what they wait for is done by the next start's recovery).
    for (auto& [segment, files] : segments)
        stage(QStringLiteral("Closing the segment's files"), [&] { (void)files->Close(CloseKind::Full); });
    segments.clear();
}

void LogWriter::Shared::answer(std::function<void()> onTheLoop)
{
    // Posted while the owner exists (under its lock): an answer posted before the owner went is
    // dropped with the owner's pending events.
    const std::lock_guard lock(ownerMutex);
    if (!owner)
        return;
    ++answersWaiting;
    QMetaObject::invokeMethod(
        owner,
        [this, onTheLoop = std::move(onTheLoop)] {
            --answersWaiting;
            onTheLoop();
        },
        Qt::QueuedConnection);
}

void LogWriter::Shared::failed(const QString& stage, const QString& what)
{
    const QString description = stage + QStringLiteral(" failed (") + what + QStringLiteral("); the recording goes on.");
    WriteDebugLog(QStringLiteral("ERROR: ") + description, dlDetail);
    answer([this, description] {
        if (owner)
            emit owner->WriterFailed(description);
    });
}
