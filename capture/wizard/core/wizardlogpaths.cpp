// Where the logs of a setup wizard run lie.
#include "capture/wizard/core/wizardlogpaths.h"

#include "capture/logsettings/core/clientfolder.h"
#include "capture/wizard/core/wizardrunstate.h"
#include "shared/logmodel/cstream.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/networkshares.h"
#include "shared/general/bdgeneral.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Anything at the path, a dangling link included.
bool present(const QString& path)
{
    // lstat looks at the link itself. With stat a dangling link would seem missing, and the mkdir
    // at its path would then fail.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isFolder(const QString& path)
{
    // stat follows links, so a link to a folder counts as a folder here.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writable by this user and not on a read-only volume.
bool writableFolder(const QString& path)
{
    // Making an entry in a folder takes both write and search permission.
    return ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

}  // namespace

QString WizardLogPaths::CreateFolderTree(const QString& typed)
{
    if (typed.trimmed().isEmpty() || NetworkShares::PathIsUNC(typed) || !QDir::isAbsolutePath(typed))
        return QString();
    // Removes doubled and trailing slashes and resolves "." and "..", so that the climb below goes
    // up one real folder at a time.
    const QString path = QDir::cleanPath(typed);
    if (present(path))
        return isFolder(path) && writableFolder(path) ? path : QString();

    // The missing folders, from the top down, below the deepest one that is there.
    QStringList missing;
    QString top = path;
    // For "/data/logs/A" with only "/data" there, missing becomes "/data/logs", "/data/logs/A" and
    // top ends as "/data".
    while (!present(top)) {
        missing.prepend(top);
        const QString parent = QFileInfo(top).path();
        // The root is its own parent; without this stop the climb would never end.
        if (parent == top)
            return QString();
        top = parent;
    }
    // The climb can also end at a file or a dangling link, and no folder can be made below those.
    if (!isFolder(top))
        return QString();

    QStringList made;
    bool created = true;
    for (const QString& folder : std::as_const(missing)) {
        // Making the folders is itself the test, so permissions, read-only volumes and bad names
        // all show up as a failed mkdir. One failure ends the loop, but the folders made before it
        // are still removed below.
        if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0) {
            created = false;
            break;
        }
        // Prepending puts the deepest folder first, the order rmdir needs, since a parent is not
        // empty until its child is gone.
        made.prepend(folder);
    }
    // rmdir removes a folder only while it is empty and never follows a link: what someone else put
    // into a folder made here stays, with the folder.
    for (const QString& folder : std::as_const(made))
        if (::rmdir(QFile::encodeName(folder).constData()) != 0)
            WriteDebugLog(QStringLiteral("Setup wizard: the test folder \"%1\" could not be removed again").arg(folder),
                          dlProcedure);
    // top existed before the test, so it still stands after the removal; the typed folder itself
    // does not.
    return created ? top : QString();
}

QString WizardLogPaths::SeedPathWithName(const QString& folderText, const QString& logName)
{
    if (logName.isEmpty() || logName == QLatin1String(".") || logName == QLatin1String(".."))
        return folderText;
    const QString parent = FileSystem::ParentFolder(folderText);
    if (parent.isEmpty())
        return folderText;
    // A separator left in the name would add a folder level: "AC/DC" becomes "AC_DC".
    QString name = logName;
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    // The root already ends in "/", so "/Logger1" and "News" give "/News", not "//News".
    return parent.endsWith(QLatin1Char('/')) ? parent + name : parent + QLatin1Char('/') + name;
}

QString WizardLogPaths::BrowseStartFolder(const QString& folderText)
{
    // The parent is returned without a look at whether it exists.
    return FileSystem::FolderExists(folderText) ? folderText : FileSystem::ParentFolder(folderText);
}

QString WizardLogPaths::ShareFolder(const WizardRunState& run)
{
    if (!run.m_sBaseLogPath.isEmpty())
        return run.m_sBaseLogPath;
    const QString recorded = NetworkShares::SharePath(QString::fromLatin1(ClientFolder::kLogShareName));
    return recorded.isEmpty() ? CStream::BaseLogPath() : recorded;
}

QString WizardLogPaths::ClientFolderOf(const QString& logPath, const QString& computerName, const QString& shareFolder)
{
    const QString client = ClientFolder::LogClientPath(logPath, computerName, shareFolder, QLatin1Char('/'));
    if (!client.isEmpty())
        return client;
    WriteDebugLog(QStringLiteral("Setup wizard: no share reaches the log folder \"%1\"; clients use it as it is").arg(logPath),
                  dlProcedure);
    return logPath;
}
