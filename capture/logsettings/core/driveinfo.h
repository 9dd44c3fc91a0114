// Which drive holds a log folder, and how big that drive is: the planner's view of the disks.
#pragma once

#include <QString>

#include <functional>

class DriveInfo {
public:
    // The key of the drive holding path. A copied Windows path keeps its own form ("C:" for
    // "C:\Logs\L1", "\\srv\share" for "\\srv\share\logs"); any other path gives the mount point of the
    // file system holding its nearest existing folder.
    static QString DriveKeyOf(const QString& path);
    // Total bytes of the drive of that key (0 when it cannot be read).
    static double CapacityOf(const QString& driveKey);

    // The key by the Windows path rule alone; empty when path has no drive letter or share.
    static QString WindowsDriveKey(const QString& path);

    // Tests give their own drives: a source replaces both look-ups until reset.
    struct Source {
        std::function<QString(const QString& path)> driveKey;
        std::function<double(const QString& driveKey)> capacity;
    };
    static void setSource(const Source& source);
    static void resetSource();
};
