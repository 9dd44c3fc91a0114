// Getting a finished file onto the disk before anything relies on it.
#include "converter/durablefile.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace DurableFile {

// Some files and folders cannot be synced at all, which counts as done; an interrupted call is
// repeated, and on false errno holds the reason.
bool Sync(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno == EINVAL || errno == ENOTSUP)
            return true;
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool SyncFolderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    // "/a/b.mp3" gives "/a", "/b.mp3" gives "/", and a bare "b.mp3" gives ".".
    const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = Sync(fd);
    // close() may change errno, and callers build their message from it.
    const int savedErrno = errno;
    ::close(fd);
    errno = savedErrno;
    return synced;
}

}  // namespace DurableFile
