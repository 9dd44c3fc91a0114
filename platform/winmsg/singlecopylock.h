// One copy of a program per user: an exclusive lock held on a file in the user's private lock
// folder (privateLockFolder(), one fixed place) for the life of the process. The kernel drops the
// lock when the process ends, however it ends. No other user can create, hold or replace the file,
// so no other user can keep the program from starting or get a second copy started.
#pragma once

#include <QString>

namespace platform {

class SingleCopyLock {
public:
    enum class Result {
        Acquired,
        HeldElsewhere,   // another process of this user holds it: a copy runs
        Failed,          // no private folder, or the file cannot be used; problem() says why
    };

    // fileName: the lock file's name in the private folder, e.g. "arvo-harvestor-0.lock".
    explicit SingleCopyLock(const QString& fileName);
    ~SingleCopyLock();
    SingleCopyLock(const SingleCopyLock&) = delete;
    SingleCopyLock& operator=(const SingleCopyLock&) = delete;

    // A lock another process holds is tried again for a moment: a look (isHeldElsewhere) holds it
    // for an instant and must not keep a copy from starting.
    Result acquire();
    // Whether another process holds the lock now (Acquired: none does), found by trying it shared
    // for an instant, never by looking at other processes. Takes nothing for longer than the look.
    Result isHeldElsewhere(QString* problem = nullptr) const;
    void release();
    bool isHeld() const { return m_fd >= 0; }
    // The lock file's full path; empty when no private folder could be used.
    QString path() const;
    // Why the last acquire() did not give Acquired; empty after success.
    QString problem() const { return m_problem; }

private:
    // The lock file opened and checked (a regular file of this user); -1 with the reason in *problem.
    int openFile(bool create, QString* problem) const;
    QString m_fileName;
    QString m_problem;
    int m_fd = -1;
};

}  // namespace platform
