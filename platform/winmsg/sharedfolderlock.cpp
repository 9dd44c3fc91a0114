// Claims on shared folders that hold across every environment.
#include "platform/winmsg/sharedfolderlock.h"

#include "platform/profile/filelock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// A writer of the folder holds its FileLock for one atomic rewrite at most.
constexpr int kFolderLockWaitMs = 5000;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The byte a claim locks: 0 for the folder as a whole, else one that only this name gives (a hash
// that is the same in every process, unlike qHash).
off_t byteFor(const QString& name)
{
    if (name.isEmpty())
        return 0;
    quint64 hash = 14695981039346656037ull;   // FNV-1a
    for (const char c : name.toUtf8()) {
        hash ^= quint8(c);
        hash *= 1099511628211ull;
    }
    return off_t(1 + (hash & ((quint64(1) << 62) - 1)));
}

struct flock byteLock(short type, off_t start)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = 1;
    return lock;
}

}  // namespace

SharedFolderLock::SharedFolderLock(const QString& folder, const QString& name)
    : m_folder(QDir(folder).absolutePath()), m_name(name)
{
}

SharedFolderLock::~SharedFolderLock()
{
    release();
}

SharedFolderLock::Result SharedFolderLock::acquire()
{
    if (m_fd >= 0)
        return Result::Acquired;
    m_problem.clear();
    const QString what = m_name.isEmpty() ? m_folder : QDir(m_folder).filePath(m_name);
    const int fd = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        m_problem = QStringLiteral("the folder %1 cannot be opened: %2").arg(m_folder, errnoText(errno));
        return Result::Failed;
    }
    // The check and the lock under the folder's own lock, so two claims made at once cannot both
    // find the byte free.
    const FileLock folderLock(QDir(m_folder).filePath(QStringLiteral("claim")), kFolderLockWaitMs);
    if (!folderLock.isLocked()) {
        ::close(fd);
        m_problem = QStringLiteral("the folder %1 stayed locked by a writer").arg(m_folder);
        return Result::Failed;
    }
    const off_t byte = byteFor(m_name);
    struct flock probe = byteLock(F_WRLCK, byte);
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) {
        const int error = errno;
        ::close(fd);
        m_problem = QStringLiteral("%1 cannot be claimed: %2").arg(what, errnoText(error));
        return Result::Failed;
    }
    if (probe.l_type != F_UNLCK) {
        ::close(fd);
        m_problem = QStringLiteral("%1 is held by another copy").arg(what);
        return Result::HeldElsewhere;
    }
    struct flock claim = byteLock(F_RDLCK, byte);
    if (::fcntl(fd, F_OFD_SETLK, &claim) != 0) {
        const int error = errno;
        ::close(fd);
        m_problem = QStringLiteral("%1 cannot be claimed: %2").arg(what, errnoText(error));
        return Result::Failed;
    }
    m_fd = fd;
    return Result::Acquired;
}

void SharedFolderLock::release()
{
    if (m_fd >= 0) {
        // Unlocked before the close: a child forked meanwhile (a conversion tool between its fork
        // and its exec) shares the description, and a close alone would leave the claim held
        // until that child has run its program.
        struct flock unlock = byteLock(F_UNLCK, byteFor(m_name));
        ::fcntl(m_fd, F_OFD_SETLK, &unlock);
        ::close(m_fd);
        m_fd = -1;
    }
}

}  // namespace platform
