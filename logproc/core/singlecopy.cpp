// Single-copy rule of the log processor.
#include "logproc/core/singlecopy.h"

#include "logproc/core/processinstance.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/bdgeneral.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SingleCopy::~SingleCopy()
{
    if (m_fd >= 0)
        ::close(m_fd);   // the kernel drops the lock with the descriptor, also after a crash
}

QString SingleCopy::lockFilePath()
{
    QString dir = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::tempPath();
    return dir + QStringLiteral("/arvo-logproc-%1.lock").arg(::getuid());
}

bool SingleCopy::acquire(const QString& logListKey)
{
    const qint32 last = RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, logListKey, QStringLiteral("LastProcessID"), 0);
    if (ProcessInstance::IsSameProgramRunning(last)) {
        WriteDebugLog(QStringLiteral("Process %1 of this program is still running").arg(last), 5);
        return false;
    }
    m_fd = ::open(QFile::encodeName(lockFilePath()).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        WriteDebugLog(QStringLiteral("Another copy holds ") + lockFilePath(), 5);
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, logListKey, QStringLiteral("LastProcessID"),
                              qint32(QCoreApplication::applicationPid()));
    return true;
}
