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

// Works the folder out afresh on each call, from the environment as it is then, and
// privateLockFolder() may create that folder on the way.
QString SingleCopyLock::path() const
{
    const QString folder = privateLockFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + m_fileName;
}

// The caller owns the returned descriptor and must close it. problem is written without a null
// check, so it must point to a string.
int SingleCopyLock::openFile(bool create, QString* problem) const
{
    QString folderProblem;
    const QString folder = privateLockFolder(&folderProblem);
    if (folder.isEmpty()) {
        *problem = QStringLiteral("no private folder for the lock %1: %2").arg(m_fileName, folderProblem);
        return -1;
    }
    const QString file = folder + QLatin1Char('/') + m_fileName;
    const QByteArray name = QFile::encodeName(file);
    // O_NOFOLLOW makes a link in the file's place fail to open, and O_NONBLOCK keeps a look from
    // waiting on a pipe that has no writer. Without O_CREAT a look leaves no file behind.
    const int fd = ::open(name.constData(), (create ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                          0600);
    if (fd < 0) {
        *problem = QStringLiteral("the lock %1 cannot be opened: %2").arg(file, errnoText(errno));
        return -1;
    }
    struct stat st {};
    // Judged through the descriptor, not the path, so the file checked is the very one that gets
    // locked.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        *problem = QStringLiteral("the lock %1 is not a file of this user").arg(file);
        return -1;
    }
    return fd;
}

SingleCopyLock::Result SingleCopyLock::acquire()
{
    // A second open would be a new file description, and its flock would conflict with the one
    // already held here.
    if (m_fd >= 0)
        return Result::Acquired;
    m_problem.clear();
    const int fd = openFile(true, &m_problem);
    if (fd < 0)
        return Result::Failed;
    // Another program's look holds it shared for an instant: tried again for a moment.
    int error = 0;
    // Ten tries with 10 ms after each busy one: a real holder is reported after about 100 ms.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return Result::Acquired;
        }
        // Saved at once, since the later sleep, close and path() can overwrite errno.
        error = errno;
        if (error != EWOULDBLOCK)
            break;
        ::usleep(10000);
    }
    ::close(fd);
    const QString file = path();
    if (error == EWOULDBLOCK) {
        m_problem = QStringLiteral("another copy holds the lock %1").arg(file);
        return Result::HeldElsewhere;
    }
    m_problem = QStringLiteral("the lock %1 cannot be taken: %2").arg(file, errnoText(error));
    return Result::Failed;
}

SingleCopyLock::Result SingleCopyLock::isHeldElsewhere(QString* problem) const
{
    QString why;
    if (m_fd >= 0)
        return Result::Acquired;
    const QString file = path();
    struct stat st {};
    // lstat, so a link whose target is missing still counts as present and goes on to openFile(),
    // which refuses it.
    if (!file.isEmpty() && ::lstat(QFile::encodeName(file).constData(), &st) != 0 && errno == ENOENT)
        return Result::Acquired;   // never made: nobody holds it
    const int fd = openFile(false, &why);
    if (fd < 0) {
        if (problem)
            *problem = why;
        return Result::Failed;
    }
    Result result = Result::Acquired;
    // Shared, so two looks at once do not take each other for a holder; only an exclusive lock
    // refuses it.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        const int error = errno;
        result = error == EWOULDBLOCK ? Result::HeldElsewhere : Result::Failed;
        if (problem)
            *problem = error == EWOULDBLOCK ? QStringLiteral("another process holds the lock %1").arg(file)
                                            : QStringLiteral("the lock %1 cannot be tried: %2").arg(file, errnoText(error));
    }
    ::close(fd);   // drops the shared lock at once
    return result;
}

// The file stays on disk: were it removed, one copy could lock the old file and another a new one
// of the same name.
void SingleCopyLock::release()
{
    if (m_fd >= 0) {
        // Unlocked before the close: on a share the close may wait for its server (a flush), and
        // the lock is let go only once the close ends.
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        // Makes a repeated release, or the destructor's, do nothing and lets acquire() start
        // again.
        m_fd = -1;
    }
}

}  // namespace platform
