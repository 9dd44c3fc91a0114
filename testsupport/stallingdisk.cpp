// A disk that stalls, for a program a test runs: loaded into it with LD_PRELOAD, it holds every call
// that names anything under the folder ARVO_STALL_PATH, or works on a file or folder opened there,
// while the file ARVO_STALL_CONTROL exists (as a share whose server has gone, or a dying disk, holds
// them all), and lets each go on once that file is gone. Held: opening, reading, listing, writing,
// syncing, truncating, renaming, linking, making, removing and changing; looking at a file or its
// volume (stat, statx, statfs, statvfs, access, readlink, canonical paths); record locks taken,
// tested and let go (on a network share each is a request to its server). The test holds the
// stall for as long as it likes, with no privilege, loop device or FUSE.
//
// Each such call made on a program's main thread (its event loop) while the disk stalls is noted,
// once per call and path, as a line "<program> <call> <path>" in the file ARVO_STALL_REPORT: nothing
// of the event loop should wait for a stalled log's disk. (The programs it starts inherit the stall.)
//
// A call on another path, or any call while the control file is missing, costs one faccessat()
// more. The module's own work (the control file, the report, the paths of descriptors, canonical
// folders) goes straight to the system or to the C library's own functions, never through the
// calls it holds, so it can neither hold nor note itself.
// The module defines the C library's own names; a fortified build would have inline ones of them.
#undef _FORTIFY_SOURCE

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

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Puts a wait in front of the C library's file calls. A wrapper below hands the path or descriptor
// to holdPath(), holdFd() or a helper built on them, which returns at once or when the stall ends,
// and then passes the arguments on. The settings are read once, at the first need, and a flag per
// thread keeps the module's own work from being held. real() asks for the next definition of a
// name after this module; an ordinary look-up could find the wrapper itself and recurse without
// end.
template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// The system's answers for the module's own work, none of them through a call it holds.
bool exists(const char* path)
{
    // Any error counts as missing, not just an absent file.
    return ::syscall(SYS_faccessat, AT_FDCWD, path, F_OK) == 0;
}

ssize_t linkTarget(const char* link, char* buffer, size_t size)
{
    // The system call returns the length and writes no terminating zero, so callers must build
    // their string from the count.
    return ::syscall(SYS_readlinkat, AT_FDCWD, link, buffer, size);
}

// The C library's own realpath (its inner look-ups are its own, not the calls held here); the
// version that allocates when given no buffer.
char* canonical(const char* path, char* resolved)
{
    static const auto f = reinterpret_cast<char* (*)(const char*, char*)>(::dlvsym(RTLD_NEXT, "realpath", "GLIBC_2.3"));
    // Also null when the path cannot be resolved, for instance because it does not exist;
    // settings() and absolute() then keep the path as it was given.
    return f ? f(path, resolved) : nullptr;
}

// Filled once by settings() and not changed afterwards, so threads may read it without a lock.
struct Settings {
    std::string stallPath;   // with a trailing '/'
    std::string control;
    std::string report;
    bool active = false;
};

