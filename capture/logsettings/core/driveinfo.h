// Which drive holds a log folder, and how big that drive is: the planner's view of the disks.
//
// Finding a folder's drive looks at the folder and asks its volume for its size: a share whose
// server has gone, or a dying disk, holds both for as long as it does. DriveKeyOf and CapacityOf do
// it where they are called (a worker's or a log writer's thread, never the event loop). The event
// loop asks with Ask (the look-up runs on a thread of its own, one at a time for a folder) and shows
// what is Known meanwhile: the last answer for the folder, or none yet; DriveAnswers tells on the
// event loop when an answer came. A look-up that a volume holds is never waited for, not even at the
// program's end.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Tells, on the event loop, that a folder's drive look-up has answered.
class DriveAnswers : public QObject {
    Q_OBJECT
signals:
    void answered(const QString& path);
};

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

    // A folder's drive as a look-up found it.
    struct Drive {
        QString key;
        double capacity = 0;   // total bytes; 0 when it could not be read
    };
    // What is known of path's drive without looking at any disk: the last look-up's answer, or none
    // yet. A path whose key follows from its form (a Windows path, an empty one), or any path while
    // a test's source is set, is known at once.
    static std::optional<Drive> Known(const QString& path);
    // Looks path's drive up again on a thread of its own unless a look-up of it is under way; the
    // answer is Known once answers() tells of it. Call on the event loop.
    static void Ask(const QString& path);
    static DriveAnswers& answers();

    // Tests give their own drives: a source replaces both look-ups until reset.
    struct Source {
        std::function<QString(const QString& path)> driveKey;
        std::function<double(const QString& driveKey)> capacity;
    };
    static void setSource(const Source& source);
    static void resetSource();
};
