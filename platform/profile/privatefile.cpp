// Keeping files that hold passwords to their owner.
#include "platform/profile/privatefile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr mode_t kOthers = 077;

int ownerOnly(mode_t mode)
{
    return int(mode & 07777 & ~kOthers);
}

QString closedNote(const QString& file, mode_t before)
{
    return QStringLiteral("%1 was open to other users (mode %2): written with mode %3")
        .arg(file)
        .arg(int(before & 07777), 3, 8, QLatin1Char('0'))
        .arg(ownerOnly(before), 3, 8, QLatin1Char('0'));
}

}  // namespace

int PrivateFile::rewriteMode(const QString& file, QString* note)
{
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return 0600;
    if ((st.st_mode & kOthers) != 0 && note)
        *note = closedNote(file, st.st_mode);
    return ownerOnly(st.st_mode);
}

bool PrivateFile::closeToOthers(const QString& file, QString* note)
{
    const QByteArray name = QFile::encodeName(file);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno != EEXIST || ::lstat(name.constData(), &st) != 0)
            return false;   // another writer made it meanwhile: looked at below
    }
    if (S_ISLNK(st.st_mode)) {
        // Never changed through a link; a rewrite that replaces a link inside the folder takes its
        // target's mode, so that must be private already.
        struct stat target {};
        return ::stat(name.constData(), &target) == 0 && S_ISREG(target.st_mode) && (target.st_mode & kOthers) == 0;
    }
    if (!S_ISREG(st.st_mode))
        return false;
    if ((st.st_mode & kOthers) == 0)
        return true;
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened {};
    const bool ok = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::fchmod(fd, mode_t(ownerOnly(opened.st_mode))) == 0;
    ::close(fd);
    if (ok && note)
        *note = closedNote(file, opened.st_mode);
    return ok;
}

}  // namespace platform