const Settings& settings()
{
    // The static is initialised once even when several threads arrive together. A later change to
    // the environment variables has no effect; the stall is switched by the control file alone.
    static const Settings s = [] {
        Settings r;
        const char* path = std::getenv("ARVO_STALL_PATH");
        const char* control = std::getenv("ARVO_STALL_CONTROL");
        // Without both variables active stays false and no call is held, so the module can be
        // loaded into a program that is to run normally.
        if (!path || !*path || !control || !*control)
            return r;
        char resolved[PATH_MAX];
        // Resolved through its links because absolute() resolves the folders it is compared with;
        // otherwise a stall path reached through a link would match nothing.
        r.stallPath = canonical(path, resolved) ? resolved : path;
        // under() relies on the closing slash to tell the folder from others whose names merely
        // begin the same way.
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

// Whether the thread is inside the module's own work: a call it makes then is never held.
thread_local bool t_inModule = false;

// Marks the thread as working for the module while the object lives. holdPath() and holdFd()
// return at once under the mark, so a held call made from inside the module cannot wait for
// itself.
class ModuleWork {
public:
    ModuleWork() : m_outer(!t_inModule) { t_inModule = true; }
    ~ModuleWork()
    {
        // Only the outermost object clears the mark; a nested one would otherwise end the
        // protection while the outer work still goes on.
        if (m_outer)
            t_inModule = false;
    }
    // A copy would carry m_outer along and clear the mark a second time, perhaps too early.
    ModuleWork(const ModuleWork&) = delete;
    ModuleWork& operator=(const ModuleWork&) = delete;

private:
    bool m_outer;
};

// Looks for the control file afresh at each call, which is how a stall begins and ends while the
// program runs. The active test comes first and spares the system call when nothing is configured.
bool stalled()
{
    const Settings& s = settings();
    return s.active && exists(s.control.c_str());
}

// With the root "/t/stalling/", the path "/t/stalling/a.wav" matches by its beginning and
// "/t/stalling" by the second test, which adds the slash. "/t/stalling2/a.wav" matches neither.
bool under(const std::string& path)
{
    const std::string& root = settings().stallPath;
    return path.compare(0, root.size(), root) == 0 || path + '/' == root;
}

// Asks the system for the path behind a descriptor, so descriptors need no bookkeeping when they
// are opened, duplicated or inherited. Sockets and pipes give texts such as "pipe:[123]", which do
// not start with a slash and so never lie under the stall path. An empty string means that the
// descriptor could not be read.
std::string ofFd(int fd)
{
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = linkTarget(link.c_str(), target, sizeof target - 1);
    return n < 0 ? std::string() : std::string(target, size_t(n));
}

// The absolute path a call names: relative to dirfd (or the working folder) where it is not
// absolute; the file itself is not resolved (it may not exist yet), its folder is.
std::string absolute(int dirfd, const char* path)
{
    // An empty result is never held; the real function then gets the null pointer and deals with
    // it itself.
    if (!path)
        return {};
    std::string base;
    if (path[0] == '/') {
        base = path;
    } else {
        std::string folder;
        // AT_FDCWD is a marker and not an open descriptor, so it has no entry under /proc/self/fd
        // and the working folder is asked for instead.
        if (dirfd == AT_FDCWD) {
            char cwd[PATH_MAX];
            if (::getcwd(cwd, sizeof cwd))
                folder = cwd;
        } else {
            folder = ofFd(dirfd);
        }
        // With no folder to start from, the relative path is returned as it is. It lacks the
        // leading slash and so cannot match the stall path.
        if (folder.empty())
            return path;
        base = folder + '/' + path;
    }
    // The folder through its links, as the stall path is.
    const size_t slash = base.find_last_of('/');
    // A slash at position 0 means an entry directly in the root folder, whose folder part has no
    // links to follow.
    if (slash == std::string::npos || slash == 0)
        return base;
    char resolved[PATH_MAX];
    // For example, with /t/link pointing to /t/stalling, "/t/link/a.wav" becomes
    // "/t/stalling/a.wav" and is held. The last part keeps its slash, so the two pieces join
    // without another. If the folder does not exist, the text is compared unresolved.
    if (canonical(base.substr(0, slash).c_str(), resolved))
        return std::string(resolved) + base.substr(slash);
    return base;
}

// Writes one report line for a call the main thread is about to wait in. It runs under the
// ModuleWork of holdPath() or holdFd().
void note(const char* call, const std::string& path)
{
    const Settings& s = settings();
    // On Linux the thread id equals the process id in the main thread alone, so waits on worker
    // threads leave no line.
    if (s.report.empty() || ::syscall(SYS_gettid) != ::getpid())
        return;
    static std::mutex mutex;
    // Kept per process: a program polling the same file through a stall adds one line, while
    // another program adds its own.
    static std::set<std::string> noted;
    const std::string line = std::string(program_invocation_short_name) + ' ' + call + ' ' + path + '\n';
    {
        const std::lock_guard lock(mutex);
        // insert() reports false for a line already present. The lock covers this test and the
        // insertion together, so two calls cannot both take the same line for new.
        if (!noted.insert(line).second)
            return;
    }
    // Several processes may share the report: O_APPEND puts each write at the file's end, and the
    // line goes out in a single write. O_CLOEXEC keeps the descriptor from programs started
    // meanwhile.
    const int fd = int(::syscall(SYS_openat, AT_FDCWD, s.report.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd < 0)
        return;
    (void)::syscall(SYS_write, fd, line.data(), line.size());
    ::close(fd);
}

// Holds the calling thread while the disk stalls and the path lies under the stall path.
void holdIfStalled(const char* call, const std::string& path)
{
    // The path is compared last, after the cheaper tests. A path outside the stall folder returns
    // here and is neither noted nor held.
    if (path.empty() || !stalled() || !under(path))
        return;
    // Noted before the wait, so the line is there even if the process is killed while it is held.
    note(call, path);
    // 5 * 1000 * 1000 nanoseconds are 5 ms, so a thaw is seen within about that time.
    const timespec pause{0, 5 * 1000 * 1000};
    // A signal may cut a pause short, but the loop then only looks again; a held call does not
    // fail with EINTR here, it waits until the control file is gone.
    while (stalled())
        ::nanosleep(&pause, nullptr);
}

// The entry for calls that name a path. It holds before the real function runs, so a held call has
// had no effect on the disk until the stall ends.
void holdPath(const char* call, int dirfd, const char* path)
{
    if (t_inModule)
        return;
    // The look-ups below change errno even in the normal case: a missing control file sets ENOENT.
    // A caller that clears errno and tests it after a successful call must not see that.
    const int saved = errno;
    {
        const ModuleWork work;
        // Tested before the path is worked out, because absolute() costs several system calls that
        // are needed only during a stall.
        if (stalled())
            holdIfStalled(call, absolute(dirfd, path));
    }
    errno = saved;
}

// The same for calls on an open descriptor. Its path is looked up at each call, so a file opened
// before the freeze is held as well.
void holdFd(const char* call, int fd)
{
    // A negative descriptor names nothing; the real function reports the error.
    if (t_inModule || fd < 0)
        return;
    const int saved = errno;
    {
        const ModuleWork work;
        if (stalled())
            holdIfStalled(call, ofFd(fd));
    }
    errno = saved;
}

// A call naming path relative to dirfd, or (an empty path with AT_EMPTY_PATH) dirfd itself.
void holdAt(const char* call, int dirfd, const char* path, int flags)
{
    // For example, fstatat(fd, "", buf, AT_EMPTY_PATH) asks about fd itself, which may be a file
    // and not a folder to start a path from.
    if ((flags & AT_EMPTY_PATH) && path && !*path)
        holdFd(call, dirfd);
    else
        holdPath(call, dirfd, path);
}

// A call naming path relative to dirfd, or with no path dirfd itself (as utimensat takes it).
void holdPathOrFd(const char* call, int dirfd, const char* path)
{
    if (path)
        holdPath(call, dirfd, path);
    else
        holdFd(call, dirfd);
}

void holdDir(const char* call, DIR* dir)
{
    // Guards dirfd(), which needs a valid stream; a null one goes on to the real function
    // unchecked.
    if (dir)
        holdFd(call, ::dirfd(dir));
}

// Reads the optional mode only where the caller must have passed one, since reading an absent
// argument is undefined. O_TMPFILE shares a bit with O_DIRECTORY, so the whole mask is compared: a
// plain test for any common bit would take opening a folder for making a temporary file.
mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

// Covers the locks owned by a process and those owned by an open file description, in their
// testing, trying and waiting forms. Other commands, such as F_GETFL or F_DUPFD, work on the
// descriptor and go through without a hold.
bool isLockCommand(int cmd)
{
    switch (cmd) {
    case F_GETLK:
    case F_SETLK:
    case F_SETLKW:
    case F_OFD_GETLK:
    case F_OFD_SETLK:
    case F_OFD_SETLKW:
        return true;
    default:
        return false;
    }
}

using Fcntl = int (*)(int, int, ...);

// Shared by fcntl() and fcntl64(), which differ only in the real function passed as f.
int lockOrPass(Fcntl f, int fd, int cmd, va_list args)
{
    // Every command of fcntl takes one argument or none: an int, or a pointer passed as one word.
    void* argument = va_arg(args, void*);
    if (isLockCommand(cmd))
        holdFd("lock", fd);
    return f(fd, cmd, argument);
}

}  // namespace

extern "C" {

// The pattern of the wrappers that follow: take the arguments, hold, then call the real function,
// whose address is looked up at the first call and kept. The mode is passed on even when the
// caller gave none; it is then 0 and the real open ignores it.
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

// Preloading replaces functions by symbol name, so the 64-bit variant needs a definition of its
// own. It is noted as "open" too: the report names the kind of call, and several ways of opening
// one path give one line.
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

// The entry point that fortified programs call when they open without a mode. It goes on to the
// real function of the same name, so the C library's own check of the flags still takes place.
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

// A relative path starts from dirfd here; with an absolute one absolute() leaves dirfd aside, as
// the system does.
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

// The fortified form of openat(), again without a mode argument.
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

// Creating this way opens the file as well, hence the name "open" in the report.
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

// Held here because the C library opens the file through its own inner function and not through
// the open() above.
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

// Each write looks at its descriptor anew, so a freeze in the middle of a recording stops the next
// write. Output to a terminal, pipe or socket goes on during the stall.
ssize_t write(int fd, const void* data, size_t bytes)
{
    holdFd("write", fd);
    static const auto f = real<ssize_t (*)(int, const void*, size_t)>("write");
    return f(fd, data, bytes);
}

// The position is passed through untouched, and the descriptor's own position plays no part in the
// hold.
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

// Held once for the whole group of buffers, before the first of them is written.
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

// Held although it carries no data: flushing is where a program would wait for a disk that does
// not answer.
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

// Shares the name "truncate" with the calls that take a path, so both forms give the same report
// line for one file.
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

// Reserving space changes the file on disk, so it waits like a write but is noted under a name of
// its own.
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

// Both names are checked, so a move into the stalled folder is held as well as one out of it. If
// both lie there, the call waits on from first; by the time to is checked the stall is normally
// over, so only from is noted.
int rename(const char* from, const char* to)
{
    holdPath("rename", AT_FDCWD, from);
    holdPath("rename", AT_FDCWD, to);
    static const auto f = real<int (*)(const char*, const char*)>("rename");
    return f(from, to);
}

// Each name is taken relative to its own folder descriptor, as the two may differ.
int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    holdPath("rename", fromDir, from);
    holdPath("rename", toDir, to);
    static const auto f = real<int (*)(int, const char*, int, const char*)>("renameat");
    return f(fromDir, from, toDir, to);
}

// The flags, for instance RENAME_NOREPLACE, do not change which paths are touched and are only
// passed on.
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    holdPath("rename", fromDir, from);
    holdPath("rename", toDir, to);
    static const auto f = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return f(fromDir, from, toDir, to, flags);
}

// The hold goes by the new name, the folder entry that is to be written.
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

// thaw() in stallhere.cpp comes through here in the child. Its control file lies outside the
// stalling folder, so the very call that ends the stall is not held by it.
int unlink(const char* path)
{
    holdPath("remove", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*)>("unlink");
    return f(path);
}

// Serves for files and, with AT_REMOVEDIR, for folders; both are noted as "remove".
int unlinkat(int dirfd, const char* path, int flags)
{
    holdPath("remove", dirfd, path);
    static const auto f = real<int (*)(int, const char*, int)>("unlinkat");
    return f(dirfd, path, flags);
}

// The C library removes the entry through its own inner calls, so neither unlink() above nor
// rmdir() below would catch this one.
int remove(const char* path)
{
    holdPath("remove", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*)>("remove");
    return f(path);
}

// The stalling folder itself is held too, through the second test in under().
int rmdir(const char* path)
{
    holdPath("remove", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*)>("rmdir");
    return f(path);
}

// The new folder need not exist for the check: absolute() resolves only the folder it is to be
// made in.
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

// The system headers declare this function as not throwing, and a C++ definition must agree with
// its declaration. That is why some wrappers carry noexcept while others, such as open() and
// write(), do not.
int truncate(const char* path, off_t length) noexcept
{
    holdPath("truncate", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, off_t)>("truncate");
    return f(path, length);
}

int truncate64(const char* path, off64_t length) noexcept
{
    holdPath("truncate", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, off64_t)>("truncate64");
    return f(path, length);
}

// The target is only text stored in the link and is not looked up, so the place of the link alone
// decides. A link made elsewhere that points into the stalled folder is not held.
int symlink(const char* target, const char* path) noexcept
{
    holdPath("link", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, const char*)>("symlink");
    return f(target, path);
}

int symlinkat(const char* target, int dirfd, const char* path) noexcept
{
    holdPath("link", dirfd, path);
    static const auto f = real<int (*)(const char*, int, const char*)>("symlinkat");
    return f(target, dirfd, path);
}

// ---- record locks ----


int fcntl(int fd, int cmd, ...)
{
    // The argument list is started and ended in this function, as the language requires;
    // lockOrPass() only reads from it.
    va_list args;
    va_start(args, cmd);
    static const auto f = real<Fcntl>("fcntl");
    const int result = lockOrPass(f, fd, cmd, args);
    va_end(args);
    return result;
}

// Programs built for 64-bit file offsets may take their locks through this name, so it needs the
// same treatment as fcntl().
int fcntl64(int fd, int cmd, ...)
{
    va_list args;
    va_start(args, cmd);
    static const auto f = real<Fcntl>("fcntl64");
    const int result = lockOrPass(f, fd, cmd, args);
    va_end(args);
    return result;
}

// ---- changing a file's mode or times ----

int chmod(const char* path, mode_t mode) noexcept
{
    // Mode and time changes share the name "change", so altering both on one path during a stall
    // gives one line.
    holdPath("change", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, mode_t)>("chmod");
    return f(path, mode);
}

int fchmod(int fd, mode_t mode) noexcept
{
    holdFd("change", fd);
    static const auto f = real<int (*)(int, mode_t)>("fchmod");
    return f(fd, mode);
}

// The flags are handed on but not used for the hold, which goes by the path relative to dirfd.
int fchmodat(int dirfd, const char* path, mode_t mode, int flags) noexcept
{
    holdPath("change", dirfd, path);
    static const auto f = real<int (*)(int, const char*, mode_t, int)>("fchmodat");
    return f(dirfd, path, mode, flags);
}

int utimensat(int dirfd, const char* path, const struct timespec times[2], int flags) noexcept
{
    // A null path stands for dirfd itself here, a case holdPath() would let through unheld because
    // absolute() returns an empty string for it.
    holdPathOrFd("change", dirfd, path);
    static const auto f = real<int (*)(int, const char*, const struct timespec*, int)>("utimensat");
    return f(dirfd, path, times, flags);
}

int futimens(int fd, const struct timespec times[2]) noexcept
{
    holdFd("change", fd);
    static const auto f = real<int (*)(int, const struct timespec*)>("futimens");
    return f(fd, times);
}

// ---- reading ----

ssize_t read(int fd, void* data, size_t bytes)
{
    // Held before any byte is taken, so the data and the file position are those found after the
    // thaw.
    holdFd("read", fd);
    static const auto f = real<ssize_t (*)(int, void*, size_t)>("read");
    return f(fd, data, bytes);
}

// room is the size of the caller's buffer as the compiler knew it. It is passed on so that the C
// library still makes its overflow check.
ssize_t __read_chk(int fd, void* data, size_t bytes, size_t room)
{
    holdFd("read", fd);
    static const auto f = real<ssize_t (*)(int, void*, size_t, size_t)>("__read_chk");
    return f(fd, data, bytes, room);
}

// Reads at a given position and leaves the descriptor's own alone, so several threads may be held
// on one descriptor at the same time.
ssize_t pread(int fd, void* data, size_t bytes, off_t at)
{
    holdFd("read", fd);
    static const auto f = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    return f(fd, data, bytes, at);
}

ssize_t pread64(int fd, void* data, size_t bytes, off64_t at)
{
    holdFd("read", fd);
    static const auto f = real<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    return f(fd, data, bytes, at);
}

// The argument order differs from __read_chk(): the position comes before room, and the cast has
// to match it exactly, as the compiler cannot check a looked-up address.
ssize_t __pread_chk(int fd, void* data, size_t bytes, off_t at, size_t room)
{
    holdFd("read", fd);
    static const auto f = real<ssize_t (*)(int, void*, size_t, off_t, size_t)>("__pread_chk");
    return f(fd, data, bytes, at, room);
}

ssize_t __pread64_chk(int fd, void* data, size_t bytes, off64_t at, size_t room)
{
    holdFd("read", fd);
    static const auto f = real<ssize_t (*)(int, void*, size_t, off64_t, size_t)>("__pread64_chk");
    return f(fd, data, bytes, at, room);
}

// One hold covers all the buffers, as in writev().
ssize_t readv(int fd, const struct iovec* parts, int count)
{
    holdFd("read", fd);
    static const auto f = real<ssize_t (*)(int, const struct iovec*, int)>("readv");
    return f(fd, parts, count);
}

ssize_t preadv(int fd, const struct iovec* parts, int count, off_t at)
{
    holdFd("read", fd);
    static const auto f = real<ssize_t (*)(int, const struct iovec*, int, off_t)>("preadv");
    return f(fd, parts, count, at);
}

ssize_t preadv64(int fd, const struct iovec* parts, int count, off64_t at)
{
    holdFd("read", fd);
    static const auto f = real<ssize_t (*)(int, const struct iovec*, int, off64_t)>("preadv64");
    return f(fd, parts, count, at);
}

// The flags belong to this single read and have no influence on the hold.
ssize_t preadv2(int fd, const struct iovec* parts, int count, off_t at, int flags)
{
    holdFd("read", fd);
    static const auto f = real<ssize_t (*)(int, const struct iovec*, int, off_t, int)>("preadv2");
    return f(fd, parts, count, at, flags);
}

ssize_t preadv64v2(int fd, const struct iovec* parts, int count, off64_t at, int flags)
{
    holdFd("read", fd);
    static const auto f = real<ssize_t (*)(int, const struct iovec*, int, off64_t, int)>("preadv64v2");
    return f(fd, parts, count, at, flags);
}

// ---- listing a folder ----

DIR* opendir(const char* path)
{
    // A folder is named by its own path, so opening the stalling folder itself matches through the
    // second test in under().
    holdPath("list", AT_FDCWD, path);
    static const auto f = real<DIR* (*)(const char*)>("opendir");
    return f(path);
}

// Goes by the descriptor, since the folder was opened earlier and no path is given.
DIR* fdopendir(int fd)
{
    holdFd("list", fd);
    static const auto f = real<DIR* (*)(int)>("fdopendir");
    return f(fd);
}

// Checked for each entry, so a listing begun before the freeze stops at its next step, even if the
// C library already has that entry in its buffer.
struct dirent* readdir(DIR* dir)
{
    holdDir("list", dir);
    static const auto f = real<struct dirent* (*)(DIR*)>("readdir");
    return f(dir);
}

struct dirent64* readdir64(DIR* dir)
{
    holdDir("list", dir);
    static const auto f = real<struct dirent64* (*)(DIR*)>("readdir64");
    return f(dir);
}

// The form with a caller's buffer returns its error as the result and not through errno; that
// result is passed back unchanged.
int readdir_r(DIR* dir, struct dirent* entry, struct dirent** result)
{
    holdDir("list", dir);
    static const auto f = real<int (*)(DIR*, struct dirent*, struct dirent**)>("readdir_r");
    return f(dir, entry, result);
}

int readdir64_r(DIR* dir, struct dirent64* entry, struct dirent64** result)
{
    holdDir("list", dir);
    static const auto f = real<int (*)(DIR*, struct dirent64*, struct dirent64**)>("readdir64_r");
    return f(dir, entry, result);
}

// Fetches raw entries from a descriptor without a DIR stream, so the wrappers for streams would
// not see it.
ssize_t getdents64(int fd, void* buffer, size_t bytes) noexcept
{
    holdFd("list", fd);
    static const auto f = real<ssize_t (*)(int, void*, size_t)>("getdents64");
    return f(fd, buffer, bytes);
}

using Selector = int (*)(const struct dirent*);
using Order = int (*)(const struct dirent**, const struct dirent**);
using Selector64 = int (*)(const struct dirent64*);
using Order64 = int (*)(const struct dirent64**, const struct dirent64**);

// Opens, reads and sorts inside the C library, out of reach of opendir() and readdir() above, so
// the whole listing is held once at its start.
int scandir(const char* path, struct dirent*** list, Selector select, Order order)
{
    holdPath("list", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, struct dirent***, Selector, Order)>("scandir");
    return f(path, list, select, order);
}

int scandir64(const char* path, struct dirent64*** list, Selector64 select, Order64 order)
{
    holdPath("list", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, struct dirent64***, Selector64, Order64)>("scandir64");
    return f(path, list, select, order);
}

// The same with a starting folder: a relative path is completed from dirfd before the comparison.
int scandirat(int dirfd, const char* path, struct dirent*** list, Selector select, Order order)
{
    holdPath("list", dirfd, path);
    static const auto f = real<int (*)(int, const char*, struct dirent***, Selector, Order)>("scandirat");
    return f(dirfd, path, list, select, order);
}

int scandirat64(int dirfd, const char* path, struct dirent64*** list, Selector64 select, Order64 order)
{
    holdPath("list", dirfd, path);
    static const auto f = real<int (*)(int, const char*, struct dirent64***, Selector64, Order64)>("scandirat64");
    return f(dirfd, path, list, select, order);
}

// ---- looking at a file ----

int stat(const char* path, struct stat* buf) noexcept
{
    // A missing file is held as well, because the comparison goes by the path's text and its
    // folder. An existence check on the stalled disk therefore waits instead of answering no.
    holdPath("stat", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, struct stat*)>("stat");
    return f(path, buf);
}

int stat64(const char* path, struct stat64* buf) noexcept
{
    holdPath("stat", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, struct stat64*)>("stat64");
    return f(path, buf);
}

// Needs no other check than stat(): absolute() leaves the last part unresolved, so in both a link
// is judged by where it lies.
int lstat(const char* path, struct stat* buf) noexcept
{
    holdPath("stat", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, struct stat*)>("lstat");
    return f(path, buf);
}

int lstat64(const char* path, struct stat64* buf) noexcept
{
    holdPath("stat", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, struct stat64*)>("lstat64");
    return f(path, buf);
}

// Held although the file is already open, because its size and times may have to come from the
// disk.
int fstat(int fd, struct stat* buf) noexcept
{
    holdFd("stat", fd);
    static const auto f = real<int (*)(int, struct stat*)>("fstat");
    return f(fd, buf);
}

int fstat64(int fd, struct stat64* buf) noexcept
{
    holdFd("stat", fd);
    static const auto f = real<int (*)(int, struct stat64*)>("fstat64");
    return f(fd, buf);
}

// Goes through holdAt() because the flags decide whether an empty path means dirfd itself.
int fstatat(int dirfd, const char* path, struct stat* buf, int flags) noexcept
{
    holdAt("stat", dirfd, path, flags);
    static const auto f = real<int (*)(int, const char*, struct stat*, int)>("fstatat");
    return f(dirfd, path, buf, flags);
}

int fstatat64(int dirfd, const char* path, struct stat64* buf, int flags) noexcept
{
    holdAt("stat", dirfd, path, flags);
    static const auto f = real<int (*)(int, const char*, struct stat64*, int)>("fstatat64");
    return f(dirfd, path, buf, flags);
}

// The flags stand before the mask here, unlike in fstatat(), where they come last.
int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* buf) noexcept
{
    holdAt("stat", dirfd, path, flags);
    static const auto f = real<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx");
    return f(dirfd, path, flags, mask, buf);
}

