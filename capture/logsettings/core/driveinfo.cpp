// Drive keys and capacities.
#include "capture/logsettings/core/driveinfo.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace {
DriveInfo::Source& source()
{
    static DriveInfo::Source s;
    return s;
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

void DriveInfo::setSource(const Source& s)
{
    source() = s;
}

void DriveInfo::resetSource()
{
    source() = Source();
}
