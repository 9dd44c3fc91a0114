// This user's private runtime folder.
#include "platform/winmsg/privatefolder.h"

#include "platform/errors/diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString leaf()
{
    return QStringLiteral("/arvo-msg-%1").arg(::geteuid());
}

QString runtimeBase()
{
    QString dir = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::tempPath();
    return dir;
}

// The user's own cache folder: in the home folder, where nobody else writes.
QString cacheBase()
{
    QString dir = QFile::decodeName(qgetenv("XDG_CACHE_HOME"));
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir)) {
        const QString home = QFile::decodeName(qgetenv("HOME"));
        if (home.isEmpty() || !QDir::isAbsolutePath(home) || !QDir(home).exists())
            return QString();
        dir = home + QStringLiteral("/.cache");
    }
    return dir;
}

// The home folder of this user's account, for a process started without $HOME.
QString accountHome()
{
    const struct passwd* pw = ::getpwuid(::geteuid());
    return pw && pw->pw_dir ? QFile::decodeName(pw->pw_dir) : QString();
}

// The cache folder for the locks: as cacheBase(), else in the account's home folder.
QString lockCacheBase()
{
    const QString dir = cacheBase();
    if (!dir.isEmpty())
        return dir;
    const QString home = accountHome();
    return home.isEmpty() || !QDir::isAbsolutePath(home) ? QString() : home + QStringLiteral("/.cache");
}

// Why folder (followed through links) is no folder of this user, or one that others may write in
// (or, with closed, enter); empty when it is fine.
QString notOwnFolder(const QString& folder, bool closed)
{
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("not a folder");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("owned by user %1").arg(st.st_uid);
    if ((st.st_mode & (closed ? 077 : 022)) != 0)
        return QStringLiteral("open to other users (mode %1)").arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
    return QString();
}

// The folder, made 0700 when missing; empty when it is not a real folder of this user closed to
// everyone else.
QString checkedFolder(const QString& folder, QString* wrong)
{
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        *wrong = QStringLiteral("cannot create %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }
    struct stat st {};
    QString why;
    if (::lstat(name.constData(), &st) != 0)
        why = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISDIR(st.st_mode))
        why = QStringLiteral("not a folder");
    else if (st.st_uid != ::geteuid())
        why = QStringLiteral("owned by user %1").arg(st.st_uid);
    else if ((st.st_mode & 077) != 0)
        why = QStringLiteral("open to other users (mode %1)").arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
    if (!why.isEmpty()) {
        *wrong = QStringLiteral("folder %1 refused: %2").arg(folder, why);
        return QString();
    }
    return folder;
}

}  // namespace

QString privateRuntimeFolder(QString* problem)
{
    QString first;
    const QString primary = checkedFolder(runtimeBase() + leaf(), &first);
    if (!primary.isEmpty())
        return primary;
    const QString cache = cacheBase();
    QString second = QStringLiteral("no home folder to fall back on");
    if (!cache.isEmpty()) {
        QDir().mkpath(cache);
        const QString fallback = checkedFolder(cache + leaf(), &second);
        if (!fallback.isEmpty()) {
            // Said once for each new reason: every message sent asks again.
            static QMutex mutex;
            static QString reported;
            QMutexLocker lock(&mutex);
            if (reported != first) {
                reported = first;
                diagnostic(QStringLiteral("Private runtime folder: %1; using %2").arg(first, fallback));
            }
            if (problem)
                *problem = first;
            return fallback;
        }
    }
    if (problem)
        *problem = first + QStringLiteral("; ") + second;
    return QString();
}

QString privateLockFolder(QString* problem)
{
    QString why;
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && notOwnFolder(runtime, true).isEmpty()) {
        const QString folder = checkedFolder(runtime + leaf(), &why);
        if (folder.isEmpty() && problem)
            *problem = why;
        return folder;
    }
    const QString cache = lockCacheBase();
    if (cache.isEmpty()) {
        if (problem)
            *problem = QStringLiteral("no runtime folder of this user and no home folder");
        return QString();
    }
    if (!QFileInfo::exists(cache))
        QDir().mkpath(cache);
    if (const QString wrong = notOwnFolder(cache, false); !wrong.isEmpty()) {
        if (problem)
            *problem = QStringLiteral("cache folder %1 refused: %2").arg(cache, wrong);
        return QString();
    }
    const QString folder = checkedFolder(cache + leaf(), &why);
    if (folder.isEmpty() && problem)
        *problem = why;
    return folder;
}

}  // namespace platform