// The older entry points the C library still exports for programs built against it before 2.33.
int __xstat(int version, const char* path, struct stat* buf) noexcept
{
    // version tells the C library which layout of the structure the caller expects; it is passed
    // on unchanged and plays no part in the hold.
    holdPath("stat", AT_FDCWD, path);
    static const auto f = real<int (*)(int, const char*, struct stat*)>("__xstat");
    return f(version, path, buf);
}

int __xstat64(int version, const char* path, struct stat64* buf) noexcept
{
    holdPath("stat", AT_FDCWD, path);
    static const auto f = real<int (*)(int, const char*, struct stat64*)>("__xstat64");
    return f(version, path, buf);
}

int __lxstat(int version, const char* path, struct stat* buf) noexcept
{
    holdPath("stat", AT_FDCWD, path);
    static const auto f = real<int (*)(int, const char*, struct stat*)>("__lxstat");
    return f(version, path, buf);
}

int __lxstat64(int version, const char* path, struct stat64* buf) noexcept
{
    holdPath("stat", AT_FDCWD, path);
    static const auto f = real<int (*)(int, const char*, struct stat64*)>("__lxstat64");
    return f(version, path, buf);
}

// version comes first and the descriptor second; exchanging the two would compile and hold on the
// wrong file.
int __fxstat(int version, int fd, struct stat* buf) noexcept
{
    holdFd("stat", fd);
    static const auto f = real<int (*)(int, int, struct stat*)>("__fxstat");
    return f(version, fd, buf);
}

