// Owner-only copies for the settings backup.
#include "capture/options/core/privatecopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateCopy {
namespace {

// Writes files with owner-only permissions, replacing a file whole or not at all, and copies
// folder trees the same way. writeFile and copyFile both go through replaceFile, which fills a
// temporary beside the target and renames it into place; copyFolderInto checks both folders and
// lets copyTree recurse through makeFolder and copyFile. Results are texts: empty means success,
// otherwise the message travels up to the caller. errnoText reads errno, so it must be called
// right after the failing system call.
QString errnoText(const QString& what, const QString& path)
{
    return what + QStringLiteral(" ") + QDir::toNativeSeparators(path) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}

// write may take fewer bytes than asked, so the loop moves on by n until nothing is left; an
// interrupted call is repeated.
bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Creates a hidden 0600 temporary beside `file`; returns its fd and name.
int openTemporary(const QString& file, QString& tempName)
{
    const QFileInfo info(file);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                   QStringLiteral(".%1.%2.tmp").arg(::getpid()).arg(attempt);
        const int fd = ::open(QFile::encodeName(tempName).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // A name already taken leads to the next attempt number. Any other error ends the search
        // at once, with errno still set for the caller's message.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Writes through a temporary and renames it over `file`; `fill` writes the content to the fd.
template <typename Fill>
QString replaceFile(const QString& file, Fill&& fill)
{
    QString temp;
    const int fd = openTemporary(file, temp);
    if (fd < 0)
        return errnoText(QStringLiteral("Cannot create a file in"), QFileInfo(file).absolutePath());
    QString failure = fill(fd);
    // Flushed before the rename, so the final name does not come to stand for content that has not
    // reached the disk.
    if (failure.isEmpty() && ::fsync(fd) != 0)
        failure = errnoText(QStringLiteral("Cannot write"), file);
    ::close(fd);
    if (failure.isEmpty() && ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(file).constData()) != 0)
        failure = errnoText(QStringLiteral("Cannot replace"), file);
    if (!failure.isEmpty())
        ::unlink(QFile::encodeName(temp).constData());
    return failure;
}

QString copyFile(const QString& source, const QString& destination)
{
    // O_NONBLOCK keeps the open from hanging on a pipe with no writer, and O_NOFOLLOW makes it
    // fail on a link.
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return errnoText(QStringLiteral("Cannot read"), source);
    struct stat st {};
    // Checked on the open descriptor, so the file tested is the file read.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return QStringLiteral("Not a regular file: ") + QDir::toNativeSeparators(source);
    }
    const QString result = replaceFile(destination, [&](int out) -> QString {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n == 0)
                return QString();
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return errnoText(QStringLiteral("Cannot read"), source);
            }
            if (!writeAll(out, buffer, n))
                return errnoText(QStringLiteral("Cannot write"), destination);
        }
    });
    ::close(in);
    return result;
}

// Makes the folder first, then takes its entries in name order, calling itself for subfolders. The
// first failure ends the copy, and what was copied by then stays in the destination.
QString copyTree(const QString& source, const QString& destination)
{
    QString failure = makeFolder(destination);
    if (!failure.isEmpty())
        return failure;
    const QStringList names = QDir(source).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                                     QDir::System, QDir::Name);
    for (const QString& name : names) {
        const QString from = source + QLatin1Char('/') + name;
        const QString to = destination + QLatin1Char('/') + name;
        struct stat st {};
        // lstat looks at the entry itself, so a link to a folder is skipped rather than descended
        // into.
        if (::lstat(QFile::encodeName(from).constData(), &st) != 0)
            return errnoText(QStringLiteral("Cannot read"), from);
        if (S_ISDIR(st.st_mode))
            failure = copyTree(from, to);
        else if (S_ISREG(st.st_mode))
            failure = copyFile(from, to);
        else
            continue;   // links, pipes and devices are no settings
        if (!failure.isEmpty())
            return failure;
    }
    return QString();
}

} // namespace

bool isRealFolder(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString makeFolder(const QString& folder, bool* created)
{
    if (created)
        *created = false;
    if (folder.isEmpty())
        return QStringLiteral("No folder given");
    const QString clean = QDir::cleanPath(folder);
    // Missing parents come from mkpath with its usual permissions; the last folder alone is made
    // 0700.
    const QString parent = QFileInfo(clean).absolutePath();
    if (!QDir().mkpath(parent))
        return QStringLiteral("Cannot create the folder ") + QDir::toNativeSeparators(parent);
    const QByteArray native = QFile::encodeName(clean);
    if (::mkdir(native.constData(), 0700) == 0) {
        ::chmod(native.constData(), 0700);   // whatever the umask left
        if (created)
            *created = true;
        return QString();
    }
    // A folder that is already there counts as success, keeps its permissions and leaves created
    // false.
    if (errno != EEXIST)
        return errnoText(QStringLiteral("Cannot create the folder"), clean);
    if (!isRealFolder(clean))
        return QStringLiteral("Not a folder: ") + QDir::toNativeSeparators(clean);
    return QString();
}

QString writeFile(const QString& file, const QByteArray& bytes)
{
    return replaceFile(file, [&](int fd) -> QString {
        return writeAll(fd, bytes.constData(), bytes.size()) ? QString()
                                                              : errnoText(QStringLiteral("Cannot write"), file);
    });
}

QString copyFolderInto(const QString& source, const QString& destinationParent)
{
    if (!isRealFolder(source))
        return QStringLiteral("Not a folder: ") + QDir::toNativeSeparators(source);
    if (!isRealFolder(destinationParent))
        return QStringLiteral("Not a folder: ") + QDir::toNativeSeparators(destinationParent);
    // cleanPath drops a trailing slash, which would make fileName empty: "/a/b/" gives "b".
    const QString name = QFileInfo(QDir::cleanPath(source)).fileName();
    return copyTree(QDir::cleanPath(source), QDir::cleanPath(destinationParent) + QLatin1Char('/') + name);
}

} // namespace PrivateCopy
