// One copy of the capture program: a lock held for the life of the process on
// "arvo-harvestor-<uid>.lock" in the user's private lock folder (platform::privateLockFolder),
// where no other user can create or hold it, and claims on what copies share however their
// environments differ (their runtime, cache or home folders, where the per-user lock lies
// elsewhere): the settings store (platform::SharedFolderLock) and the folder of every enabled log
// (LogFolderClaims). The kernel drops them all when the process ends.
#pragma once

#include "platform/winmsg/sharedfolderlock.h"
#include "platform/winmsg/singlecopylock.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <memory>

class SingleInstance {
public:
    enum class Result { Acquired, AlreadyRunning, Failed };

    // storeFile: the settings store the copy runs with.
    explicit SingleInstance(const QString& storeFile);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // The shared claims first (a copy of another environment is refused before it makes anything
    // of its own), then the per-user lock. A store whose claim cannot be made (its folder cannot be
    // opened) does not stop the start: note() then says why.
    Result acquire();
    // The logs have started (their recorders hold claims of their own): the start's claims on the
    // log folders end, so a folder this copy no longer records is free for another.
    void releaseLogFolders();
    // Lets go of everything at once, on the calling thread.
    void release();
    // The program's end: lets go of everything on a worker (the store's folder and the lock's may
    // lie on a home share whose server is gone, where an unlock or a close waits for it), waiting
    // at most waitMs for it; true when all was let go by then. What a share still holds is let go
    // by the kernel as the process ends (the end does not wait for it beyond ProgramThreads::Drain).
    bool releaseOffLoop(int waitMs);
    bool isHeld() const { return m_lock && m_lock->isHeld(); }
    // Why the last acquire() did not succeed (empty after success).
    QString problem() const { return m_problem; }
    // What the last acquire() could not make sure of, without stopping the start.
    QString note() const { return m_note; }

    // The lock file; empty when no private folder could be used.
    static QString lockFilePath();

private:
    // Claims the folder of every enabled log the store names; false (problem set) when another copy
    // records one of them. A folder whose disk has not answered kUnansweredClaimMs after the last
    // of the others did (kClaimWaitMs when none answers) is left to its log's start (note set): the
    // logs whose folders answer start at once, whatever one share does.
    static constexpr int kClaimWaitMs = 3000;
    static constexpr int kUnansweredClaimMs = 300;
    bool claimLogFolders();
    // The claims the last claimLogFolders asked for, shared with the threads taking them.
    struct ClaimsAsked {
        QMutex mutex;
        QWaitCondition answered;
        int pending = 0;
        // Until when the claims still out are waited for once another has answered.
        QDeadlineTimer othersWaited{QDeadlineTimer::Forever};
        QString heldElsewhere;
        bool released = false;   // releaseLogFolders came meanwhile
    };
    std::shared_ptr<ClaimsAsked> m_claimsAsked;

    // Made anew by acquire() once releaseOffLoop handed them to a worker.
    void makeLocks();
    std::unique_ptr<platform::SingleCopyLock> m_lock;
    QString m_storeFile;
    std::unique_ptr<platform::SharedFolderLock> m_store;
    QString m_problem;
    QString m_note;
};
