// The program's own threads and their drain at its end.
#include "shared/general/programthreads.h"

#include "platform/widgetry/offloop.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/debuglogthread.h"

#include <algorithm>
#include <QDeadlineTimer>
#include <QStringList>
#include <QThreadPool>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <pthread.h>

namespace {

struct Core {
    std::mutex mutex;
    std::condition_variable ended;
    struct Entry {
        std::thread thread;
        QString name;
        bool letGo = false;
        bool ended = false;
    };
    std::map<ProgramThreads::Id, Entry> threads;
    ProgramThreads::Id next = 1;

    // Caller holds the mutex.
    void joinEnded()
    {
        for (auto it = threads.begin(); it != threads.end();) {
            if (!it->second.ended) {
                ++it;
                continue;
            }
            if (it->second.thread.joinable())
                it->second.thread.join();
            it = threads.erase(it);
        }
    }
    bool allLetGoEnded() const
    {
        for (const auto& [id, entry] : threads)
            if (entry.letGo && !entry.ended)
                return false;
        return true;
    }
    bool allEnded() const
    {
        for (const auto& [id, entry] : threads)
            if (!entry.ended)
                return false;
        return true;
    }
};

struct Holder {
    std::shared_ptr<Core> core = std::make_shared<Core>();
    // What a stop left running that no thread of ours holds (a tool stuck in a call on a dead share).
    QStringList leftBehind;
    // Set when the program's stop began: every wait of the end counts against it.
    std::optional<QDeadlineTimer> stopBy;
};

// Never destroyed: the program's main drains (EndUnlessDrained) before its static objects go and
// ends at once when a thread is still running, so nothing is left to wait for or detach here. A
// thread of a program that ended without its drain still finds the core, until the process goes.
Holder& holder()
{
    static Holder& h = *new Holder;
    return h;
}

std::mutex& stopMutex()
{
    static std::mutex& m = *new std::mutex;
    return m;
}

}  // namespace

ProgramThreads::Id ProgramThreads::Start(const char* threadName, const QString& name, std::function<void()> body)
{
    const std::shared_ptr<Core> core = holder().core;
    const std::lock_guard lock(core->mutex);
    core->joinEnded();
    const Id id = core->next++;
    Core::Entry& entry = core->threads[id];
    entry.name = name;
    // The thread marks its end under the mutex, so not before its entry holds it.
    entry.thread = std::thread([core, id, body = std::move(body)]() mutable {
        body();
        body = nullptr;
        {
            const std::lock_guard lock(core->mutex);
            if (const auto it = core->threads.find(id); it != core->threads.end())
                it->second.ended = true;
        }
        core->ended.notify_all();
    });
    pthread_setname_np(entry.thread.native_handle(), threadName);
    return id;
}

void ProgramThreads::LetGo(Id id)
{
    Core& core = *holder().core;
    const std::lock_guard lock(core.mutex);
    if (const auto it = core.threads.find(id); it != core.threads.end())
        it->second.letGo = true;
}

void ProgramThreads::Rename(Id id, const QString& name)
{
    Core& core = *holder().core;
    const std::lock_guard lock(core.mutex);
    if (const auto it = core.threads.find(id); it != core.threads.end())
        it->second.name = name;
}

int ProgramThreads::Running()
{
    Core& core = *holder().core;
    const std::lock_guard lock(core.mutex);
    int running = 0;
    for (const auto& [id, entry] : core.threads)
        running += entry.ended ? 0 : 1;
    return running;
}

void ProgramThreads::BeginStop(int boundMs)
{
    const std::lock_guard lock(stopMutex());
    if (!holder().stopBy)
        holder().stopBy = QDeadlineTimer(std::max(0, boundMs));
}

int ProgramThreads::BoundByStop(int ms)
{
    const std::lock_guard lock(stopMutex());
    const std::optional<QDeadlineTimer>& stopBy = holder().stopBy;
    if (!stopBy)
        return ms;
    return int(std::min<qint64>(ms, stopBy->remainingTime()));
}

bool ProgramThreads::Stopping()
{
    const std::lock_guard lock(stopMutex());
    return holder().stopBy.has_value();
}

void ProgramThreads::LeftBehind(const QString& what)
{
    WriteDebugLog(QStringLiteral("The program's stop leaves this running: ") + what, dlFailure);
    const std::lock_guard lock(stopMutex());
    holder().leftBehind << what;
}

bool ProgramThreads::Drain(int boundMs)
{
    const int bound = std::max(0, BoundByStop(boundMs));
    const QDeadlineTimer deadline(bound);
    QStringList unfinished;
    {
        Core& core = *holder().core;
        std::unique_lock lock(core.mutex);
        core.ended.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()), [&core] { return core.allLetGoEnded(); });
        core.joinEnded();
        for (const auto& [id, entry] : core.threads)
            if (entry.letGo)
                unfinished << entry.name;
    }
    // Looks at volumes that may never answer are not waited for, but a program whose look still
    // runs does not tear down what the look uses when it returns either.
    OffLoop::WaitForWaitedWork(int(deadline.remainingTime()));
    // Work begun a moment ago (a log's folder claim let go as it stopped) is given a moment to end;
    // a look held by a volume that does not answer is not waited for longer than that.
    OffLoop::Workers().waitForDone(int(std::min<qint64>(kShortWorkMs, deadline.remainingTime())));
    if (const QStringList offLoop = OffLoop::Running(); !offLoop.isEmpty())
        unfinished << offLoop;
    else if (!OffLoop::Workers().waitForDone(int(deadline.remainingTime())))
        // Begun this moment: still under way.
        unfinished << OffLoop::Running();
    // (A pool whose work is done ends its idle workers too: none is left to the process's exit.)
    // Qt's own pool (what a library runs on it) is waited for without bound when the application
    // object goes: it is waited for here, within the bound.
    if (!QThreadPool::globalInstance()->waitForDone(int(deadline.remainingTime())))
        unfinished << QStringLiteral("work on Qt's global thread pool");
    {
        const std::lock_guard lock(stopMutex());
        unfinished << holder().leftBehind;
    }
    if (unfinished.isEmpty())
        return true;
    WriteDebugLog(QStringLiteral("The program ends before these finished within %1 s: %2")
                      .arg(bound / 1000.0, 0, 'g', 3)
                      .arg(unfinished.join(QStringLiteral("; "))),
                  dlFailure);
    return false;
}

void ProgramThreads::EndUnlessDrained(int exitCode, int boundMs)
{
    const bool drained = Drain(boundMs);
    QStringList held;
    {
        Core& core = *holder().core;
        const std::lock_guard lock(core.mutex);
        for (const auto& [id, entry] : core.threads)
            if (!entry.letGo && !entry.ended)
                held << entry.name;
    }
    if (!held.isEmpty())
        WriteDebugLog(QStringLiteral("The program ends while these are still given work: ") + held.join(QStringLiteral("; ")),
                      dlFailure);
    if (drained && held.isEmpty())
        return;
    // The static objects stay: a thread still uses them. The debug log's lines go first, briefly.
    DebugLogThread::flush(DebugLogThread::kEndWaitMs);
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
