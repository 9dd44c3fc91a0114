// Drive keys and capacities.
#include "capture/logsettings/core/driveinfo.h"

#include "platform/widgetry/offloop.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QSet>
#include <QStorageInfo>

#include <mutex>

namespace {
DriveInfo::Source& source()
{
    static DriveInfo::Source s;
    return s;
}

// The look-ups' answers and the folders being looked up. Never destroyed: a look-up a volume
// holds may answer after the program's static objects are gone.
struct Lookups {
    std::mutex mutex;
    QHash<QString, DriveInfo::Drive> answered;
    QSet<QString> underWay;
};

Lookups& lookups()
{
    static Lookups* l = new Lookups;
    return *l;
}

// Whether path's drive follows without a look-up (and what it is).
std::optional<DriveInfo::Drive> withoutLookup(const QString& path)
{
    if (source().driveKey) {
        DriveInfo::Drive d;
        d.key = source().driveKey(path);
        d.capacity = source().capacity ? source().capacity(d.key) : 0.0;
        return d;
    }
    if (path.isEmpty())
        return DriveInfo::Drive();
    if (const QString key = DriveInfo::WindowsDriveKey(path); !key.isEmpty())
        return DriveInfo::Drive{key, 0.0};
    return std::nullopt;
}

QString nearestExistingFolder(const QString& path)
{
    QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!p.isEmpty() && !QFileInfo(p).isDir()) {
        const QString up = QFileInfo(p).path();
        if (up == p)
            break;
        p = up;
    }
    return p;
}
}

QString DriveInfo::WindowsDriveKey(const QString& path)
{
    if (path.startsWith(QStringLiteral("\\\\"))) {
        // \\server\share\folder: up to, not including, the backslash after the share name.
        const qsizetype n = path.indexOf(QLatin1Char('\\'), 2);
        if (n < 0)
            return path;
        const qsizetype m = path.indexOf(QLatin1Char('\\'), n + 1);
        return m < 0 ? path : path.left(m);
    }
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter())
        return path.left(2);
    return QString();
}

QString DriveInfo::DriveKeyOf(const QString& path)
{
    if (source().driveKey)
        return source().driveKey(path);
    const QString windowsKey = WindowsDriveKey(path);
    if (!windowsKey.isEmpty())
        return windowsKey;
    if (path.isEmpty())
        return QString();
    const QStorageInfo storage(nearestExistingFolder(path));
    return storage.isValid() ? storage.rootPath() : QString();
}

double DriveInfo::CapacityOf(const QString& driveKey)
{
    if (source().capacity)
        return source().capacity(driveKey);
    if (driveKey.isEmpty() || !WindowsDriveKey(driveKey).isEmpty())
        return 0.0;
    const QStorageInfo storage(driveKey);
    return storage.isValid() ? double(storage.bytesTotal()) : 0.0;
}

std::optional<DriveInfo::Drive> DriveInfo::Known(const QString& path)
{
    if (auto d = withoutLookup(path))
        return d;
    Lookups& l = lookups();
    const std::lock_guard lock(l.mutex);
    const auto it = l.answered.constFind(path);
    if (it == l.answered.constEnd())
        return std::nullopt;
    return *it;
}

void DriveInfo::Ask(const QString& path)
{
    if (withoutLookup(path))
        return;
    DriveAnswers& told = answers();   // made on the event loop, before any look-up answers
    Lookups& l = lookups();
    {
        const std::lock_guard lock(l.mutex);
        if (l.underWay.contains(path))
            return;
        l.underWay.insert(path);
    }
    // A volume that never answers holds only its look: the program's end does not wait for it.
    OffLoop::Then(OffLoop::Look(QStringLiteral("Looking up the drive of %1").arg(path),
                                [path, &l] {
                                    Drive d;
                                    d.key = DriveKeyOf(path);
                                    d.capacity = d.key.isEmpty() ? 0.0 : CapacityOf(d.key);
                                    const std::lock_guard lock(l.mutex);
                                    l.answered.insert(path, d);
                                    l.underWay.remove(path);
                                }),
                  &told, [path, &told] { emit told.answered(path); });
}

DriveAnswers& DriveInfo::answers()
{
    // Never destroyed, as the answers.
    static DriveAnswers* a = new DriveAnswers;
    return *a;
}

void DriveInfo::setSource(const Source& s)
{
    source() = s;
}

void DriveInfo::resetSource()
{
    source() = Source();
}
