// Names of the temporaries an audio file is written under: ".<final name>.part" beside the final
// file, so a recording cut short by a crash can be found and given its name later. The rule and
// the claim are PartName's (plain C++, shared with the static conversion front); this side takes
// and gives QStrings.
#pragma once

#include "shared/audiofiles/convcore/partname.h"

#include <QString>

namespace PartFile {

// A writer's claim on its temporary (see PartName::Claim).
using Lock = PartName::Claim;

// Creates the temporary for finalName exclusively (mode 0600, never through a link) and returns
// its path: ".<final name>.part" in the same folder, or ".<final name>.<n>.part" (n = 2..99) when
// an earlier one is still there. A final name too long for that gets a shortened hidden name
// ending in ".tmp" instead. Empty when none could be created (errno tells why). With `lock`, the
// new file's writer claim is handed to it (see Lock).
QString CreateFor(const QString& finalName, Lock* lock = nullptr);

// Takes an existing recording back as the temporary it is written under, to continue it: the file
// is claimed (see Lock) and then renamed to a free temporary name, so that a kill at any later
// moment leaves a temporary that recovery completes and names again. Only a regular file of this
// user that no writer claims is taken. Returns the temporary's path with the claim in `lock`, or
// empty (nothing changed) when the file cannot be taken.
QString TakeOver(const QString& finalName, Lock* lock);

// True when another writer holds its claim on the temporary open as `fd` (flock taken by the
// caller otherwise: it keeps it until it closes fd).
bool ClaimedByWriter(int fd);

// The temporary's name for finalName without creating it (first choice only).
QString NameFor(const QString& finalName);

// True for a file name of the form ".<name>.part".
bool IsPartName(const QString& fileName);

// The final path a temporary stands for (same folder); empty when path is no temporary's name.
QString FinalNameOf(const QString& path);

// Renames a finished temporary to its final name without replacing a file that took that name in
// the meantime; false (nothing renamed) then or on any other failure.
bool RenameNoReplace(const QString& from, const QString& to);

// RenameNoReplace for a finished file taking a final or hand-over name, its data synced to the
// disk first (see PartName::RenameSynced).
bool RenameSynced(const QString& from, const QString& to);

}  // namespace PartFile
