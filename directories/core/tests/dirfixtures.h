// Directory files for the manager's tests, built through the model in a test's folder.
#pragma once

#include <QDir>
#include <QFile>

#include <memory>

#include "shared/logtypes/carvodirectory.h"
#include "shared/logtypes/carvodirentry.h"
#include "shared/logtypes/carvodirentrylist.h"

inline std::shared_ptr<CArvoDirEntry> logEntry(const QString& name, const QString& location)
{
    auto e = std::make_shared<CArvoDirEntry>();
    e->setEntryType(AVLog);
    e->setName(name);
    e->setLocation(location);
    return e;
}

// Writes a directory file holding logs named names (folders /logs/<name>) at path.
inline void writeDirectoryFile(const QString& path, const QStringList& names)
{
    auto dir = CArvoDirectory::create();
    for (const QString& n : names)
        dir->AddSubEntry(logEntry(n, QStringLiteral("/logs/") + n));
    dir->Save(path);
}

inline QStringList topNames(const std::shared_ptr<CArvoDirectory>& dir)
{
    QStringList out;
    if (dir && dir->SubEntries())
        for (const auto& e : dir->SubEntries()->entries())
            out << e->Name();
    return out;
}

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
