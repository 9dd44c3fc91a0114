// Adding a log to, and removing it from, the top level of a directory file.
#pragma once

#include <QString>

namespace DirectoryEntries {

// Adds the log in folder sPath under the name sName to the file's top level and saves the file.
// False when the file could not be loaded.
bool AddEntryToDirectory(const QString& sPath, const QString& sName, const QString& directoryFile);

// Removes the first top-level entry whose location is sLocation, compared literally (a folder
// name with '*' or '?' in it matches only itself), and saves the file whether or not an entry
// was removed. False when the file could not be loaded.
bool RemoveEntryFromDirectory(const QString& sLocation, const QString& directoryFile);

}  // namespace DirectoryEntries
