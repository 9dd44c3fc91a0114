// The decisions of the directory tree: node texts and images, adding an entry, moving one by drag
// and drop, deleting one. The tree widget shows the result; every change goes to the model first.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class CArvoDirEntry;
class CArvoDirEntryList;
class CArvoDirectory;

namespace DirTreeLogic {

// The list that holds the children of a holder: a group's list, a link's linked directory's top
// level, a directory's top level. Nothing for a log.
std::shared_ptr<CArvoDirEntryList> childListOf(const std::shared_ptr<CArvoDirEntry>& holder);

// The directory whose file holds what goes under this holder (for the root and a link, the
// directory itself; otherwise the owning directory).
std::shared_ptr<CArvoDirectory> directoryUnder(const std::shared_ptr<CArvoDirEntry>& holder);

// Whether candidate is entry itself or lies anywhere below it (groups and links followed, loops guarded).
bool isWithin(const CArvoDirEntry* candidate, const std::shared_ptr<CArvoDirEntry>& entry);

// Node texts: the name, with " (" + folder + ")" for a log when showLogPaths and " (" + linked
// file + ")" for a link when showDirPaths.
QString nodeText(const CArvoDirEntry& entry, bool showLogPaths, bool showDirPaths);
QString rootText(const CArvoDirectory& directory, bool showDirPaths);
// "LOG", "DIRECTORY", "OPEN" or "CLOSED", with "_LOCK" when the directory concerned cannot be edited.
QString imageKey(const CArvoDirEntry& entry, bool expanded);

// An entry of this GUID anywhere in the directory (groups and links followed), compared literally
// without case over the characters a directory record holds.
bool containsGuid(const CArvoDirectory& directory, const QString& guid);
// A top-level entry of this folder, compared literally.
bool topLevelHasLocation(const CArvoDirectory& directory, const QString& location);

struct Prompts {
    std::function<bool(const QString& question)> askYesNo;   // true for Yes
    std::function<void(const QString& text)> show;          // an exclamation box titled "Arvo v4 Directory"
};

// Adds newEntry under parent (beside it when parent is a log: under besideHolder, the entry that
// holds that log). Returns the holder the entry went into, or nothing when refused (the reason is
// the library's last-error text). The model is changed before the caller adds a node.
std::shared_ptr<CArvoDirEntry> addEntry(const std::shared_ptr<CArvoDirectory>& directory,
                                        std::shared_ptr<CArvoDirEntry> parent,
                                        const std::shared_ptr<CArvoDirEntry>& besideHolder,
                                        const std::shared_ptr<CArvoDirEntry>& newEntry, bool silent,
                                        const Prompts& prompts);

// Moves an entry dropped on a target. movedHolder holds the entry now; targetHolder holds the
// target (used when the target is a log). Refused, changing nothing: a drop on the entry itself or
// anywhere below it, or into or out of a directory that cannot be edited. Returns the new holder.
std::shared_ptr<CArvoDirEntry> drop(const std::shared_ptr<CArvoDirEntry>& moved,
                                    const std::shared_ptr<CArvoDirEntry>& movedHolder,
                                    const std::shared_ptr<CArvoDirEntry>& target,
                                    const std::shared_ptr<CArvoDirEntry>& targetHolder);

// Removes an entry from its holder's list; false (nothing changed) when it is not there.
bool remove(const std::shared_ptr<CArvoDirEntry>& entry, const std::shared_ptr<CArvoDirEntry>& holder);

// Moves an entry one place within its holder's list; false at an end.
bool move(const std::shared_ptr<CArvoDirEntry>& entry, const std::shared_ptr<CArvoDirEntry>& holder, bool up);

}  // namespace DirTreeLogic