int __fxstat64(int version, int fd, struct stat64* buf) noexcept
{
    holdFd("stat", fd);
    static const auto f = real<int (*)(int, int, struct stat64*)>("__fxstat64");
    return f(version, fd, buf);
}

// Takes both version and flags, and an empty path is treated as in fstatat().
int __fxstatat(int version, int dirfd, const char* path, struct stat* buf, int flags) noexcept
{
    holdAt("stat", dirfd, path, flags);
    static const auto f = real<int (*)(int, int, const char*, struct stat*, int)>("__fxstatat");
    return f(version, dirfd, path, buf, flags);
}

int __fxstatat64(int version, int dirfd, const char* path, struct stat64* buf, int flags) noexcept
{
    holdAt("stat", dirfd, path, flags);
    static const auto f = real<int (*)(int, int, const char*, struct stat64*, int)>("__fxstatat64");
    return f(version, dirfd, path, buf, flags);
}

// ---- looking at a volume ----

int statfs(const char* path, struct statfs* buf) noexcept
{
    // Asking for a volume's free space is judged by the path given, so a question about another
    // folder on the same volume is answered at once.
    holdPath("statfs", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, struct statfs*)>("statfs");
    return f(path, buf);
}

int statfs64(const char* path, struct statfs64* buf) noexcept
{
    holdPath("statfs", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, struct statfs64*)>("statfs64");
    return f(path, buf);
}

