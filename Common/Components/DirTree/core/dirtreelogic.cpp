// The decisions of the directory tree.
#include "Common/Components/DirTree/core/dirtreelogic.h"

#include <QSet>

#include <vector>

#include "shared/logtypes/carvodirectory.h"
#include "shared/logtypes/carvodirentry.h"
#include "shared/logtypes/carvodirentrylist.h"
#include "shared/logtypes/cavcomutils.h"

namespace DirTreeLogic {

// Decides how entries may be added, dropped, removed and reordered in a tree of directories,
// subtrees and logs, and which text and image key a node gets. It works on the entries alone:
// questions and messages go out through the prompts passed in, and results come back as the
// holding entry, null or a flag. This function maps a holder to the list of its children, and the
// searches and edits below rely on it. An edit checks its conditions first, then changes the
// model, so callers should update their nodes only after a result that reports success.
std::shared_ptr<CArvoDirEntryList> childListOf(const std::shared_ptr<CArvoDirEntry>& holder)
{
    if (!holder)
        return nullptr;
    if (auto directory = std::dynamic_pointer_cast<CArvoDirectory>(holder))
        return directory->SubEntries();
    switch (holder->EntryType()) {
    case AVSubTree: return holder->SubEntries();
    case AVDirectory: return holder->SubDirectory() ? holder->SubDirectory()->SubEntries() : nullptr;
    default: return nullptr;
    }
}

// Finds the directory that something placed under this holder belongs to. A directory answers with
// itself and a link to a directory with the one it links to, which may be null; a subtree or log
// gives the directory it sits in.
std::shared_ptr<CArvoDirectory> directoryUnder(const std::shared_ptr<CArvoDirEntry>& holder)
{
    if (!holder)
        return nullptr;
    if (auto directory = std::dynamic_pointer_cast<CArvoDirectory>(holder))
        return directory;
    if (holder->EntryType() == AVDirectory)
        return holder->SubDirectory();
    return holder->ParentDirectory();
}

// Searches downward from entry with an explicit stack instead of recursion. The entry counts as
// within itself, and the seen set ends the search even when linked directories lead back to one
// already visited.
bool isWithin(const CArvoDirEntry* candidate, const std::shared_ptr<CArvoDirEntry>& entry)
{
    if (!candidate || !entry)
        return false;
    std::vector<std::shared_ptr<CArvoDirEntry>> pending{entry};
    QSet<const CArvoDirEntry*> seen;
    while (!pending.empty()) {
        const auto e = std::move(pending.back());
        pending.pop_back();
        if (!e || seen.contains(e.get()))
            continue;
        seen.insert(e.get());
        if (e.get() == candidate)
            return true;
        if (const auto list = childListOf(e))
            for (const auto& child : list->entries())
                pending.push_back(child);
    }
    return false;
}

// The path is appended only when the matching switch is on. A directory link without a loaded
// directory shows its bare name.
QString nodeText(const CArvoDirEntry& entry, bool showLogPaths, bool showDirPaths)
{
    QString text = entry.Name();
    if (entry.EntryType() == AVLog && showLogPaths)
        text += QStringLiteral(" (") + entry.Location() + QLatin1Char(')');
    else if (entry.EntryType() == AVDirectory && showDirPaths && entry.SubDirectory())
        text += QStringLiteral(" (") + entry.SubDirectory()->Filename() + QLatin1Char(')');
    return text;
}

QString rootText(const CArvoDirectory& directory, bool showDirPaths)
{
    QString text = QStringLiteral("Directory");
    if (showDirPaths)
        text += QStringLiteral(" (") + directory.Filename() + QLatin1Char(')');
    return text;
}

QString imageKey(const CArvoDirEntry& entry, bool expanded)
{
    QString key;
    std::shared_ptr<CArvoDirectory> concerned;
    // A directory object is settled by its own CanEdit before the entry type is looked at; for
    // other entries the lock depends on a related directory.
    if (const auto* directory = dynamic_cast<const CArvoDirectory*>(&entry)) {
        return directory->CanEdit() ? QStringLiteral("DIRECTORY") : QStringLiteral("DIRECTORY_LOCK");
    }
    switch (entry.EntryType()) {
    case AVLog:
        key = QStringLiteral("LOG");
        concerned = entry.ParentDirectory();
        break;
    case AVDirectory:
        key = QStringLiteral("DIRECTORY");
        // A link shows the lock of the directory it leads to, whereas logs and subtrees show that
        // of the directory holding them.
        concerned = entry.SubDirectory();
        break;
    case AVSubTree:
        key = expanded ? QStringLiteral("OPEN") : QStringLiteral("CLOSED");
        concerned = entry.ParentDirectory();
        break;
    }
    if (concerned && !concerned->CanEdit())
        key += QStringLiteral("_LOCK");
    return key;
}

namespace {
// Visits the entries of every reachable child list until visit returns true. Lists are remembered
// by address, so one reached twice is visited once and a loop of directories ends. Waiting lists
// are taken from the back, so the order across lists is not the displayed one.
template <typename Visit>
void walk(const CArvoDirectory& directory, Visit visit)
{
    std::vector<std::shared_ptr<CArvoDirEntryList>> pending{directory.SubEntries()};
    QSet<const CArvoDirEntryList*> seen;
    while (!pending.empty()) {
        const auto list = std::move(pending.back());
        pending.pop_back();
        if (!list || seen.contains(list.get()))
            continue;
        seen.insert(list.get());
        for (const auto& e : list->entries()) {
            if (visit(*e))
                return;
            if (const auto children = childListOf(e))
                pending.push_back(children);
        }
    }
}
}

bool containsGuid(const CArvoDirectory& directory, const QString& guid)
{
    bool found = false;
    walk(directory, [&](const CArvoDirEntry& e) {
        // Each visit overwrites found, but the walk stops at the first match, so a true result
        // cannot be replaced by a later false.
        found = CArvoDirEntryList::sameIdentifier(e.GUID(), guid);
        return found;
    });
    return found;
}

bool topLevelHasLocation(const CArvoDirectory& directory, const QString& location)
{
    if (!directory.SubEntries())
        return false;
    for (const auto& e : directory.SubEntries()->entries())
        if (e->Location() == location)
            return true;
    return false;
}

std::shared_ptr<CArvoDirEntry> addEntry(const std::shared_ptr<CArvoDirectory>& directory,
                                        std::shared_ptr<CArvoDirEntry> parent,
                                        const std::shared_ptr<CArvoDirEntry>& besideHolder,
                                        const std::shared_ptr<CArvoDirEntry>& newEntry, bool silent,
                                        const Prompts& prompts)
{
    // Records the error text even in silent mode; silence suppresses only the message shown to the
    // user.
    auto refuse = [&](const QString& text) -> std::shared_ptr<CArvoDirEntry> {
        CAVComUtils::setAVControlsLastError(text);
        if (!silent && prompts.show)
            prompts.show(text);
        return nullptr;
    };
    if (!newEntry)
        return refuse(QStringLiteral("Can not add Nothing to the tree"));
    if (!directory)
        return nullptr;
    // The identifier is looked for in the whole tree, nested directories included, and a match is
    // final. The location check below covers the top level only, and the user may override it.
    if (containsGuid(*directory, newEntry->GUID()))
        return refuse(QStringLiteral("Log already exists in the directory"));
    if (!silent && topLevelHasLocation(*directory, newEntry->Location())) {
        // Without a callback to ask, the answer counts as no.
        const bool go = prompts.askYesNo
                            && prompts.askYesNo(QStringLiteral(
                                "This Log already exists in this Directory.  Are you sure that you want to continue?"));
        if (!go) {
            CAVComUtils::setAVControlsLastError(QString());
            return nullptr;
        }
    }
    // Beside a log: into the list that holds it.
    if (parent && !std::dynamic_pointer_cast<CArvoDirectory>(parent) && parent->EntryType() == AVLog)
        parent = besideHolder;
    if (!parent)
        parent = directory;
    // The root directory stands in when the holder yields none, for instance a link whose
    // directory is not loaded.
    newEntry->SetParentDirectory(directoryUnder(parent) ? directoryUnder(parent) : directory);
    // The model first: a node is added only for an entry the directory took.
    if (!parent->AddSubEntry(newEntry))
        return nullptr;
    return parent;
}

std::shared_ptr<CArvoDirEntry> drop(const std::shared_ptr<CArvoDirEntry>& moved,
                                    const std::shared_ptr<CArvoDirEntry>& movedHolder,
                                    const std::shared_ptr<CArvoDirEntry>& target,
                                    const std::shared_ptr<CArvoDirEntry>& targetHolder)
{
    // An entry cannot go into itself or its own descendants, as that would cut the branch off from
    // the tree and close it into a loop.
    if (!moved || !movedHolder || !target || target == moved || isWithin(target.get(), moved))
        return nullptr;
    const bool onLog = !std::dynamic_pointer_cast<CArvoDirectory>(target) && target->EntryType() == AVLog;
    const std::shared_ptr<CArvoDirEntry> destination = onLog ? targetHolder : target;
    // The test is repeated because a drop on a log lands in the log's holder, which the first test
    // did not look at.
    if (!destination || isWithin(destination.get(), moved))
        return nullptr;
    const auto from = directoryUnder(movedHolder);
    const auto to = directoryUnder(destination);
    // A move changes both sides, so both directories must be editable; a side without a directory
    // does not block it.
    if ((from && !from->CanEdit()) || (to && !to->CanEdit()))
        return nullptr;
    const auto fromList = childListOf(movedHolder);
    const auto toList = childListOf(destination);
    // The caller's idea of the holder is checked against the model, so an outdated one ends the
    // drop before anything changes.
    if (!fromList || !fromList->containsEntry(moved.get()))
        return nullptr;
    // Here the removal has to come first, since the entry is already in the list it is being added
    // to. With A, B, C, dropping A on the holder gives B, C, A.
    if (fromList == toList) {
        // Within one list: to its end.
        const QString guid = moved->GUID();
        if (!fromList->RemoveEntry(guid))
            return nullptr;
        if (!destination->AddSubEntry(moved)) {
            // The entry is already out of the list at this point, so a refused add hands it back.
            fromList->AddEntry(moved);
            return nullptr;
        }
        return destination;
    }
    // Into another list: add first, so a refused add leaves the entry where it was.
    const QString oldParent = moved->ParentEntry();
    // The parent fields are saved before the add so that a refusal can restore them.
    const auto oldDirectory = moved->ParentDirectory();
    if (!destination->AddSubEntry(moved)) {
        moved->setParentEntry(oldParent);
        moved->SetParentDirectory(oldDirectory);
        return nullptr;
    }
    fromList->RemoveEntry(moved->GUID());
    return destination;
}

// The entry must be in the holder's own child list; one that sits deeper gives false and stays
// where it is.
bool remove(const std::shared_ptr<CArvoDirEntry>& entry, const std::shared_ptr<CArvoDirEntry>& holder)
{
    const auto list = childListOf(holder);
    if (!entry || !list || !list->containsEntry(entry.get()))
        return false;
    return list->RemoveEntry(entry->GUID());
}

bool move(const std::shared_ptr<CArvoDirEntry>& entry, const std::shared_ptr<CArvoDirEntry>& holder, bool up)
{
    const auto list = childListOf(holder);
    if (!entry || !list || !list->containsEntry(entry.get()))
        return false;
    // The order is copied beforehand because success is judged by comparing it with the result.
    // Moving A up in A, B leaves the list equal, so the answer is false and the caller has nothing
    // to redraw.
    const auto before = list->entries();
    if (up)
        list->MoveItemUp(entry->GUID());
    else
        list->MoveItemDown(entry->GUID());
    return list->entries() != before;
}

}  // namespace DirTreeLogic
