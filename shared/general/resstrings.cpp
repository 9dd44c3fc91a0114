// The program's string table.
#include "shared/general/resstrings.h"

#include <QMutex>

namespace {
QMutex& tableLock()
{
    static QMutex lock;
    return lock;
}
QHash<int, QString>& table()
{
    // Built on first use, so static initializers elsewhere can already add strings.
    static QHash<int, QString> strings;
    return strings;
}
}

QString GetResString(int id)
{
    // Held through the lookup, since a concurrent insert may rehash the table.
    QMutexLocker locker(&tableLock());
    return table().value(id);
}

void AddResStrings(const QHash<int, QString>& strings)
{
    QMutexLocker locker(&tableLock());
    table().insert(strings);
}