// Any open file on the stalled disk can serve for the question, so the descriptor's path is looked
// up.
int fstatfs(int fd, struct statfs* buf) noexcept
{
    holdFd("statfs", fd);
    static const auto f = real<int (*)(int, struct statfs*)>("fstatfs");
    return f(fd, buf);
}

int fstatfs64(int fd, struct statfs64* buf) noexcept
{
    holdFd("statfs", fd);
    static const auto f = real<int (*)(int, struct statfs64*)>("fstatfs64");
    return f(fd, buf);
}

// Noted as "statfs" like the calls above; the two interfaces ask the same question, and a program
// using both on one path gets one line.
int statvfs(const char* path, struct statvfs* buf) noexcept
{
    holdPath("statfs", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, struct statvfs*)>("statvfs");
    return f(path, buf);
}

int statvfs64(const char* path, struct statvfs64* buf) noexcept
{
    holdPath("statfs", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, struct statvfs64*)>("statvfs64");
    return f(path, buf);
}

// The C library may answer this through its own inner call, so the hold cannot be left to
// fstatfs().
int fstatvfs(int fd, struct statvfs* buf) noexcept
{
    holdFd("statfs", fd);
    static const auto f = real<int (*)(int, struct statvfs*)>("fstatvfs");
    return f(fd, buf);
}

