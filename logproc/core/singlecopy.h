// The log processor runs once per user: a lock held for the process's life on
// "arvo-logproc-<uid>.lock" in the user's private lock folder (platform::privateLockFolder),
// where no other user can create or hold it, and the process id kept in LastProcessID under the
// log list key for the capture program.
#pragma once

#include "platform/winmsg/singlecopylock.h"

#include <QString>

class SingleCopy {
public:
    SingleCopy();
    SingleCopy(const SingleCopy&) = delete;
    SingleCopy& operator=(const SingleCopy&) = delete;

    // True when this process may run: no other copy holds the lock and LastProcessID names no
    // running copy of this program. On success LastProcessID is set to this process.
    bool acquire(const QString& logListKey);
    // After a refusal: true when another copy runs; false when the test itself failed (problem()
    // says why).
    bool anotherCopyRuns() const { return m_anotherCopy; }
    QString problem() const { return m_problem; }
    static QString lockFilePath();

private:
    platform::SingleCopyLock m_lock;
    bool m_anotherCopy = false;
    QString m_problem;
};
