#include "shared/general/capturefolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace CaptureFolders {
namespace {

// Makes `path` (and its parents) and narrows it to the owner. A symbolic link or a folder of
// another user is not ours to write into.
bool ensurePrivateFolder(const QString& path)
{
    QFileInfo info(path);
    if (info.isSymLink())
        return false;
    if (!info.exists() && !QDir().mkpath(path))
        return false;
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return ::chmod(native.constData(), 0700) == 0;
}

} // namespace

QString DataFolderPath()
{
    QString folder = qEnvironmentVariable("ARVO_CAPTURE_DATA");
    if (folder.isEmpty()) {
        QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        if (dataHome.isEmpty())
            dataHome = QDir::homePath() + QStringLiteral("/.local/share");
        folder = dataHome + QStringLiteral("/Brindle/Arvo Capture v4");
    }
    return QDir::cleanPath(folder);
}

QString DataFolder()
{
    const QString folder = DataFolderPath();
    // Made and narrowed once: the access log and the e-mail files ask for it every time they write.
    static QString made;
    if (folder != made || !QFileInfo(folder).isDir()) {
        if (ensurePrivateFolder(folder))
            made = folder;
    }
    return folder;
}

QString RemoteAccessLogsFolder() { return DataFolderPath() + QStringLiteral("/Remote Access Logs"); }
QString ZirAccessLogsFolder() { return DataFolderPath() + QStringLiteral("/ZIR Access Logs"); }
QString DirectoryFolder() { return DataFolderPath() + QStringLiteral("/Directory"); }
QString DefaultDirectoryFile() { return DirectoryFolder() + QStringLiteral("/default.dir"); }

QString MessageFolder()
{
    const QString folder = DataFolder() + QStringLiteral("/Messages");
    return ensurePrivateFolder(folder) ? folder : QString();
}

QString ProgramFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

} // namespace CaptureFolders
