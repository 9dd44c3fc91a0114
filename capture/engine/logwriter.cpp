// A log's writer thread and the commands the event loop gives it.
#include "capture/engine/logwriter.h"

#include "platform/clock/clock.h"
#include "platform/errors/raisederror.h"
#include "shared/general/bdgeneral.h"

#include <QFile>
#include <QMetaObject>

#include <chrono>
#include <cstring>

#include <pthread.h>

namespace {

QString whatOf(const std::exception& e)
{
    if (const auto* raised = dynamic_cast<const RaisedError*>(&e))
        return raised->Description;
    return QString::fromLocal8Bit(e.what());
}

const QString kUnknownError = QStringLiteral("an unknown error");

}  // namespace

LogWriter::LogWriter(QObject* parent)
    : QObject(parent), m_thread([this] { run(); })
{
    pthread_setname_np(m_thread.native_handle(), "arvo-writer");
}

LogWriter::~LogWriter()
{
    give(Command(Command::Quit));
    m_thread.join();
}

void LogWriter::give(Command command)
{
    {
        const std::lock_guard lock(m_mutex);
        m_commands.push_back(std::move(command));
    }
    m_wake.notify_one();
}

void LogWriter::answer(std::function<void()> onTheLoop)
{
    // The writer lives as long as its thread, so a queued answer never outlives what it calls.
    ++m_answersWaiting;
    QMetaObject::invokeMethod(
        this,
        [this, onTheLoop = std::move(onTheLoop)] {
            --m_answersWaiting;
            onTheLoop();
        },
        Qt::QueuedConnection);
}

void LogWriter::setTestGate(Gate gate, std::function<void()> hook)
{
    (gate == Gate::Command ? m_commandGate : m_removalGate).set(std::move(hook));
}

bool LogWriter::Busy() const
{
    const std::lock_guard lock(m_mutex);
    return m_running || !m_commands.empty() || m_answersWaiting > 0;
}

qint64 LogWriter::Waiting() const
{
    const std::lock_guard lock(m_mutex);
    return m_ring.waiting();
}

// ---- the event loop's side ----

void LogWriter::Prepare(std::shared_ptr<const SegmentPlan> plan)
{
    m_bytesPerSecond = std::max<quint32>(1, plan->memFormat.nAvgBytesPerSec);
    const qsizetype room = std::max<qsizetype>(qsizetype(kQueueSeconds * m_bytesPerSecond), 1 << 16);
    Command command(Command::Prepare, plan->segment);
    command.plan = std::move(plan);
    {
        const std::lock_guard lock(m_mutex);
        if (m_ring.waiting() == 0 && m_ring.capacity() != room)
            m_ring.reset(room);
        m_commands.push_back(std::move(command));
    }
    m_wake.notify_one();
}

void LogWriter::Write(quint64 segment, const void* data, qint32 bytes, qint64 landing)
{
    if (!data || bytes <= 0)
        return;
    const WhenFull whenFull = m_whenFull != WhenFull::FollowTheClock ? m_whenFull
                              : platform::Clock::isSimulated()       ? WhenFull::Wait
                                                                     : WhenFull::OweSilence;
    qsizetype offset = -1;
    {
        std::unique_lock lock(m_mutex);
        // Once behind, the writer takes audio again when it has written half of what waited.
        if (!m_behind || m_ring.waiting() <= m_ring.capacity() / 2)
            offset = m_ring.take(bytes);
        if (offset < 0 && whenFull == WhenFull::Wait)
            m_room.wait_for(lock, std::chrono::milliseconds(kWaitForRoomMs),
                            [&] { return (offset = m_ring.take(bytes)) >= 0; });
        if (offset >= 0) {
            std::memcpy(m_ring.at(offset), data, size_t(bytes));
            Command command(Command::Write, segment);
            command.offset = offset;
            command.bytes = bytes;
            command.landing = landing;
            if (const auto owed = m_owed.find(segment); owed != m_owed.end()) {
                command.owed = owed->second;
                m_owed.erase(owed);
            }
            m_commands.push_back(std::move(command));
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
    m_wake.notify_one();
    if (std::exchange(m_behind, false))
        emit CaughtUp(double(std::exchange(m_behindBytes, 0)) / m_bytesPerSecond);
}

void LogWriter::Close(quint64 segment, CloseKind kind, CloseReport report, std::function<void()> persist)
{
    Command command(Command::Close, segment);
    command.closeKind = kind;
    command.report = std::move(report);
    command.work = std::move(persist);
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

// ---- the writer's thread ----

void LogWriter::run()
{
    for (;;) {
        Command command;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_commands.empty(); });
            command = std::move(m_commands.front());
            m_commands.pop_front();
            m_running = true;
        }
        if (command.kind == Command::Quit) {
            closeAll();
            return;
        }
        carryOut(command);
        bool idle = false;
        {
            const std::lock_guard lock(m_mutex);
            m_running = false;
            if (command.kind == Command::Write)
                m_ring.giveBack(command.offset, command.bytes);
            idle = m_commands.empty();
        }
        m_room.notify_all();
        if (idle)
            answer([this] { emit Idle(); });
    }
}

