// Names of the temporaries an audio file is written under: ".<final name>.part" beside the final
// file, so a recording cut short by a crash can be found and given its name later.
#pragma once

#include <QString>

namespace PartFile {

// Creates the temporary for finalName exclusively (mode 0600, never through a link) and returns
// its path: ".<final name>.part" in the same folder, or ".<final name>.<n>.part" (n = 2..99) when
// an earlier one is still there. A final name too long for that gets a shortened hidden name
// ending in ".tmp" instead. Empty when none could be created (errno tells why).
QString CreateFor(const QString& finalName);

// The temporary's name for finalName without creating it (first choice only).
QString NameFor(const QString& finalName);

// True for a file name of the form ".<name>.part".
bool IsPartName(const QString& fileName);

// The final path a temporary stands for (same folder); empty when path is no temporary's name.
QString FinalNameOf(const QString& path);

// Renames a finished temporary to its final name without replacing a file that took that name in
// the meantime; false (nothing renamed) then or on any other failure.
bool RenameNoReplace(const QString& from, const QString& to);

}  // namespace PartFile
