// Claims on the log folders this copy records.
#include "capture/engine/logfolderclaims.h"

#include "platform/errors/raisederror.h"
#include "platform/winmsg/sharedfolderlock.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/settingskeys.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <map>
#include <memory>
#include <set>
#include <utility>

#include <sys/stat.h>

namespace {

// A folder by what it is, not by how it is written: two paths of one folder share the claim.
using FolderId = std::pair<dev_t, ino_t>;

struct Claim {
    std::unique_ptr<platform::SharedFolderLock> lock;
    std::set<const void*> owners;
    std::set<const void*> heirs;   // owners that close a gone recorder's files
};

struct Claims {
    QMutex mutex;
    QWaitCondition acquired;
    std::map<FolderId, Claim> claims;
    // Folders whose lock is being taken: the folder's lock is taken outside the mutex (a disk that
    // stalls holds that claim alone, never the others nor the event loop's questions), one taker a
    // folder at a time (two locks of one process on one folder would refuse each other).
    std::set<FolderId> acquiring;
};
Claims& claims()
{
    static Claims c;
    return c;
}

}  // namespace

LogFolderClaims::Result LogFolderClaims::Take(const void* owner, const QString& folder, bool create, QString* problem)
{
    Claims& g = claims();
    const auto fail = [problem](Result result, const QString& why) {
        if (problem)
            *problem = why;
        return result;
    };
    if (folder.trimmed().isEmpty())
        return fail(Result::NotClaimed, QStringLiteral("the log has no folder"));
    if (create && !QDir(folder).exists())
        QDir().mkpath(folder);
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(Result::NotClaimed, QStringLiteral("the folder %1 is not there").arg(folder));
    const FolderId id{st.st_dev, st.st_ino};
    {
        QMutexLocker guard(&g.mutex);
        for (;;) {
            const auto it = g.claims.find(id);
            if (it != g.claims.end()) {
                it->second.owners.insert(owner);
                return Result::Claimed;
            }
            if (g.acquiring.insert(id).second)
                break;
            g.acquired.wait(&g.mutex);
        }
    }
    auto lock = std::make_unique<platform::SharedFolderLock>(folder);
    const platform::SharedFolderLock::Result result = lock->acquire();
    QMutexLocker guard(&g.mutex);
    g.acquiring.erase(id);
    g.acquired.wakeAll();
    if (result == platform::SharedFolderLock::Result::HeldElsewhere)
        return fail(Result::HeldElsewhere, HeldElsewhereText(folder));
    if (result != platform::SharedFolderLock::Result::Acquired)
        return fail(Result::NotClaimed, lock->problem());
    Claim claim;
    claim.lock = std::move(lock);
    claim.owners.insert(owner);
    g.claims.emplace(id, std::move(claim));
    return Result::Claimed;
}

void LogFolderClaims::Drop(const void* owner)
{
    Claims& g = claims();
    QMutexLocker guard(&g.mutex);
    for (auto it = g.claims.begin(); it != g.claims.end();) {
        it->second.owners.erase(owner);
        it->second.heirs.erase(owner);
        it = it->second.owners.empty() ? g.claims.erase(it) : std::next(it);
    }
}

void LogFolderClaims::Pass(const void* owner, const void* heir)
{
    Claims& g = claims();
    QMutexLocker guard(&g.mutex);
    for (auto& [id, claim] : g.claims)
        if (claim.owners.erase(owner) > 0) {
            claim.owners.insert(heir);
            claim.heirs.insert(heir);
        }
}

bool LogFolderClaims::HeirStillWrites(const void* owner)
{
    Claims& g = claims();
    QMutexLocker guard(&g.mutex);
    for (const auto& [id, claim] : g.claims)
        if (claim.owners.count(owner) > 0 && !claim.heirs.empty())
            return true;
    return false;
}

void LogFolderClaims::RefuseUnlessClaimed(Result result, const QString& folder, const QString& problem)
{
    if (result == Result::HeldElsewhere) {
        WriteDebugLog(QStringLiteral("Exit CLogRecorder::StartLogging (another copy records %1)").arg(folder), dlNotice);
        throw RaisedError(kHeldElsewhereError, QStringLiteral("CLog.StartLogging"), problem);
    }
    if (result == Result::NotClaimed)
        WriteDebugLog(QStringLiteral("The log folder is recorded without a claim: ") + problem, dlFailure);
}

QString LogFolderClaims::HeldElsewhereText(const QString& folder)
{
    return QStringLiteral("Another copy of %1 records this log (%2): this copy does not record it")
        .arg(SettingsKeys::kProgramTitle, folder);
}
