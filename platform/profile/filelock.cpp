// Folder lock shared by the INI engine and the registry store.
#include "platform/profile/filelock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// The lock sits on the folder because a rename gives the file a new inode, which a lock on the old
// one would not cover. Failure shows only in isLocked(), so callers must test it. Each object
// opens the folder anew, so a second lock on it in the same thread waits for the first and times
// out.
FileLock::FileLock(const QString& file, int timeoutMs)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(file).absolutePath());
    m_fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        return;
    QDeadlineTimer deadline(timeoutMs);
    int pause = 1;
    for (;;) {
        // flock has no timeout of its own, so it is polled, with pauses of 1, 2, 4 and then 8 ms.
        // The deadline is tested after the attempt, so a timeout of 0 still tries once.
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_locked = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return;
        if (deadline.hasExpired())
            return;
        QThread::msleep(pause);
        pause = qMin(pause * 2, 8);
    }
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);   // releases the lock
}

bool writeFileAtomically(const QString& file, const QByteArray& bytes, LinkHandling links, int wantedMode)
{
    QFileInfo info(file);
    // exists() follows the link, so a dangling link is not resolved here and is itself replaced.
    if (links == LinkHandling::WriteTarget && info.isSymLink() && info.exists())
        info = QFileInfo(info.canonicalFilePath());   // replace the target, keep the link
    const QString dir = info.absolutePath();
    const QString prefix = QLatin1Char('.') + info.fileName() + QStringLiteral(".tmp-");
    // This relies on the caller's lock: without it, the temporary of a writer still at work would
    // be deleted.
    for (const QString& stale : QDir(dir).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(dir + QLatin1Char('/') + stale);

    static std::atomic<unsigned> counter{0};
    const QString temp = dir + QLatin1Char('/') + prefix + QString::number(::getpid()) + QLatin1Char('-')
        + QString::number(counter.fetch_add(1));
    const QByteArray tempName = QFile::encodeName(temp);
    mode_t mode = 0666;   // less the umask, as for any new file
    struct stat st {};
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    if (wantedMode >= 0)
        mode = mode_t(wantedMode) & 07777;
    else if (::stat(target.constData(), &st) == 0)
        mode = st.st_mode & 07777;
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    // open() takes the umask off the mode: 0664 under umask 022 comes out as 0644, and fchmod puts
    // it back. 0666 stays subject to the umask.
    if (mode != 0666)
        ::fchmod(fd, mode);
    bool ok = true;
    qsizetype done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A short write only advances `done`; a result of 0 counts as failure, so the loop cannot
        // spin.
        ok = n > 0;
        if (ok)
            done += n;
    }
    // The data must reach the disk before the rename, or a power cut could leave the new name on
    // incomplete contents.
    ok = ok && ::fsync(fd) == 0;
    // close() stands first so that it also runs after a failed write.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tempName.constData(), target.constData()) != 0) {
        ::unlink(tempName.constData());
        return false;
    }
    // The file is already replaced here, so a failure to sync the folder does not change the
    // result.
    const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);   // make the rename itself durable
        ::close(dfd);
    }
    return true;
}

}  // namespace platform
