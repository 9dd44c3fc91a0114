// Process checks over /proc.
#include "logproc/core/processinstance.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <csignal>

namespace ProcessInstance {

// Tells whether a process exists by probing it with kill, so a process of another user counts as
// well.
bool IsProcessRunning(qint64 pid)
{
    // Ids of zero or below would make kill address process groups instead of one process.
    if (pid <= 0 || pid > 0x3fffffff)
        return false;
    if (::kill(pid_t(pid), 0) == 0)
        return true;
    return errno == EPERM;
}

QString programOf(qint64 pid)
{
    if (pid <= 0)
        return QString();
    const QFileInfo exe(QStringLiteral("/proc/%1/exe").arg(pid));
    // An unreadable link gives an empty text, which IsSameProgramRunning takes as "not the same
    // program".
    QString target = exe.symLinkTarget();
    // A program file replaced while running reads "<path> (deleted)".
    if (target.endsWith(QLatin1String(" (deleted)")))
        target.chop(10);
    return target;
}

bool IsSameProgramRunning(qint64 pid)
{
    if (!IsProcessRunning(pid) || pid == QCoreApplication::applicationPid())
        return false;
    const QString mine = programOf(QCoreApplication::applicationPid());
    const QString theirs = programOf(pid);
    if (mine.isEmpty() || theirs.isEmpty())
        return false;
    // Only the file names are compared, so a copy started from another folder still counts.
    return QFileInfo(mine).fileName() == QFileInfo(theirs).fileName();
}

}  // namespace ProcessInstance
