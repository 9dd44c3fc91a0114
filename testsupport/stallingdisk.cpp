// A disk that stalls, for a program a test runs: loaded into it with LD_PRELOAD, it holds every call
// that opens, writes, syncs, truncates, renames, links, makes or removes anything under the folder
// ARVO_STALL_PATH while the file ARVO_STALL_CONTROL exists (as a frozen file system or a hung disk
// holds them), and lets each go on once that file is gone. The test holds the stall for as long as
// it likes, with no privilege, loop device or FUSE.
//
// Each such call made on a program's main thread (its event loop) while the disk stalls is noted,
// once per call and path, as a line "<program> <call> <path>" in the file ARVO_STALL_REPORT: nothing
// of the event loop should wait for a stalled log's disk. (The programs it starts inherit the stall.)
//
// A call on another path, or any call while the control file is missing, costs one access() more.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

struct Settings {
    std::string stallPath;   // with a trailing '/'
    std::string control;
    std::string report;
    bool active = false;
};

const Settings& settings()
{
    static const Settings s = [] {
        Settings r;
        const char* path = std::getenv("ARVO_STALL_PATH");
        const char* control = std::getenv("ARVO_STALL_CONTROL");
        if (!path || !*path || !control || !*control)
            return r;
        char resolved[PATH_MAX];
        r.stallPath = ::realpath(path, resolved) ? resolved : path;
        if (r.stallPath.empty() || r.stallPath.back() != '/')
            r.stallPath += '/';
        r.control = control;
        if (const char* report = std::getenv("ARVO_STALL_REPORT"))
            r.report = report;
        r.active = true;
        return r;
    }();
    return s;
}

template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool stalled()
{
    const Settings& s = settings();
    return s.active && ::access(s.control.c_str(), F_OK) == 0;
}

bool under(const std::string& path)
{
    const std::string& root = settings().stallPath;
    return path.compare(0, root.size(), root) == 0 || path + '/' == root;
}

// The absolute path a call names: relative to dirfd (or the working folder) where it is not
// absolute; the file itself is not resolved (it may not exist yet), its folder is.
std::string absolute(int dirfd, const char* path)
{
    if (!path)
        return {};
    std::string base;
    if (path[0] == '/') {
        base = path;
    } else {
        char folder[PATH_MAX];
        ssize_t n = -1;
        if (dirfd == AT_FDCWD) {
            if (::getcwd(folder, sizeof folder))
                n = ssize_t(std::strlen(folder));
        } else {
            const std::string link = "/proc/self/fd/" + std::to_string(dirfd);
            n = ::readlink(link.c_str(), folder, sizeof folder - 1);
        }
        if (n < 0)
            return path;
        base = std::string(folder, size_t(n)) + '/' + path;
    }
    // The folder through its links, as the stall path is.
    const size_t slash = base.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return base;
    char resolved[PATH_MAX];
    if (::realpath(base.substr(0, slash).c_str(), resolved))
        return std::string(resolved) + base.substr(slash);
    return base;
}

std::string ofFd(int fd)
{
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n < 0 ? std::string() : std::string(target, size_t(n));
}

void note(const char* call, const std::string& path)
{
    const Settings& s = settings();
    if (s.report.empty() || ::syscall(SYS_gettid) != ::getpid())
        return;
    static std::mutex mutex;
    static std::set<std::string> noted;
    const std::string line = std::string(program_invocation_short_name) + ' ' + call + ' ' + path + '\n';
    {
        const std::lock_guard lock(mutex);
        if (!noted.insert(line).second)
            return;
    }
    static const auto realOpen = real<int (*)(const char*, int, ...)>("open");
    static const auto realWrite = real<ssize_t (*)(int, const void*, size_t)>("write");
    const int fd = realOpen(s.report.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)realWrite(fd, line.data(), line.size());
    ::close(fd);
}

// Holds the calling thread while the disk stalls and the path lies under the stall path.
void holdIfStalled(const char* call, const std::string& path)
{
    if (path.empty() || !stalled() || !under(path))
        return;
    const int saved = errno;
    note(call, path);
    const timespec pause{0, 5 * 1000 * 1000};
    while (stalled())
        ::nanosleep(&pause, nullptr);
    errno = saved;
}

void holdPath(const char* call, int dirfd, const char* path)
{
    if (stalled())
        holdIfStalled(call, absolute(dirfd, path));
}

void holdFd(const char* call, int fd)
{
    if (stalled())
        holdIfStalled(call, ofFd(fd));
}

mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    holdPath("open", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, int, ...)>("open");
    return f(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    holdPath("open", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, int, ...)>("open64");
    return f(path, flags, mode);
}

int __open_2(const char* path, int flags)
{
    holdPath("open", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, int)>("__open_2");
    return f(path, flags);
}

