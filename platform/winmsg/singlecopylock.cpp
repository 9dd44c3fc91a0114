// One copy of a program per user.
#include "platform/winmsg/singlecopylock.h"

#include "platform/winmsg/privatefolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
}  // namespace

SingleCopyLock::SingleCopyLock(const QString& fileName) : m_fileName(fileName) {}

SingleCopyLock::~SingleCopyLock()
{
    release();
}

QString SingleCopyLock::path() const
{
    const QString folder = privateLockFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + m_fileName;
}

SingleCopyLock::Result SingleCopyLock::acquire()
{
    if (m_fd >= 0)
        return Result::Acquired;
    m_problem.clear();
    QString folderProblem;
    const QString folder = privateLockFolder(&folderProblem);
    if (folder.isEmpty()) {
        m_problem = QStringLiteral("no private folder for the lock %1: %2").arg(m_fileName, folderProblem);
        return Result::Failed;
    }
    const QString file = folder + QLatin1Char('/') + m_fileName;
    const QByteArray name = QFile::encodeName(file);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        m_problem = QStringLiteral("the lock %1 cannot be opened: %2").arg(file, errnoText(errno));
        return Result::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        m_problem = QStringLiteral("the lock %1 is not a file of this user").arg(file);
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            m_problem = QStringLiteral("another copy holds the lock %1").arg(file);
            return Result::HeldElsewhere;
        }
        m_problem = QStringLiteral("the lock %1 cannot be taken: %2").arg(file, errnoText(error));
        return Result::Failed;
    }
    m_fd = fd;
    return Result::Acquired;
}

void SingleCopyLock::release()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

}  // namespace platform
