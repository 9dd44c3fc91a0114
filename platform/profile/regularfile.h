// Opening the files the system keeps in settings and log folders: regular files only, of a sane size,
// and never written through a symbolic link at the last path component.
#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

class RegularFile {
public:
    static constexpr qint64 kMaxReadBytes = 16 * 1024 * 1024;

    enum class Status {
        Ok,        // data holds the whole file
        Missing,   // no such file (ENOENT): the caller may treat it as empty
        Refused,   // exists but cannot be read, is no regular file or is too large: never treat as empty
    };
    struct ReadResult {
        Status status = Status::Missing;
        QByteArray data;
        int error = 0;   // errno of the failure, 0 for a refusal of our own
        QString reason;  // for the debug line
    };

    // Opens without blocking (a FIFO or device never waits), checks with fstat that it is a regular
    // file and reads at most maxBytes. A symbolic link is followed for reading. Every refusal writes
    // a diagnostic line.
    static ReadResult read(const QString& path, qint64 maxBytes = kMaxReadBytes);

    // Appends bytes to a regular file, creating it (0666 less the umask) when missing. Never through
    // a symbolic link at the last component; a FIFO or device is refused without waiting.
    static bool append(const QString& path, const QByteArray& bytes);

    // Opens a descriptor on a regular file with the given open flags (O_RDONLY, O_RDWR, O_CREAT ...),
    // without blocking on a FIFO or device; a descriptor opened for writing never goes through a
    // symbolic link at the last component. -1 (with a diagnostic line, except for a missing file
    // opened without O_CREAT) when refused; errno is kept.
    static int open(const QString& path, int flags, int mode = 0666);

    // For a rewrite by rename: the path that is to be replaced. A symbolic link at the last component
    // is replaced by the new regular file only when it points into the same folder; a link that points
    // elsewhere (or dangles outside) is refused (false, with a diagnostic line).
    static bool mayReplace(const QString& path);
};

}  // namespace platform
