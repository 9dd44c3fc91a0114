// What the tests of the capture program read of a log folder: every file below it, and its action
// logs (one text per hour folder) one after another.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

namespace programrun {

// Every file below a folder, hidden ones too, in name order.
inline QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Every action log below a log's folder, one after another.
inline QString actionLogs(const QString& logFolder)
{
    QString all;
    QDirIterator it(logFolder, {QStringLiteral("*.LOG")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            all += QString::fromLatin1(f.readAll());
    }
    return all;
}

// How often the action logs below a log's folder say a text.
inline int timesLogged(const QString& logFolder, const char* text)
{
    return int(actionLogs(logFolder).count(QLatin1String(text)));
}

}  // namespace programrun
