// The program's workers for work off the event loop.
#include "platform/widgetry/offloop.h"

#include "platform/errors/diagnostics.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>

namespace {

struct Names {
    struct Work {
        QString what;
        bool waited;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::list<Work> running;

    // Caller holds the mutex.
    bool waitedWorkRunning() const
    {
        for (const Work& work : running)
            if (work.waited)
                return true;
        return false;
    }
};

// Never destroyed, as the pool: a worker still at work when the process ends finds it.
Names& names()
{
    static Names& n = *new Names;
    return n;
}

}  // namespace

QThreadPool& OffLoop::Workers()
{
    // Never destroyed: a pool's end waits for its work without bound, and work held by a share that
    // does not answer may never end. A program's end waits for the work, bounded, before its static
    // objects go (ProgramThreads::Drain), and ends at once when some is still under way.
    static QThreadPool& pool = [] () -> QThreadPool& {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(kMostWorkers);
        return *made;
    }();
    return pool;
}

QString OffLoop::ThrewText(const QString& what, const platform::CaughtError& caught)
{
    QString line = QStringLiteral("ERROR: %1 failed: %2").arg(what, caught.description);
    if (caught.raised)
        line += QStringLiteral(" (error %1 in %2)").arg(caught.number).arg(caught.source);
    return line;
}

QObject* OffLoop::Relay(QObject* context)
{
    // One for the program's thread, where the contexts live; made there, left to the end. A context
    // of another thread is posted to as it is.
    static QObject* relay = [context] {
        auto* made = new QObject;
        made->moveToThread(context->thread());
        return made;
    }();
    return relay->thread() == context->thread() ? relay : context;
}

void OffLoop::tell(const QString& line)
{
    platform::diagnostic(line);
}

QStringList OffLoop::Running()
{
    Names& n = names();
    const std::lock_guard lock(n.mutex);
    QStringList running;
    for (const Names::Work& work : n.running)
        running << work.what;
    return running;
}

bool OffLoop::WaitForWaitedWork(int ms)
{
    Names& n = names();
    std::unique_lock lock(n.mutex);
    return n.changed.wait_for(lock, std::chrono::milliseconds(std::max(0, ms)), [&n] { return !n.waitedWorkRunning(); });
}

std::shared_ptr<const void> OffLoop::Named(const QString& what, bool waited)
{
    Names& n = names();
    std::list<Names::Work>::iterator at;
    {
        const std::lock_guard lock(n.mutex);
        at = n.running.insert(n.running.end(), Names::Work{what, waited});
    }
    return std::shared_ptr<const void>(nullptr, [at](const void*) {
        Names& n = names();
        {
            const std::lock_guard lock(n.mutex);
            n.running.erase(at);
        }
        n.changed.notify_all();
    });
}
