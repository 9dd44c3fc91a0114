// Walking /proc for a program's processes.
#include "capture/shell/housekeeping/programprocesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace ProgramProcesses {

bool IsProgramRunning(const QString& folder, const QString& fileName)
{
    const QString wanted = QDir(folder).filePath(fileName);
    // Empty when no file exists at that path any more, which is why the comparison below tests it
    // first; the plain path can still match then.
    const QString canonical = QFileInfo(wanted).canonicalFilePath();
    const QString deletedSuffix = QStringLiteral(" (deleted)");
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        // Another user's process cannot be read: it is not ours to count.
        const QByteArray link = QFile::encodeName(QStringLiteral("/proc/") + entry + QStringLiteral("/exe"));
        char buffer[4096];
        const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
        if (n <= 0)
            continue;
        // readlink writes no terminating zero, so the text is taken by its length n.
        QString target = QFile::decodeName(QByteArray(buffer, qsizetype(n)));
        // Linux adds this suffix once a running program's file has been removed or replaced, so
        // "/opt/x/app (deleted)" is compared as "/opt/x/app".
        if (target.endsWith(deletedSuffix))
            target.chop(deletedSuffix.size());
        if (target == wanted || (!canonical.isEmpty() && target == canonical))
            return true;
    }
    return false;
}

}  // namespace ProgramProcesses
