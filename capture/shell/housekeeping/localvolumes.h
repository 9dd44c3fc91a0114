// The mounted volumes, for the disk space watch: a "drive" is the mounted volume that holds a
// folder, named by its mount point; the fixed drives are the local, writable disk volumes.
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

// Every mounted volume, in the order of the mount table (a later mount over the same point wins).
QList<Volume> Mounted();

// The volumes a test gives instead of the mount table; an empty function restores it.
void setSource(std::function<QList<Volume>()> source);

// The fixed drives: one entry per file system (named by its first mount point), in mount order.
QList<Volume> FixedDrives(const QList<Volume>& volumes);

// The mount point naming the drive that holds folder (or its nearest existing parent): the one
// FixedDrives would give for that file system. Empty for a network path ("//server", "\\server"),
// a relative path, or a folder on no fixed drive.
QString DriveOf(const QString& folder, const QList<Volume>& volumes);

// One line of the mount table with its octal escapes undone ("\040" is a blank).
QString Unescape(const QString& field);

}  // namespace LocalVolumes
