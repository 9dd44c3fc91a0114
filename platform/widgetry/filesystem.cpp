// File and folder helpers.
#include "platform/widgetry/filesystem.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>

namespace {

// Paths built the Windows way ("C:\\Logs\\13.INF") still split: both characters separate.
QString nativeSeparatorsToSlash(const QString& path)
{
    QString p = path;
    return p.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString withoutTrailingSeparator(QString path)
{
    // The size check keeps the root folder "/" from becoming an empty path.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

}  // namespace

bool FileSystem::FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo fi(path);
    // QFileInfo follows symbolic links: a link to a file counts as a file, a link whose target is
    // gone does not exist.
    return fi.exists() && !fi.isDir();
}

bool FileSystem::FolderExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

qint64 FileSystem::FileLength(const QString& path)
{
    if (path.isEmpty())
        return 0;
    const QFileInfo fi(path);
    return (fi.exists() && !fi.isDir()) ? fi.size() : 0;
}

bool FileSystem::CreateFolder(const QString& path, int)
{
    if (path.isEmpty())
        return false;
    // A folder that is already there counts as success. The flags have no effect.
    return QDir().mkpath(path) && QFileInfo(path).isDir();
}

QString FileSystem::Extension(const QString& path)
{
    // The folder part is cut off first, so a point in a folder's name does not count: "/a.b/c" has
    // no extension. The last point decides, so ".profile" has the extension "profile" and an empty
    // base name.
    const QString name = FileNameOf(path);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString FileSystem::BaseName(const QString& path)
{
    const QString name = FileNameOf(path);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString FileSystem::FileNameOf(const QString& path)
{
    const QString p = nativeSeparatorsToSlash(path);
    // Without a separator lastIndexOf gives -1, so mid(0) returns the whole text. A path ending in
    // a separator gives an empty name.
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

QString FileSystem::FolderOf(const QString& path)
{
    const QString p = nativeSeparatorsToSlash(path);
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return p.left(slash);
}

QString FileSystem::ParentFolder(const QString& path)
{
    // "/a/b/" gives "/a" here, while FolderOf would give "/a/b", because it cuts at the closing
    // separator.
    return FolderOf(withoutTrailingSeparator(nativeSeparatorsToSlash(path)));
}

QString FileSystem::SpecialFolder(int folder)
{
    if (folder != CommonProgramFiles)
        return QString();
    QString dir = qEnvironmentVariable("ARVO_COMMON_FILES");
    if (dir.isEmpty()) {
#ifdef ARVO_DEFAULT_COMMON_FILES
        dir = QStringLiteral(ARVO_DEFAULT_COMMON_FILES);
#endif
    }
    return withoutTrailingSeparator(nativeSeparatorsToSlash(dir));
}

QString FileSystem::SystemDrive()
{
    return QStringLiteral("/");
}

namespace {

// The open listings of all threads. FindFirst reads the folder once and keeps the remaining names
// here, so later changes in the folder do not show in FindNext.
struct FindState {
    QMutex mutex;
    // Handles start at 1 because 0 stands for no listing.
    qint64 next = 1;
    QHash<qint64, QStringList> open;   // names still to hand out
};

FindState& findState()
{
    static FindState s;
    return s;
}

}  // namespace

QString FileSystem::FindFirst(const QString& pattern, int attributes, qint64& handle)
{
    handle = 0;
    const QString p = nativeSeparatorsToSlash(pattern);
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : p.left(slash));
    QString namePattern = p.mid(slash + 1);
    // As a wildcard "*.*" would demand a point in the name, so it is widened to "*"; so is a
    // pattern that ends in a separator.
    if (namePattern.isEmpty() || namePattern == QLatin1String("*.*"))
        namePattern = QStringLiteral("*");
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(namePattern),
                                QRegularExpression::CaseInsensitiveOption);
    const QDir dir(folder);
    if (!dir.exists())
        return QString();
    const bool foldersOnly = (attributes & 16) != 0;
    // Nothing here filters out "." and "..", so a pattern such as "*" also returns these two, and
    // callers that descend into folders must skip them.
    QDir::Filters filters = QDir::Dirs | QDir::Hidden | QDir::System;
    if (!foldersOnly)
        filters |= QDir::Files;
    QStringList names;
    for (const QString& name : dir.entryList(filters, QDir::Name | QDir::IgnoreCase)) {
        if (re.match(name).hasMatch())
            names.append(name);
    }
    if (names.isEmpty())
        return QString();
    const QString first = names.takeFirst();
    FindState& st = findState();
    // The lock is taken only after the folder has been read, so a slow folder does not hold up the
    // listings of other threads. A single match still opens a handle, with an empty list behind
    // it.
    QMutexLocker lock(&st.mutex);
    handle = st.next++;
    st.open.insert(handle, names);
    return first;
}

QString FileSystem::FindNext(qint64 handle)
{
    FindState& st = findState();
    QMutexLocker lock(&st.mutex);
    auto it = st.open.find(handle);
    // An unknown or released handle looks the same as the end. A caller that stops before the end
    // must call FindClose, or the names left stay in the table.
    if (it == st.open.end())
        return QString();
    if (it->isEmpty()) {
        // The end of the listing: callers stop here without closing, so the handle ends itself.
        st.open.erase(it);
        return QString();
    }
    return it->takeFirst();
}

void FileSystem::FindClose(qint64& handle)
{
    FindState& st = findState();
    QMutexLocker lock(&st.mutex);
    st.open.remove(handle);
    handle = 0;
}

qint64 FileSystem::DiskFreeSpace(const QString& path)
{
    QStorageInfo info(path);
    if (!info.isValid() || !info.isReady())
        return -1;
    return info.bytesAvailable();
}

int FileSystem::DeleteFolderShell(const QString& folder, const QString&, qint64, int)
{
    // For QDir an empty path means the current folder, so it must not get as far as the deletion.
    if (folder.trimmed().isEmpty())
        return EINVAL;
    const QFileInfo fi(folder);
    const QString canonical = fi.canonicalFilePath();
    // exists() follows a link and is false when its target is gone; the second test lets such a
    // link still be deleted.
    if (!fi.exists() && !fi.isSymLink())
        return ENOENT;
    // Never empty the whole tree or a user's home by a slip of a caller.
    if (canonical == QLatin1String("/") || canonical == QDir(QDir::homePath()).canonicalPath())
        return EPERM;
    // A link is removed itself and its target stays. A plain file given as the folder is removed
    // as well.
    if (fi.isSymLink() || !fi.isDir())
        return QFile::remove(folder) ? 0 : EIO;
    // EIO stands for any failure, and part of the content may be gone by then.
    return QDir(folder).removeRecursively() ? 0 : EIO;
}

QString ApiConstants::ShellErrorText(int error)
{
    if (error == 0)
        return QStringLiteral("The operation completed successfully.");
    return QString::fromLocal8Bit(std::strerror(error));
}
