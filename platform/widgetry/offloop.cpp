// The program's workers for work off the event loop.
#include "platform/widgetry/offloop.h"

#include <list>
#include <mutex>

namespace {

struct Names {
    std::mutex mutex;
    std::list<QString> running;
};

Names& names()
{
    static Names n;
    return n;
}

}  // namespace

QThreadPool& OffLoop::Workers()
{
    struct Pool : QThreadPool {
        Pool()
        {
            (void)names();   // made first, so it goes after the pool, whose end waits for its work
            setMaxThreadCount(kMostWorkers);
        }
    };
    static Pool pool;
    return pool;
}

QStringList OffLoop::Running()
{
    Names& n = names();
    const std::lock_guard lock(n.mutex);
    return QStringList(n.running.begin(), n.running.end());
}

std::shared_ptr<const void> OffLoop::Named(const QString& what)
{
    Names& n = names();
    std::list<QString>::iterator at;
    {
        const std::lock_guard lock(n.mutex);
        at = n.running.insert(n.running.end(), what);
    }
    return std::shared_ptr<const void>(nullptr, [at](const void*) {
        Names& n = names();
        const std::lock_guard lock(n.mutex);
        n.running.erase(at);
    });
}
