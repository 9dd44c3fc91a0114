// One copy of the capture program per user: a lock held for the life of the process on
// "arvo-harvestor-<uid>.lock" in the user's private lock folder (platform::privateLockFolder),
// where no other user can create or hold it. The kernel drops the lock when the process ends.
#pragma once

#include "platform/winmsg/singlecopylock.h"

#include <QString>

class SingleInstance {
public:
    enum class Result { Acquired, AlreadyRunning, Failed };

    SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Result acquire();
    void release() { m_lock.release(); }
    bool isHeld() const { return m_lock.isHeld(); }
    // Why the last acquire() did not succeed (empty after success).
    QString problem() const { return m_lock.problem(); }

    // The lock file; empty when no private folder could be used.
    static QString lockFilePath();

private:
    platform::SingleCopyLock m_lock;
};
