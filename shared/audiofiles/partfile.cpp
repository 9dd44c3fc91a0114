// Names of the temporaries an audio file is written under, for QString paths.
#include "shared/audiofiles/partfile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PartFile {

namespace {

std::string encoded(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString decoded(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

QString NameFor(const QString& finalName)
{
    return decoded(PartName::NameFor(encoded(finalName)));
}

bool ClaimedByWriter(int fd)
{
    return PartName::ClaimedByWriter(fd);
}

QString CreateFor(const QString& finalName, Lock* lock)
{
    const std::string path = PartName::CreateFor(encoded(finalName), lock);
    const int savedErrno = errno;   // callers read why it failed
    QString result = decoded(path);
    errno = savedErrno;
    return result;
}

QString TakeOver(const QString& finalName, Lock* lock)
{
    const std::string finalPath = encoded(finalName);
    const std::string_view base = PartName::BaseOf(finalPath);
    if (base.empty() || base == "." || base == ".." || !lock) {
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
        const std::string candidate = PartName::Candidate(finalPath, n);
        if (candidate.empty() || !PartName::IsPartName(PartName::BaseOf(candidate)))
            break;   // a shortened name recovery would not know: the file stays as it is
        const QString path = decoded(candidate);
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
    return PartName::IsPartName(encoded(fileName));
}

QString FinalNameOf(const QString& path)
{
    return decoded(PartName::FinalNameOf(encoded(path)));
}

bool RenameNoReplace(const QString& from, const QString& to)
{
    return PartName::RenameNoReplace(encoded(from), encoded(to));
}

bool RenameSynced(const QString& from, const QString& to)
{
    return PartName::RenameSynced(encoded(from), encoded(to));
}

}  // namespace PartFile
