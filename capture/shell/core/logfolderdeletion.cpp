// Checked deletion of a log folder.
#include "capture/shell/core/logfolderdeletion.h"

#include "platform/profile/inifile.h"
#include "platform/widgetry/filesystem.h"
#include "shared/general/capturefolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

const char* const kSystemFolders[] = {"/bin", "/boot", "/dev", "/etc", "/home", "/lib", "/lib32", "/lib64",
                                      "/libx32", "/media", "/mnt", "/opt", "/proc", "/root", "/run", "/sbin",
                                      "/srv", "/sys", "/tmp", "/usr", "/var"};

QString clean(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

// True when `inner` is `outer` or lies below it.
bool within(const QString& inner, const QString& outer)
{
    // Without this an empty outer would become "/" below and hold every absolute path.
    if (outer.isEmpty())
        return false;
    // The slash ends the prefix at a folder boundary: /data/log10 does not lie within /data/log1.
    // The root already ends in one and gets no second.
    return inner == outer || inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
}

QString canonicalOr(const QString& path)
{
    // The canonical path is empty for a path that does not exist; the cleaned spelling then stands
    // in.
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? clean(path) : c;
}

}  // namespace

namespace LogFolderDeletion {

QString Refusal(const QString& logFolder)
{
    if (logFolder.trimmed().isEmpty())
        return QStringLiteral("the log has no folder");
    // Cleaning resolves ".." and drops a trailing slash, so the tests below see the folder's own
    // name.
    const QString path = clean(logFolder);
    if (!QDir::isAbsolutePath(path))
        return QStringLiteral("the folder is not a full path");
    const QFileInfo fi(path);
    // Must come before isDir(), which follows links and would accept a link to a folder. Only the
    // last part of the path is tested here; links further up are resolved by canonicalFilePath().
    if (fi.isSymLink())
        return QStringLiteral("the folder is a link");
    if (!fi.isDir())
        return QStringLiteral("the folder does not exist");
    const QString real = fi.canonicalFilePath();
    if (real == QLatin1String("/"))
        return QStringLiteral("the folder is the root folder");
    for (const char* sys : kSystemFolders) {
        // The match is exact, so folders below these pass. The resolved path catches detours: if
        // /data/all links to the root, /data/all/etc resolves to /etc and is refused.
        if (real == QLatin1String(sys) || path == QLatin1String(sys))
            return QStringLiteral("the folder is a system folder");
    }
    const QString protectedFolders[] = {canonicalOr(QDir::homePath()), canonicalOr(CaptureFolders::ProgramFolder()),
                                        canonicalOr(CaptureFolders::DataFolder()),
                                        canonicalOr(QCoreApplication::applicationDirPath())};
    for (const QString& p : protectedFolders) {
        // The direction matters: refused is a folder that equals or contains a protected one. With
        // the home /home/op, /home/op itself is refused, while /home/op/logs/1 passes.
        if (within(p, real))
            return QStringLiteral("the folder holds a home or program folder");
    }
    const QString ini = platform::findPathNoCase(path + QStringLiteral("/Arvo.ini"));
    const QFileInfo iniInfo(ini);
    // A regular settings file directly in the folder is the evidence that it belongs to a log; a
    // link in its place does not count.
    if (!iniInfo.exists() || iniInfo.isSymLink() || !iniInfo.isFile())
        return QStringLiteral("the folder holds no log settings file");
    return QString();
}

bool Delete(const QString& logFolder, QString* why)
{
    // The check runs on every call, so callers need not ask Refusal() first. *why is written only
    // on failure and keeps its old content on success.
    const QString refusal = Refusal(logFolder);
    if (!refusal.isEmpty()) {
        if (why)
            *why = refusal;
        return false;
    }
    const int rc = FileSystem::DeleteFolderShell(clean(logFolder), QStringLiteral("Deleting AUDIO files"));
    if (rc != 0 && why)
        *why = ApiConstants::ShellErrorText(rc);
    return rc == 0;
}

}  // namespace LogFolderDeletion
