// The capture program's single-copy lock and its claims on what copies share.
#include "capture/shell/core/singleinstance.h"

#include "capture/engine/logfolderclaims.h"
#include "capture/shell/core/logwindowlist.h"
#include "platform/errors/raisederror.h"
#include "shared/logmodel/cstream.h"

#include <QDir>
#include <QFileInfo>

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

SingleInstance::SingleInstance(const QString& storeFile)
    : m_lock(lockName()), m_storeFile(storeFile), m_store(folderOf(storeFile), QFileInfo(storeFile).fileName())
{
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
    LogFolderClaims::Drop(this);
}

void SingleInstance::release()
{
    releaseLogFolders();
    m_store.release();
    m_lock.release();
}

bool SingleInstance::claimLogFolders()
{
    const int count = LogWindowList::StoredLogCount();
    for (int n = 1; n <= count; ++n) {
        CStream stream;
        try {
            stream.Load(qint16(n), QString());
        } catch (const RaisedError&) {
            continue;   // the log's load says what is wrong with it
        }
        if (stream.Enabled() && LogFolderClaims::Take(this, stream.LogPath(), false) == LogFolderClaims::Result::HeldElsewhere) {
            m_problem = QStringLiteral("another copy records the log in %1").arg(stream.LogPath());
            return false;
        }
    }
    return true;
}

SingleInstance::Result SingleInstance::acquire()
{
    m_problem.clear();
    m_note.clear();
    if (!QFileInfo::exists(folderOf(m_storeFile)))
        QDir().mkpath(folderOf(m_storeFile));   // as the store's first write would make it
    switch (m_store.acquire()) {
    case platform::SharedFolderLock::Result::Acquired:
        break;
    case platform::SharedFolderLock::Result::HeldElsewhere:
        m_problem = QStringLiteral("another copy runs with the settings store %1").arg(m_storeFile);
        return Result::AlreadyRunning;
    case platform::SharedFolderLock::Result::Failed:
        m_note = QStringLiteral("the settings store %1 could not be claimed for this copy: %2").arg(m_storeFile, m_store.problem());
        break;
    }
    if (!claimLogFolders()) {
        release();
        return Result::AlreadyRunning;
    }
    const platform::SingleCopyLock::Result user = m_lock.acquire();
    if (user == platform::SingleCopyLock::Result::Acquired)
        return Result::Acquired;
    release();
    m_problem = m_lock.problem();
    return user == platform::SingleCopyLock::Result::HeldElsewhere ? Result::AlreadyRunning : Result::Failed;
}
