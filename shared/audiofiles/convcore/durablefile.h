// Getting a finished file onto the disk before anything relies on it. A recording takes its final
// name, and a conversion's caller deletes the source once the copy has its name; after a power cut
// in the file system's commit window the name could otherwise survive while the file's data did
// not (an empty or short file where the recording was). Plain POSIX: the statically linked
// conversion front uses it too.
#pragma once

#include <string>

namespace DurableFile {

// Writes the open file's data and size to the disk. A file system that cannot sync (EINVAL,
// ENOTSUP) counts as done: there is nothing more to wait for there.
bool Sync(int fd);

// Syncs the regular file at path (never through a link at its last component); false when it
// cannot be opened or synced.
bool SyncFile(const std::string& path);

// Syncs the folder holding path, so that a name just given there (a rename) is on the disk.
bool SyncFolderOf(const std::string& path);

}  // namespace DurableFile
