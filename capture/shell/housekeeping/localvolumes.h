// The mounted volumes, for the disk space watch: a "drive" is the mounted volume that holds a
// folder, named by its mount point; the fixed drives are the local, writable disk volumes.
//
// Two kinds of calls here. MountTable, FixedDrives, HolderOf and DriveOfResolved read only the
// kernel's mount table (or work on lists already read): they never touch a volume. LookAt,
// ExistingFolder, Mounted and DriveOf touch the volumes they name, and such a call waits for as
// long as the volume does not answer (a dying disk, a share whose server is gone): they belong on a
// worker, never on the event loop (see DiskSpaceWatch).
#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace LocalVolumes {

struct Volume {
    QString mountPoint;
    QString type;             // file system type
    QString source;           // device or server
    quint64 device = 0;       // one number for every mount point of one file system
    bool fixed = false;       // a local disk volume that can be written
    qint64 bytesFree = -1;    // free to this user; -1 when it cannot be read
};

// What a look at one volume found.
struct Answer {
    bool folder = false;      // its mount point is a folder (a mount over a file is no drive)
    qint64 bytesFree = -1;    // -1 when it cannot be read
};

// Every mounted volume as the mount table states it, in its order (a later mount over the same
// point wins): mount point, type, source, device number and whether it is a fixed drive, all from
// the table. Nothing of a volume is touched; bytesFree stays -1.
QList<Volume> MountTable();

// One line of /proc/self/mountinfo as a volume (bytesFree -1); false for a line that is none.
bool ParseMountInfo(const QByteArray& line, Volume& volume);

// Looks at a volume: whether its mount point is a folder, and its free space. Touches it.
Answer LookAt(const Volume& volume);

// The mount table with every fixed volume looked at (bytesFree filled in; one whose mount point is
// no folder left out). Touches every fixed volume, and only those.
QList<Volume> Mounted();

// The volumes a test gives instead of the mount table (with their free space as bytesFree), and
// optionally how a look at one of them goes (by default it answers with the given free space at
// once); empty functions restore the real ones.
void setSource(std::function<QList<Volume>()> source, std::function<Answer(const Volume&)> look = {});

// The fixed drives: one entry per file system (named by its first mount point), in mount order.
QList<Volume> FixedDrives(const QList<Volume>& volumes);

// The volume whose mount point is the longest one path lies under, by name alone (links are not
// followed); nullptr when none does.
const Volume* HolderOf(const QString& path, const QList<Volume>& volumes);

// Whether a log folder may lie on a fixed drive, by its name alone: false for a network path
// ("//server", "\\server"), a relative path, or a folder whose name lies on a volume that is no
// fixed drive (a network or pseudo file system is never touched to learn more).
bool MayBeOnFixedDrive(const QString& folder, const QList<Volume>& volumes);

// The nearest existing folder of path (or of its parents), made absolute and free of links; "/"
// when none exists. Touches every folder on the way.
QString ExistingFolder(const QString& path);

// The mount point naming the drive that holds a folder already resolved by ExistingFolder: the one
// FixedDrives would give for that file system; empty for a folder on no fixed drive.
QString DriveOfResolved(const QString& resolved, const QList<Volume>& volumes);

// DriveOf as one call: MayBeOnFixedDrive, then ExistingFolder (touching the folder) and
// DriveOfResolved. Empty for a network path ("//server", "\\server"), a relative path, or a
// folder on no fixed drive.
QString DriveOf(const QString& folder, const QList<Volume>& volumes);

// One line of the mount table with its octal escapes undone ("\040" is a blank).
QString Unescape(const QString& field);

}  // namespace LocalVolumes
