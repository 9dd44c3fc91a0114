// The capture program's single-copy lock and its claims on what copies share.
#include "capture/shell/core/singleinstance.h"

#include "capture/engine/logfolderclaims.h"
#include "capture/shell/core/logwindowlist.h"
#include "platform/errors/raisederror.h"
#include "platform/widgetry/offloop.h"
#include "shared/logmodel/cstream.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QWaitCondition>

#include <algorithm>
#include <memory>

#include <unistd.h>

namespace {
QString lockName()
{
    return QStringLiteral("arvo-harvestor-%1.lock").arg(::geteuid());
}

QString folderOf(const QString& file)
{
    return QFileInfo(file).absolutePath();
}
}  // namespace

SingleInstance::SingleInstance(const QString& storeFile) : m_storeFile(storeFile)
{
    makeLocks();
}

void SingleInstance::makeLocks()
{
    if (!m_lock)
        m_lock = std::make_unique<platform::SingleCopyLock>(lockName());
    if (!m_store)
        m_store = std::make_unique<platform::SharedFolderLock>(folderOf(m_storeFile), QFileInfo(m_storeFile).fileName());
}

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::lockFilePath()
{
    return platform::SingleCopyLock(lockName()).path();
}

void SingleInstance::releaseLogFolders()
{
    // A claim still being taken on a slow disk is let go as soon as it is made.
    if (m_claimsAsked) {
        const QMutexLocker guard(&m_claimsAsked->mutex);
        m_claimsAsked->released = true;
    }
    LogFolderClaims::Drop(this);
}

void SingleInstance::release()
{
    releaseLogFolders();
    if (m_store)
        m_store->release();
    if (m_lock)
        m_lock->release();
}

bool SingleInstance::releaseOffLoop(int waitMs)
{
    releaseLogFolders();
    std::shared_ptr<platform::SingleCopyLock> lock(std::move(m_lock));
    std::shared_ptr<platform::SharedFolderLock> store(std::move(m_store));
    if (!(lock && lock->isHeld()) && !(store && store->isHeld()))
        return true;
    struct LetGo {
        QMutex mutex;
        QWaitCondition ended;
        bool done = false;
    };
    const auto letGo = std::make_shared<LetGo>();
    // A look: the drain does not wait for it beyond a moment.
    (void)OffLoop::Look(QStringLiteral("Letting go of the single-copy lock and the claim on the settings store ") + m_storeFile,
                        [lock, store, letGo] {
                            lock->release();
                            store->release();
                            const QMutexLocker guard(&letGo->mutex);
                            letGo->done = true;
                            letGo->ended.wakeAll();
                        });
    QMutexLocker guard(&letGo->mutex);
    const QDeadlineTimer deadline(std::max(0, waitMs));
    while (!letGo->done)
        if (!letGo->ended.wait(&letGo->mutex, deadline))
            break;
    return letGo->done;
}

bool SingleInstance::claimLogFolders()
{
    // Each folder is claimed off the event loop (OffLoop), each on a worker of its own, for a log's
    // disk may stall: such a folder holds up the program's start by kUnansweredClaimMs once the
    // others have answered (kClaimWaitMs when none does), and its log's own start claims it again
    // (and is refused there when another copy records it). A claim still waiting for its disk when
    // the program ends is not waited for (a look, as a share may never answer): it is named, and
    // the kernel lets it go with the process.
    const auto asked = std::make_shared<ClaimsAsked>();
    m_claimsAsked = asked;
    const int count = LogWindowList::StoredLogCount();
    for (int n = 1; n <= count; ++n) {
        CStream stream;
        try {
            stream.Load(qint16(n), QString());
        } catch (const RaisedError&) {
            continue;   // the log's load says what is wrong with it
        }
        if (!stream.Enabled())
            continue;
        {
            const QMutexLocker guard(&asked->mutex);
            ++asked->pending;
        }
        (void)OffLoop::Look(QStringLiteral("Claiming the log folder ") + stream.LogPath(),
                             [asked, owner = static_cast<const void*>(this), folder = stream.LogPath()] {
            const bool elsewhere = LogFolderClaims::Take(owner, folder, false) == LogFolderClaims::Result::HeldElsewhere;
            QMutexLocker guard(&asked->mutex);
            if (elsewhere && asked->heldElsewhere.isEmpty())
                asked->heldElsewhere = folder;
            --asked->pending;
            asked->othersWaited = QDeadlineTimer(kUnansweredClaimMs);
            asked->answered.wakeAll();
            if (asked->released) {
                guard.unlock();
                LogFolderClaims::Drop(owner);   // the claims were let go while this one was taken
            }
        });
    }
    QMutexLocker guard(&asked->mutex);
    const QDeadlineTimer deadline(kClaimWaitMs);
    while (asked->pending > 0 && asked->heldElsewhere.isEmpty())
        if (!asked->answered.wait(&asked->mutex, std::min(deadline, asked->othersWaited)))
            break;
    if (!asked->heldElsewhere.isEmpty()) {
        m_problem = QStringLiteral("another copy records the log in %1").arg(asked->heldElsewhere);
        return false;
    }
    if (asked->pending > 0)
        m_note += (m_note.isEmpty() ? QString() : QStringLiteral("; ")) +
                  QStringLiteral("%1 log folders had not answered when the start went on: each of those logs claims its "
                                 "folder as it starts")
                      .arg(asked->pending);
    return true;
}

SingleInstance::Result SingleInstance::acquire()
{
    m_problem.clear();
    m_note.clear();
    makeLocks();
    if (!QFileInfo::exists(folderOf(m_storeFile)))
        QDir().mkpath(folderOf(m_storeFile));   // as the store's first write would make it
    switch (m_store->acquire()) {
    case platform::SharedFolderLock::Result::Acquired:
        break;
    case platform::SharedFolderLock::Result::HeldElsewhere:
        m_problem = QStringLiteral("another copy runs with the settings store %1").arg(m_storeFile);
        return Result::AlreadyRunning;
    case platform::SharedFolderLock::Result::Failed:
        m_note = QStringLiteral("the settings store %1 could not be claimed for this copy: %2").arg(m_storeFile, m_store->problem());
        break;
    }
    if (!claimLogFolders()) {
        release();
        return Result::AlreadyRunning;
    }
    const platform::SingleCopyLock::Result user = m_lock->acquire();
    if (user == platform::SingleCopyLock::Result::Acquired)
        return Result::Acquired;
    release();
    m_problem = m_lock->problem();
    return user == platform::SingleCopyLock::Result::HeldElsewhere ? Result::AlreadyRunning : Result::Failed;
}
