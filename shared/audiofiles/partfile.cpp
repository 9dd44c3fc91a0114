// Names of the temporaries an audio file is written under.
#include "shared/audiofiles/partfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PartFile {

namespace {

const QLatin1String kSuffix(".part");

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString baseOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

QString NameFor(const QString& finalName)
{
    return folderOf(finalName) + QLatin1Char('.') + baseOf(finalName) + kSuffix;
}

Lock::~Lock() { release(); }

Lock::Lock(Lock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

Lock& Lock::operator=(Lock&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void Lock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);   // closing the last descriptor drops the flock
    m_fd = -1;
}

void Lock::adopt(int fd)
{
    release();
    m_fd = fd;
}

bool ClaimedByWriter(int fd)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR)
            return errno == EWOULDBLOCK;
    }
    return false;
}

namespace {

// The n-th temporary name of finalName (n = 1..99).
QString candidateName(const QString& finalName, int n)
{
    const QString base = baseOf(finalName);
    // A final name near the file system's limit leaves no room for the temporary's dots and
    // suffix: such a recording gets a shortened hidden name that recovery does not take for one
    // of its own (it cannot tell the final name from it).
    constexpr qsizetype kMaxNameBytes = 255;
    const bool fits = QFile::encodeName(QLatin1Char('.') + base + QStringLiteral(".99") + kSuffix).size() <= kMaxNameBytes;
    if (fits)
        return n == 1 ? NameFor(finalName)
                      : folderOf(finalName) + QLatin1Char('.') + base + QLatin1Char('.') + QString::number(n) + kSuffix;
    QString shortBase = base;
    while (!shortBase.isEmpty() && QFile::encodeName(shortBase).size() > kMaxNameBytes - 16) {
        shortBase.chop(1);
        if (!shortBase.isEmpty() && shortBase.back().isHighSurrogate())
            shortBase.chop(1);
    }
    return folderOf(finalName) + QLatin1Char('.') + shortBase + QStringLiteral(".%1.tmp").arg(n);
}

bool validBase(const QString& finalName)
{
    const QString base = baseOf(finalName);
    return !base.isEmpty() && base != QLatin1String(".") && base != QLatin1String("..");
}

}  // namespace

QString CreateFor(const QString& finalName, Lock* lock)
{
    if (!validBase(finalName)) {
        errno = EINVAL;
        return QString();
    }
    for (int n = 1; n < 100; ++n) {
        const QString path = candidateName(finalName, n);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600);   // whatever the umask
            if (lock && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
                lock->adopt(fd);
            else
                ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            return QString();
    }
    errno = EEXIST;
    return QString();
}

QString TakeOver(const QString& finalName, Lock* lock)
{
    if (!validBase(finalName) || !lock) {
        errno = EINVAL;
        return QString();
    }
    const QByteArray native = QFile::encodeName(finalName);
    const int fd = ::open(native.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QString();
    struct stat st {};
    // Claimed before it moves: recovery never takes the temporary for one a dead writer left.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || ClaimedByWriter(fd)) {
        ::close(fd);
        errno = EBUSY;
        return QString();
    }
    for (int n = 1; n < 100; ++n) {
        const QString path = candidateName(finalName, n);
        if (!IsPartName(baseOf(path)))
            break;   // a shortened name recovery would not know: the file stays as it is
        if (RenameNoReplace(finalName, path)) {
            struct stat moved {};
            if (::lstat(QFile::encodeName(path).constData(), &moved) == 0 && moved.st_ino == st.st_ino &&
                moved.st_dev == st.st_dev) {
                lock->adopt(fd);
                return path;
            }
            // Another file took the name between the open and the rename: it goes back.
            RenameNoReplace(path, finalName);
            break;
        }
        if (errno != EEXIST)
            break;
    }
    ::close(fd);
    return QString();
}

bool IsPartName(const QString& fileName)
{
    return fileName.size() > 1 + int(kSuffix.size()) && fileName.startsWith(QLatin1Char('.'))
        && fileName.endsWith(kSuffix) && !fileName.contains(QLatin1Char('/'));
}

QString FinalNameOf(const QString& path)
{
    const QString base = baseOf(path);
    if (!IsPartName(base))
        return QString();
    QString name = base.mid(1, base.size() - 1 - kSuffix.size());
    // A numbered second temporary (".0330.wav.2.part") stands for the same final name.
    static const QRegularExpression numbered(QStringLiteral("^(.+\\.[^.]+)\\.([2-9]|[1-9][0-9])$"));
    const QRegularExpressionMatch m = numbered.match(name);
    if (m.hasMatch())
        name = m.captured(1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return folderOf(path) + name;
}

bool RenameNoReplace(const QString& from, const QString& to)
{
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    if (::link(a.constData(), b.constData()) != 0)
        return false;
    ::unlink(a.constData());
    return true;
}

}  // namespace PartFile
