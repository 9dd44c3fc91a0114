// The calls that put files on the disk and give them names, seen from inside a test program.
// Including this header (in one source file of the program: it defines the functions) replaces
// fsync, fdatasync, rename and renameat2 for the whole program with ones that note the call and
// pass it on to the kernel, so a test sees every such call its code makes, directly or through Qt
// or the C library. A power cut cannot be made in a test; the order of these calls is what makes
// a file survive one.
#pragma once

#include <QFileInfo>
#include <QString>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

struct SyncCall {
    std::string what;    // "sync" (fsync or fdatasync) or "rename"
    std::string path;    // sync: the file or folder; rename: from (resolved)
    std::string to;      // rename: to (its folder resolved)
    ino_t inode = 0;     // of the file synced or renamed
    long long size = -1; // a regular file's size then
};

namespace syncwatchdetail {

inline std::mutex& mutex()
{
    static std::mutex m;
    return m;
}
inline std::string& watched()
{
    static std::string folder;
    return folder;
}
inline std::vector<SyncCall>& calls()
{
    static std::vector<SyncCall> list;
    return list;
}

inline void keep(SyncCall call)
{
    const std::lock_guard<std::mutex> lock(mutex());
    if (!watched().empty() && call.path.starts_with(watched()))
        calls().push_back(std::move(call));
}

inline void keepSync(int fd)
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof(path) - 1);
    SyncCall call{"sync", n > 0 ? std::string(path, size_t(n)) : std::string(), {}, 0, -1};
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        call.inode = st.st_ino;
        if (S_ISREG(st.st_mode))
            call.size = (long long)st.st_size;
    }
    keep(std::move(call));
}

inline void keepRename(int fromFolder, const char* from, int toFolder, const char* to)
{
    if (fromFolder != AT_FDCWD || toFolder != AT_FDCWD)
        return;
    struct stat st {};
    char absolute[PATH_MAX];
    if (::lstat(from, &st) != 0 || !::realpath(from, absolute))
        return;
    std::string toPath(to);
    const std::string::size_type slash = toPath.rfind('/');
    char folder[PATH_MAX];
    if (slash != std::string::npos && ::realpath(toPath.substr(0, slash).c_str(), folder))
        toPath = std::string(folder) + toPath.substr(slash);
    keep(SyncCall{"rename", absolute, toPath, st.st_ino, S_ISREG(st.st_mode) ? (long long)st.st_size : -1});
}

}  // namespace syncwatchdetail

// Notes the calls on paths under a folder while it lives.
class SyncWatch {
public:
    explicit SyncWatch(const QString& folder)
    {
        const std::lock_guard<std::mutex> lock(syncwatchdetail::mutex());
        syncwatchdetail::watched() = QFileInfo(folder).canonicalFilePath().toStdString();
        syncwatchdetail::calls().clear();
    }
    ~SyncWatch()
    {
        const std::lock_guard<std::mutex> lock(syncwatchdetail::mutex());
        syncwatchdetail::watched().clear();
    }
    SyncWatch(const SyncWatch&) = delete;
    SyncWatch& operator=(const SyncWatch&) = delete;
    std::vector<SyncCall> calls() const
    {
        const std::lock_guard<std::mutex> lock(syncwatchdetail::mutex());
        return syncwatchdetail::calls();
    }
};

// The index of the first call matching, or -1.
template <typename Match>
int indexOfCall(const std::vector<SyncCall>& calls, Match match)
{
    for (size_t i = 0; i < calls.size(); ++i)
        if (match(calls[i]))
            return int(i);
    return -1;
}

}  // namespace testsupport

extern "C" int fsync(int fd)
{
    testsupport::syncwatchdetail::keepSync(fd);
    return int(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    testsupport::syncwatchdetail::keepSync(fd);
    return int(::syscall(SYS_fdatasync, fd));
}

extern "C" int rename(const char* from, const char* to)
{
    testsupport::syncwatchdetail::keepRename(AT_FDCWD, from, AT_FDCWD, to);
    return int(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    testsupport::syncwatchdetail::keepRename(fromFolder, from, toFolder, to);
    return int(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}
