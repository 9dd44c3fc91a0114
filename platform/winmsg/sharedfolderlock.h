// One copy of a program per shared thing, whatever each copy's environment: an exclusive claim on a
// folder (a log folder), or on one named file in it (the settings store), that every process sees
// the same way, so two copies find each other even when their runtime, cache or home folders differ
// and the per-user lock (SingleCopyLock) lies in two places.
//
// The claim is a read lock on one byte of the folder itself (an open file description lock, placed
// after a check, under the folder's FileLock, that no other description holds that byte). It leaves
// no file behind, the kernel drops it when its holder ends however it ends, and it never blocks the
// writers that take the folder's FileLock for a moment (flock and record locks never meet). Two
// claims of one process conflict as two of different processes do.
#pragma once

#include <QString>

namespace platform {

class SharedFolderLock {
public:
    enum class Result {
        Acquired,
        HeldElsewhere,   // another holder has it (another process, or another claim of this one)
        Failed,          // the folder cannot be opened or locked; problem() says why
    };

    // folder: the folder claimed. name: one file of it claimed on its own (the claims of two names
    // in one folder never meet), or empty for the folder as a whole.
    explicit SharedFolderLock(const QString& folder, const QString& name = QString());
    ~SharedFolderLock();
    SharedFolderLock(const SharedFolderLock&) = delete;
    SharedFolderLock& operator=(const SharedFolderLock&) = delete;

    // Never waits for another holder; waits at most a few seconds for a writer of the folder.
    Result acquire();
    // An unlock and a close: on a share each is a request to its server, which may not answer
    // (a log folder's claim is let go on a worker, LogFolderClaims).
    void release();
    bool isHeld() const { return m_fd >= 0; }
    QString folder() const { return m_folder; }
    // Why the last acquire() did not give Acquired; empty after success.
    QString problem() const { return m_problem; }

private:
    QString m_folder;
    QString m_name;
    QString m_problem;
    int m_fd = -1;
};

}  // namespace platform
