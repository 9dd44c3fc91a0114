// Serialises writers of the files in one folder across threads and processes.
#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Holds an exclusive lock on the folder of a file for its lifetime. The kernel drops the lock when
// its holder dies, even by SIGKILL, so a crashed writer never blocks the next one, and no lock file
// is left beside the data.
class FileLock {
public:
    explicit FileLock(const QString& file, int timeoutMs = 30000);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool isLocked() const { return m_locked; }

private:
    int m_fd = -1;
    bool m_locked = false;
};

// Replaces the file by the bytes so that a reader sees either the old or the new file whole:
// a hidden temporary in the same folder, fsync, rename, fsync of the folder. Call it holding the
// folder's FileLock; it also removes temporaries that a killed writer left. A symbolic link at the
// last component is either written through (its target replaced, the link kept) or itself replaced
// by the new regular file; callers that must not write through links check RegularFile::mayReplace.
// The new file takes `mode` when one is given (0600 for a file that holds secrets: it is never
// readable by others, not even for a moment), else the mode of the file it replaces, else 0666 less
// the umask.
enum class LinkHandling { WriteTarget, ReplaceLink };
bool writeFileAtomically(const QString& file, const QByteArray& bytes, LinkHandling links = LinkHandling::WriteTarget,
                         int mode = -1);

}  // namespace platform