int fstatvfs64(int fd, struct statvfs64* buf) noexcept
{
    holdFd("statfs", fd);
    static const auto f = real<int (*)(int, struct statvfs64*)>("fstatvfs64");
    return f(fd, buf);
}

// ---- access, links and canonical paths ----

int access(const char* path, int mode) noexcept
{
    // Held whatever mode asks for, be it mere existence or the right to write.
    holdPath("access", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, int)>("access");
    return f(path, mode);
}

// Asks with the effective user id. This function and eaccess() below are two names for the same
// check, and each needs its own wrapper.
int euidaccess(const char* path, int mode) noexcept
{
    holdPath("access", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, int)>("euidaccess");
    return f(path, mode);
}

int eaccess(const char* path, int mode) noexcept
{
    holdPath("access", AT_FDCWD, path);
    static const auto f = real<int (*)(const char*, int)>("eaccess");
    return f(path, mode);
}

// exists() asks the system directly and does not come through here, so looking for the control
// file stays free of the hold.
int faccessat(int dirfd, const char* path, int mode, int flags) noexcept
{
    holdAt("access", dirfd, path, flags);
    static const auto f = real<int (*)(int, const char*, int, int)>("faccessat");
    return f(dirfd, path, mode, flags);
}

// The link's own place decides, not what it points to, since reading it touches only the link.
ssize_t readlink(const char* path, char* buffer, size_t size) noexcept
{
    holdPath("readlink", AT_FDCWD, path);
    static const auto f = real<ssize_t (*)(const char*, char*, size_t)>("readlink");
    return f(path, buffer, size);
}

