// The system directory's changes, one after another on the program's workers.
#include "capture/options/core/directoryfileedits.h"

#include "platform/widgetry/orderedwork.h"
#include "shared/general/bdgeneral.h"
#include "shared/logtypes/carvodirectory.h"
#include "shared/logtypes/carvodirentry.h"
#include "shared/logtypes/carvodirentrylist.h"
#include "shared/logtypes/cavclasses.h"
#include "shared/logtypes/cavcomutils.h"

#include <QDir>
#include <QFileInfo>

namespace {

using Result = DirectoryFileEdits::Result;
using Outcome = Result::Outcome;

// Carries out one change to a directory file: make the folder if needed, load, edit, save, and put
// the outcome in a Result. Queue hands this work to the file's ordered queue, and Post does the
// same but logs a failure instead of returning a future. AddLog, RemoveLog and MoveLog only build
// the functions that are run here later, so they hold copies of their texts, and the bool they
// return decides whether the file is written.
Result apply(const QString& file, const DirectoryFileEdits::Edit& edit, DirectoryFileEdits::Start start)
{
    Result r;
    auto directory = CArvoDirectory::create();
    const QFileInfo info(file);
    if (start == DirectoryFileEdits::Start::FromTheFile) {
        // A link whose target is missing does not "exist" either; it goes straight to Load, and no
        // folder is made for it.
        if (!info.exists() && !info.isSymLink() && !QDir().mkpath(info.absolutePath())) {
            r.outcome = Outcome::NoFolder;
            r.error = QStringLiteral("its folder %1 cannot be made").arg(info.absolutePath());
            return r;
        }
        // Both tests are needed before the edit: saving a partly read directory would lose the
        // entries that were not read.
        if (!directory->Load(file) || !directory->LoadedWhole()) {
            r.outcome = Outcome::Unreadable;
            r.error = QStringLiteral("it could not be read whole and was left as it was");
            return r;
        }
    } else if (!QDir().mkpath(info.absolutePath()) || !QFileInfo(info.absolutePath()).isDir()) {
        r.outcome = Outcome::NoFolder;
        r.error = QStringLiteral("its folder %1 cannot be made").arg(info.absolutePath());
        return r;
    }
    // The outcome still has its initial value, Unchanged, and the file is not written, even when
    // starting from Empty.
    if (!edit(*directory))
        return r;
    if (directory->Save(file)) {
        r.outcome = Outcome::Saved;
    } else {
        r.outcome = Outcome::NotSaved;
        r.error = CAVComUtils::AVControlsLastError();
    }
    return r;
}

}  // namespace

QFuture<Result> DirectoryFileEdits::Queue(const QString& what, const QString& file, Edit edit, Start start)
{
    // The file's one queue, which the directory manager's saves go through too.
    return OrderedWork::ForFile(file).Start(what, [file, edit = std::move(edit), start] { return apply(file, edit, start); });
}

void DirectoryFileEdits::Post(const QString& what, const QString& file, Edit edit)
{
    // With Launch::Sync the continuation needs no event loop; it may run on the worker that
    // finished the edit, so it uses copies and touches no caller state. Unchanged counts as ok and
    // is not logged.
    Queue(what, file, std::move(edit)).then(QtFuture::Launch::Sync, [what, file](const Result& r) {
        if (!r.ok())
            WriteDebugLog(QStringLiteral("%1: the system directory %2 was not changed: %3").arg(what, file, r.error), dlDetail);
    });
}

DirectoryFileEdits::Edit DirectoryFileEdits::AddLog(const QString& location, const QString& name, const QString& guid)
{
    return [location, name, guid](CArvoDirectory& directory) {
        auto entry = std::make_shared<CArvoDirEntry>();
        entry->setName(name);
        entry->setLocation(location);
        // With an empty guid the new entry keeps the GUID it was created with.
        if (!guid.isEmpty())
            entry->setGUID(guid);
        return directory.AddSubEntry(entry);
    };
}

namespace {

// The first top-level entry at location, compared literally (a folder name with '*' or '?' in it
// matches only itself), taken out of the list; nothing when there is none.
std::shared_ptr<CArvoDirEntry> takeLogAt(CArvoDirectory& directory, const QString& location)
{
    const auto list = directory.SubEntries();
    // Items count from 1, and a null list ends the loop at once.
    for (qint32 i = 1; list && i <= list->Count(); ++i) {
        const auto entry = list->Item(i);
        if (entry && entry->Location() == location) {
            // Removal goes by GUID, not by position. The shared pointer keeps the entry alive for
            // the caller, and returning here means the shifted positions are never walked.
            list->RemoveEntry(entry->GUID());
            return entry;
        }
    }
    return nullptr;
}

}  // namespace

DirectoryFileEdits::Edit DirectoryFileEdits::RemoveLog(const QString& location)
{
    // When nothing matches, the result is false and the file is left unwritten.
    return [location](CArvoDirectory& directory) { return takeLogAt(directory, location) != nullptr; };
}

DirectoryFileEdits::Edit DirectoryFileEdits::MoveLog(const QString& from, const QString& to, const QString& name)
{
    return [from, to, name](CArvoDirectory& directory) {
        // Taken out before the add, so the same GUID is not in the list twice.
        const auto removed = takeLogAt(directory, from);
        // The entry keeps the GUID the players know the log by; an entry not there before takes the
        // one of the log's settings file.
        const auto entry = removed && !removed->GUID().isEmpty() ? AddLog(to, name, removed->GUID())
                                                                 : Edit([&](CArvoDirectory& d) {
                                                                       // Capturing by reference is enough, as this function
                                                                       // is called below while to and name still live. The
                                                                       // Edit wrapper gives both branches one type.
                                                                       return d.AddSubEntry(CAVClasses::MakeArvoDirEntry(name, to));
                                                                   });
        // The add stands first so that it runs whether or not an entry was removed; a removal
        // alone is also a change to save.
        return entry(directory) || removed != nullptr;
    };
}

bool DirectoryFileEdits::WaitForQueued(int ms)
{
    return OrderedWork::WaitForEveryFile(ms);
}
