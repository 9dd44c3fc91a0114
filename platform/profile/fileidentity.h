// Telling whether a file is still the one that was read, for copies of files kept in memory.
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

struct stat;

namespace platform {

// What identifies the contents of a file without reading it. A writer that replaces the file by
// rename gives it a new inode; one that writes in place moves the change time, which no program
// can set back. Times are in nanoseconds.
struct FileIdentity {
    quint64 dev = 0;
    quint64 ino = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    bool operator==(const FileIdentity&) const = default;

    static FileIdentity of(const struct stat& st);
    static std::optional<FileIdentity> of(const QString& path);   // nullopt: no such file

    // The clock the kernel stamps files with (the file system's time, not the program's "now",
    // so never a simulated clock). Take it before reading a file to pass to settledBefore().
    static qint64 fileClockNs();

    // Whether a copy read after `readStartNs` may be trusted for as long as the identity stays
    // the same. Timestamps are only as fine as the file system's clock tick, so two changes within
    // one tick (the second perhaps reusing a freed inode, at the same size) can look identical.
    // Only when the file's times were older than the start of the read by more than a tick must
    // any later change carry a later time.
    bool settledBefore(qint64 readStartNs) const;
};

}  // namespace platform
