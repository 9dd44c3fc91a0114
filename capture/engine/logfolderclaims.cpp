// Claims on the log folders this copy records.
#include "capture/engine/logfolderclaims.h"

#include "platform/errors/raisederror.h"
#include "platform/widgetry/offloop.h"
#include "platform/winmsg/sharedfolderlock.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/settingskeys.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QStringList>
#include <QWaitCondition>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

// A folder by what it is, not by how it is written: two paths of one folder share the claim.
using FolderId = std::pair<dev_t, ino_t>;

struct Claim {
    std::unique_ptr<platform::SharedFolderLock> lock;
    std::set<const void*> owners;
    std::set<const void*> heirs;   // owners that close a gone recorder's files
    // Its last owner went and its lock is being let go on a worker: a new claim of the folder
    // waits until it is (two locks of one process on one folder would refuse each other).
    bool letGo = false;
};

struct Claims {
    QMutex mutex;
    QWaitCondition acquired;
    std::map<FolderId, Claim> claims;
    // Folders whose lock is being taken: the folder's lock is taken outside the mutex (a disk that
    // stalls holds that claim alone, never the others nor the event loop's questions), one taker a
    // folder at a time (two locks of one process on one folder would refuse each other).
    std::set<FolderId> acquiring;
    // The folders, as written, of the claims not answered yet (their disk may not answer at all).
    std::multiset<QString> asked;
};
Claims& claims()
{
    // Never destroyed: a release on a share that answers only after the program's end still finds it.
    static Claims* const c = new Claims;
    return *c;
}

// Lets go of the locks on a worker: an unlock and a close on a folder whose share has gone wait
// for its server, and the event loop drops claims (a stop, Delete Log, the start's claims).
QFuture<void> letGo(std::vector<std::pair<FolderId, QString>> folders)
{
    if (folders.empty())
        return QtFuture::makeReadyFuture();
    QStringList names;
    for (const auto& [id, folder] : folders)
        names << folder;
    // A look: the program's end does not wait for it (the kernel drops a lock of a process that ends).
    return OffLoop::Look(QStringLiteral("Letting go of the claim on ") + names.join(QStringLiteral(", ")),
                         [folders = std::move(folders)] {
        Claims& g = claims();
        for (const auto& [id, folder] : folders) {
            std::unique_ptr<platform::SharedFolderLock> lock;
            {
                QMutexLocker guard(&g.mutex);
                const auto it = g.claims.find(id);
                if (it == g.claims.end() || !it->second.letGo)
                    continue;
                lock = std::move(it->second.lock);
            }
            lock->release();
            QMutexLocker guard(&g.mutex);
            g.claims.erase(id);
            g.acquired.wakeAll();
        }
    });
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
    {
        QMutexLocker guard(&g.mutex);
        g.asked.insert(folder);
    }
    const auto answered = qScopeGuard([&g, folder] {
        QMutexLocker guard(&g.mutex);
        g.asked.erase(g.asked.find(folder));
    });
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
            if (it != g.claims.end() && !it->second.letGo) {
                it->second.owners.insert(owner);
                return Result::Claimed;
            }
            if (it == g.claims.end() && g.acquiring.insert(id).second)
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

QFuture<void> LogFolderClaims::Drop(const void* owner)
{
    Claims& g = claims();
    std::vector<std::pair<FolderId, QString>> free;
    {
        QMutexLocker guard(&g.mutex);
        for (auto& [id, claim] : g.claims) {
            if (claim.letGo)
                continue;
            claim.owners.erase(owner);
            claim.heirs.erase(owner);
            if (claim.owners.empty()) {
                claim.letGo = true;
                free.emplace_back(id, claim.lock->folder());
            }
        }
    }
    return letGo(std::move(free));
}

void LogFolderClaims::Pass(const void* owner, const void* heir)
{
    Claims& g = claims();
    QMutexLocker guard(&g.mutex);
    for (auto& [id, claim] : g.claims)
        if (!claim.letGo && claim.owners.erase(owner) > 0) {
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

bool LogFolderClaims::Unanswered(const QString& folder)
{
    Claims& g = claims();
    QMutexLocker guard(&g.mutex);
    return g.asked.count(folder) > 0;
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