int __open64_2(const char* path, int flags)
{
    holdPath("open", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, int)>("__open64_2");
    return f(path, flags);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    holdPath("open", dirfd, path);
    static const auto f = real<int (*)(int, const char*, int, ...)>("openat");
    return f(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    holdPath("open", dirfd, path);
    static const auto f = real<int (*)(int, const char*, int, ...)>("openat64");
    return f(dirfd, path, flags, mode);
}

int __openat_2(int dirfd, const char* path, int flags)
{
    holdPath("open", dirfd, path);
    static const auto f = real<int (*)(int, const char*, int)>("__openat_2");
    return f(dirfd, path, flags);
}

int __openat64_2(int dirfd, const char* path, int flags)
{
    holdPath("open", dirfd, path);
    static const auto f = real<int (*)(int, const char*, int)>("__openat64_2");
    return f(dirfd, path, flags);
}

int creat(const char* path, mode_t mode)
{
    holdPath("open", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, mode_t)>("creat");
    return f(path, mode);
}

int creat64(const char* path, mode_t mode)
{
    holdPath("open", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, mode_t)>("creat64");
    return f(path, mode);
}

FILE* fopen(const char* path, const char* mode)
{
    holdPath("open", AT_FDCWD, path);
    static const auto f = real<FILE* (*)(const char*, const char*)>("fopen");
    return f(path, mode);
}

FILE* fopen64(const char* path, const char* mode)
{
    holdPath("open", AT_FDCWD, path);
    static const auto f = real<FILE* (*)(const char*, const char*)>("fopen64");
    return f(path, mode);
}

ssize_t write(int fd, const void* data, size_t bytes)
{
    holdFd("write", fd);
    static const auto f = real<ssize_t (*)(int, const void*, size_t)>("write");
    return f(fd, data, bytes);
}

ssize_t pwrite(int fd, const void* data, size_t bytes, off_t at)
{
    holdFd("write", fd);
    static const auto f = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return f(fd, data, bytes, at);
}

ssize_t pwrite64(int fd, const void* data, size_t bytes, off64_t at)
{
    holdFd("write", fd);
    static const auto f = real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    return f(fd, data, bytes, at);
}

ssize_t writev(int fd, const struct iovec* parts, int count)
{
    holdFd("write", fd);
    static const auto f = real<ssize_t (*)(int, const struct iovec*, int)>("writev");
    return f(fd, parts, count);
}

ssize_t pwritev(int fd, const struct iovec* parts, int count, off_t at)
{
    holdFd("write", fd);
    static const auto f = real<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
    return f(fd, parts, count, at);
}

int fsync(int fd)
{
    holdFd("sync", fd);
    static const auto f = real<int (*)(int)>("fsync");
    return f(fd);
}

int fdatasync(int fd)
{
    holdFd("sync", fd);
    static const auto f = real<int (*)(int)>("fdatasync");
    return f(fd);
}

int ftruncate(int fd, off_t length)
{
    holdFd("truncate", fd);
    static const auto f = real<int (*)(int, off_t)>("ftruncate");
    return f(fd, length);
}

int ftruncate64(int fd, off64_t length)
{
    holdFd("truncate", fd);
    static const auto f = real<int (*)(int, off64_t)>("ftruncate64");
    return f(fd, length);
}

int fallocate(int fd, int mode, off_t at, off_t length)
{
    holdFd("allocate", fd);
    static const auto f = real<int (*)(int, int, off_t, off_t)>("fallocate");
    return f(fd, mode, at, length);
}

int fallocate64(int fd, int mode, off64_t at, off64_t length)
{
    holdFd("allocate", fd);
    static const auto f = real<int (*)(int, int, off64_t, off64_t)>("fallocate64");
    return f(fd, mode, at, length);
}

int rename(const char* from, const char* to)
{
    holdPath("rename", AT_FDCWD, from);
    holdPath("rename", AT_FDCWD, to);
    static const auto f = real<int (*)(const char*, const char*)>("rename");
    return f(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    holdPath("rename", fromDir, from);
    holdPath("rename", toDir, to);
    static const auto f = real<int (*)(int, const char*, int, const char*)>("renameat");
    return f(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    holdPath("rename", fromDir, from);
    holdPath("rename", toDir, to);
    static const auto f = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return f(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to)
{
    holdPath("link", AT_FDCWD, to);
    static const auto f = real<int (*)(const char*, const char*)>("link");
    return f(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    holdPath("link", toDir, to);
    static const auto f = real<int (*)(int, const char*, int, const char*, int)>("linkat");
    return f(fromDir, from, toDir, to, flags);
}

int unlink(const char* path)
{
    holdPath("remove", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*)>("unlink");
    return f(path);
}

int unlinkat(int dirfd, const char* path, int flags)
{
    holdPath("remove", dirfd, path);
    static const auto f = real<int (*)(int, const char*, int)>("unlinkat");
    return f(dirfd, path, flags);
}

int remove(const char* path)
{
    holdPath("remove", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*)>("remove");
    return f(path);
}

int rmdir(const char* path)
{
    holdPath("remove", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*)>("rmdir");
    return f(path);
}

int mkdir(const char* path, mode_t mode)
{
    holdPath("make", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, mode_t)>("mkdir");
    return f(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode)
{
    holdPath("make", dirfd, path);
    static const auto f = real<int (*)(int, const char*, mode_t)>("mkdirat");
    return f(dirfd, path, mode);
}

}  // extern "C"
