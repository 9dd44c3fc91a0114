// Helpers that run programs as another user.
#include "testsupport/otheruser.h"

#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {
// Lets a root process act through the "nobody" account: start programs as it, open folders to it
// and hand files to it. canRunAsNobody tells whether the account, root rights and runuser are
// there, so it comes before the others. The account is looked up anew on each call, because
// getpwnam returns storage that a later lookup may overwrite.
const struct passwd* nobody()
{
    return ::getpwnam("nobody");
}
}  // namespace

bool canRunAsNobody()
{
    return ::geteuid() == 0 && nobody() && QFileInfo::exists(QStringLiteral("/usr/sbin/runuser"));
}

void openFolderToEveryone(const QString& folder)
{
    const QString root = QDir::cleanPath(sandboxRoot());
    QString at = QDir::cleanPath(folder);
    ::chmod(QFile::encodeName(at).constData(), 0777);
    // Every folder above it, up to the file system's root, must let others pass through.
    for (at = QFileInfo(at).absolutePath(); !at.isEmpty() && at != QStringLiteral("/"); at = QFileInfo(at).absolutePath()) {
        struct stat st {};
        // Only a missing pass-through bit is added, and only under the sandbox's root: a folder
        // with mode 0700 becomes 0701, which lets others through without letting them list it.
        if (::stat(QFile::encodeName(at).constData(), &st) == 0 && (st.st_mode & S_IXOTH) == 0
            && at.startsWith(root))
            ::chmod(QFile::encodeName(at).constData(), (st.st_mode & 07777) | S_IXOTH);
    }
}

std::optional<int> runAsNobody(const QString& program, const QStringList& args, int timeoutMs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral("/usr/sbin/runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("nobody"),
                                                                 QStringLiteral("--"), program}
                                                         + args);
    if (!child.waitForStarted(timeoutMs) || !child.waitForFinished(timeoutMs)) {
        // Covers a failed start as well as a timeout; the second wait gives the killed process
        // time to be reaped before child is destroyed.
        child.kill();
        child.waitForFinished(5000);
        return std::nullopt;
    }
    // After a crash the exit code means nothing, so it is not passed on.
    if (child.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return child.exitCode();
}

bool giveToNobody(const QString& path)
{
    const struct passwd* pw = nobody();
    return pw && ::chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid) == 0;
}

}  // namespace testsupport
