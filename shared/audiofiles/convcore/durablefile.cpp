// Getting a finished file onto the disk before anything relies on it.
#include "shared/audiofiles/convcore/durablefile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DurableFile {

// Flushes a file, or the folder that holds its name, to the disk with fsync, retrying when a
// signal interrupts.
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

bool SyncFile(const std::string& path)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the S_ISREG test then
    // rejects it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool synced = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && Sync(fd);
    // close() may overwrite errno, and callers need the reason the sync failed.
    const int savedErrno = errno;
    ::close(fd);
    errno = savedErrno;
    return synced;
}

bool SyncFolderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    // "a.wav" gives ".", "/a.wav" gives "/", "/rec/a.wav" gives "/rec".
    const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = Sync(fd);
    const int savedErrno = errno;
    ::close(fd);
    errno = savedErrno;
    return synced;
}

}  // namespace DurableFile