void LogWriter::carryOut(Command& command)
{
    // Nothing the work throws leaves this thread: it is reported, and the next command follows.
    switch (command.kind) {
    case Command::Prepare:
        prepare(command);
        break;
    case Command::Write:
        try {
            m_commandGate.pass();
            if (const auto it = m_segments.find(command.segment); it != m_segments.end()) {
                if (command.owed > 0)
                    it->second->OweSilence(command.owed);
                it->second->Write(m_ring.at(command.offset), command.bytes, command.landing);
            }
        } catch (const std::exception& e) {
            failed(QStringLiteral("Writing the segment's files"), whatOf(e));
        } catch (...) {
            failed(QStringLiteral("Writing the segment's files"), kUnknownError);
        }
        break;
    case Command::Close:
        close(command);
        break;
    case Command::Stop:
        answer([this] {
            --m_stopsWaiting;
            emit Stopped();
        });
        break;
    case Command::Work:
        try {
            command.work();
        } catch (const std::exception& e) {
            failed(QStringLiteral("Writing the log's files"), whatOf(e));
        } catch (...) {
            failed(QStringLiteral("Writing the log's files"), kUnknownError);
        }
        if (command.done)
            answer(std::move(command.done));
        break;
    case Command::Quit:
        break;
    }
}

SegmentFiles::Reports LogWriter::reportsOf(quint64 segment)
{
    SegmentFiles::Reports reports;
    reports.warning = [this, segment](const CBDErr& warning) {
        answer([this, segment, warning] { emit SegmentWarning(segment, warning); });
    };
    reports.began = [this, segment](const QString& note) {
        answer([this, segment, note] { emit RecordingBegan(segment, note); });
    };
    return reports;
}

void LogWriter::prepare(const Command& command)
{
    PrepareOutcome outcome;
    try {
        m_commandGate.pass();
        auto& files = m_segments[command.segment];
        if (!files)
            files = std::make_unique<SegmentFiles>(reportsOf(command.segment));
        outcome = files->Prepare(*command.plan);
    } catch (const std::exception& e) {
        failed(QStringLiteral("Preparing the segment's files"), whatOf(e));
    } catch (...) {
        failed(QStringLiteral("Preparing the segment's files"), kUnknownError);
    }
    answer([this, segment = command.segment, outcome] { emit SegmentPrepared(segment, outcome); });
}

void LogWriter::close(Command& command)
{
    CloseOutcome outcome;
    QStringList removals;
    try {
        m_commandGate.pass();
        if (const auto it = m_segments.find(command.segment); it != m_segments.end()) {
            std::unique_ptr<SegmentFiles> files = std::move(it->second);
            m_segments.erase(it);
            if (command.owed > 0)
                files->OweSilence(command.owed);
            outcome = files->Close(command.closeKind);
            removals = files->TakeRemovals();
        }
        // What points into the files follows them: the hour information file, then the positions.
        if (command.work)
            command.work();
    } catch (const std::exception& e) {
        failed(QStringLiteral("Closing the segment's files"), whatOf(e));
    } catch (...) {
        failed(QStringLiteral("Closing the segment's files"), kUnknownError);
    }
    answer([this, report = command.report, outcome] { emit SegmentClosed(report, outcome); });
    // An earlier recording's copy the new one holds: unlinking an hour of audio can take a second
    // where freed blocks are discarded.
    try {
        for (const QString& path : std::as_const(removals)) {
            m_removalGate.pass();
            QFile::remove(path);
        }
    } catch (...) {
        failed(QStringLiteral("Removing an earlier recording's copy"), kUnknownError);
    }
}

void LogWriter::closeAll()
{
    // At the end: nothing a segment still holds is lost (a close never ordered keeps its files
    // under their names; what they wait for is done by the next start's recovery).
    for (auto& [segment, files] : m_segments) {
        try {
            (void)files->Close(CloseKind::Full);
        } catch (...) {
        }
    }
    m_segments.clear();
}

void LogWriter::failed(const QString& stage, const QString& what)
{
    const QString description = stage + QStringLiteral(" failed (") + what + QStringLiteral("); the recording goes on.");
    WriteDebugLog(QStringLiteral("ERROR: ") + description, dlDetail);
    answer([this, description] { emit WriterFailed(description); });
}