ssize_t __readlink_chk(const char* path, char* buffer, size_t size, size_t room) noexcept
{
    holdPath("readlink", AT_FDCWD, path);
    static const auto f = real<ssize_t (*)(const char*, char*, size_t, size_t)>("__readlink_chk");
    return f(path, buffer, size, room);
}

ssize_t readlinkat(int dirfd, const char* path, char* buffer, size_t size) noexcept
{
    // readlinkat() has no flags argument, but the system takes an empty path as dirfd itself.
    // Passing AT_EMPTY_PATH makes holdAt() treat it so.
    holdAt("readlink", dirfd, path, AT_EMPTY_PATH);
    static const auto f = real<ssize_t (*)(int, const char*, char*, size_t)>("readlinkat");
    return f(dirfd, path, buffer, size);
}

ssize_t __readlinkat_chk(int dirfd, const char* path, char* buffer, size_t size, size_t room) noexcept
{
    holdAt("readlink", dirfd, path, AT_EMPTY_PATH);
    static const auto f = real<ssize_t (*)(int, const char*, char*, size_t, size_t)>("__readlinkat_chk");
    return f(dirfd, path, buffer, size, room);
}

char* realpath(const char* path, char* resolved) noexcept
{
    holdPath("realpath", AT_FDCWD, path);
    // Uses the version that canonical() asks for by name, so a null resolved gives a newly
    // allocated string, which the caller must free.
    return canonical(path, resolved);
}

// The fortified form keeps its own real function, which compares room with the size a resolved
// path may need.
char* __realpath_chk(const char* path, char* resolved, size_t room) noexcept
{
    holdPath("realpath", AT_FDCWD, path);
    static const auto f = real<char* (*)(const char*, char*, size_t)>("__realpath_chk");
    return f(path, resolved, room);
}

char* canonicalize_file_name(const char* path) noexcept
{
    holdPath("realpath", AT_FDCWD, path);
    // By definition the same as realpath() without a buffer, so no separate look-up is needed; the
    // caller frees the result.
    return canonical(path, nullptr);
}

}  // extern "C"
