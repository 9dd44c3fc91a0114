// The queues of the files that several places change.
#include "platform/widgetry/orderedwork.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex g_filesMutex;

QHash<QString, OrderedWork*>& files()
{
    static QHash<QString, OrderedWork*> queues;
    return queues;
}

}  // namespace

OrderedWork& OrderedWork::ForFile(const QString& file)
{
    const QString key = QDir::cleanPath(file);
    const QMutexLocker lock(&g_filesMutex);
    // A new key enters the table as a null pointer and is filled in under the same lock, so two
    // callers never make two queues for one file.
    OrderedWork*& work = files()[key];
    if (!work)
        work = new OrderedWork;
    return *work;
}

bool OrderedWork::WaitForEveryFile(int ms)
{
    QList<OrderedWork*> queues;
    {
        const QMutexLocker lock(&g_filesMutex);
        // Copied so that ForFile is not held up during the waits; queues are never destroyed, so
        // the pointers stay good.
        queues = files().values();
    }
    // One deadline for all queues together: of 1000 ms, 700 spent on the first leave 300.
    const QDeadlineTimer deadline(ms);
    for (const OrderedWork* work : queues) {
        if (!work->WaitForAll(int(qMax<qint64>(0, deadline.remainingTime()))))
            return false;
    }
    return true;
}
