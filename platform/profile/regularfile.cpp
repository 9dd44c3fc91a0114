// Regular-file opens for settings, hour and action-log files.
#include "platform/profile/regularfile.h"

#include "platform/errors/diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// strerror's message is in the locale's encoding, hence fromLocal8Bit.
QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The way every failure of read() except Missing ends: data stays empty, so no part-read file gets
// out. Callers copy errno first, because close() and the diagnostic may change it.
RegularFile::ReadResult refuse(const QString& path, int error, const QString& reason)
{
    RegularFile::ReadResult r;
    r.status = RegularFile::Status::Refused;
    r.error = error;
    r.reason = reason;
    diagnostic(QStringLiteral("File refused: %1: %2").arg(path, reason));
    return r;
}

}  // namespace

RegularFile::ReadResult RegularFile::read(const QString& path, qint64 maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    // A signal may interrupt the open, which is then tried again. O_NONBLOCK keeps a FIFO without
    // a writer from holding the call up.
    do
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        // Only ENOENT means Missing, which a caller may treat as empty; a file without read
        // permission goes to refuse() instead.
        if (error == ENOENT) {
            ReadResult r;
            r.status = Status::Missing;
            r.error = error;
            return r;
        }
        return refuse(path, error, errnoText(error));
    }
    // Asked of the descriptor, not the path: a file swapped in after the open cannot pass the
    // check in place of the one read.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return refuse(path, error, errnoText(error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(path, 0, QStringLiteral("not a regular file"));
    }
    // A file of exactly maxBytes is still read. The check comes before reserve(), so the size on
    // disk cannot ask for more memory than the limit.
    if (st.st_size > maxBytes) {
        ::close(fd);
        return refuse(path, EFBIG, QStringLiteral("larger than %1 bytes").arg(maxBytes));
    }
    ReadResult r;
    r.data.reserve(qsizetype(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return refuse(path, error, errnoText(error));
        }
        if (n == 0)
            break;
        // The file may grow after fstat, so the limit is checked before each append: with maxBytes
        // 100, 60 bytes held and 50 just read, 110 refuses the file.
        if (r.data.size() + n > maxBytes) {
            ::close(fd);
            return refuse(path, EFBIG, QStringLiteral("grew past %1 bytes while read").arg(maxBytes));
        }
        r.data.append(buf, qsizetype(n));
    }
    ::close(fd);
    r.status = Status::Ok;
    return r;
}

bool RegularFile::append(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        diagnostic(QStringLiteral("File refused for appending: %1: %2")
                       .arg(path, error == ELOOP ? QStringLiteral("a symbolic link") : errnoText(error)));
        return false;
    }
    struct stat st {};
    // O_NONBLOCK makes a FIFO without a reader fail in the open; one that has a reader opens and
    // is stopped here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        diagnostic(QStringLiteral("File refused for appending: %1: not a regular file").arg(path));
        return false;
    }
    bool ok = true;
    qsizetype done = 0;
    // write() may take fewer bytes than offered: of 10 bytes with 4 taken, the next call offers
    // the 6 from offset 4. A result of 0 counts as EIO, else the loop could spin for ever.
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            diagnostic(QStringLiteral("Write failed: %1: %2").arg(path, errnoText(n < 0 ? errno : EIO)));
            ok = false;
        } else {
            done += n;
        }
    }
    // close() stands first so that it runs after a failed write too; its own error also makes the
    // append fail.
    return ::close(fd) == 0 && ok;
}

int RegularFile::open(const QString& path, int flags, int mode)
{
    const QByteArray name = QFile::encodeName(path);
    int all = flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // O_RDONLY is 0 on Linux and cannot be tested as a bit, so the access mode is masked out and
    // compared.
    if ((flags & O_ACCMODE) != O_RDONLY)
        all |= O_NOFOLLOW;
    int fd = -1;
    do
        fd = ::open(name.constData(), all, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (error != ENOENT)
            diagnostic(QStringLiteral("File refused: %1: %2")
                           .arg(path, error == ELOOP ? QStringLiteral("a symbolic link") : errnoText(error)));
        // Set again last, since the diagnostic may have changed errno.
        errno = error;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        diagnostic(QStringLiteral("File refused: %1: not a regular file").arg(path));
        errno = EINVAL;
        return -1;
    }
    // Regular files never block; later reads and writes behave as on a descriptor opened plainly.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool RegularFile::mayReplace(const QString& path)
{
    // lstat describes the link itself; stat would follow it and never report one.
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return true;   // a file or nothing: the rename replaces it
    const QFileInfo link(path);
    // Both folders are compared in canonical form, so a folder that is itself reached through a
    // link still matches. An empty result means the folder does not exist; without the isEmpty
    // test below, two empty results would count as equal.
    const QString folder = QFileInfo(link.absolutePath()).canonicalFilePath();
    // Where the link points, resolved as far as it exists (a dangling link names its parent folder).
    QString target = link.symLinkTarget();
    const QString targetFolder = QFileInfo(QFileInfo(target).absolutePath()).canonicalFilePath();
    const bool inside = !folder.isEmpty() && targetFolder == folder;
    if (!inside)
        diagnostic(QStringLiteral("File refused for writing: %1 is a symbolic link out of its folder").arg(path));
    return inside;
}

}  // namespace platform
