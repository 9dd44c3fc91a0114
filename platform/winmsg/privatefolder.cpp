// This user's private runtime folder.
#include "platform/winmsg/privatefolder.h"

#include "platform/errors/diagnostics.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>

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

}  // namespace platform
