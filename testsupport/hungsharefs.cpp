// A share that stops answering, for tests: a FUSE file system that passes every request through to
// a backing folder, and holds every request while a control file exists, as a network share whose
// server has gone holds them (stat, statfs, access, readlink, opendir, readdir, open, read, write and
// the rest alike). The kernel keeps nothing of it (no attribute, entry or page cache), so every call
// a program makes on the share reaches it.
//
//   arvo_hungsharefs BACKING MOUNTPOINT CONTROL REPORT [FSNAME [SUBTYPE]]
//
// It mounts in the mount namespace it is started in (a test makes a private one, so that no one else
// sees the share), prints "mounted" once the share answers, and unmounts on SIGTERM, SIGINT or
// SIGHUP, or when the process that started it ends. FSNAME and SUBTYPE are what the mount table
// states for it (its source, and its type "fuse.SUBTYPE"): a test makes it a network share or a
// local disk.
//
// A file CONTROL.from naming a path makes the share stop answering at the first request on that
// path (see stopAtArmedPath).
//
// Every request that comes while the control file exists is noted in the file REPORT, one line
// "<process id> <thread id> <thread name> <request> <path>": the kernel names the calling thread,
// and a line whose thread id is its process id is a call of that process's main thread. A call
// that the kernel holds back behind another held call never comes here and is not noted: a kernel
// without parallel lookups lets one lookup at a time into a folder, so a second thread's lookup in a
// folder where a first one waits waits in the kernel (a test times the event loop from outside too).
#define FUSE_USE_VERSION 312
#include <fuse3/fuse.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

struct Share {
    std::string backing;
    std::string control;
    std::string report;
};

Share g_share;

std::string backed(const char* path)
{
    return g_share.backing + path;
}

bool held()
{
    return ::access(g_share.control.c_str(), F_OK) == 0;
}

// The first line of /proc/<tid>/<file> that starts with key, without the key.
std::string procField(pid_t tid, const char* file, const char* key)
{
    const std::string name = "/proc/" + std::to_string(tid) + '/' + file;
    FILE* f = std::fopen(name.c_str(), "re");
    if (!f)
        return {};
    char line[512];
    std::string value;
    const size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, keyLength) == 0) {
            value = line + keyLength;
            while (!value.empty() && value.back() == '\n')
                value.pop_back();
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.erase(0, 1);
            break;
        }
    }
    std::fclose(f);
    return value;
}

void note(const char* request, const char* path)
{
    const fuse_context* context = fuse_get_context();
    const pid_t tid = context ? context->pid : 0;
    std::string process = "0";
    std::string name = "?";
    if (tid > 0) {
        process = procField(tid, "status", "Tgid:");
        name = procField(tid, "status", "Name:");
        if (process.empty())
            process = "0";
        for (char& c : name)
            if (c == ' ')
                c = '_';
    }
    const std::string line = process + ' ' + std::to_string(tid) + ' ' + name + ' ' + request + ' ' + (path ? path : "") + '\n';
    const int fd = ::open(g_share.report.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

// While the file CONTROL.from exists, it names a path on the share (from its root, "/a/b"): the
// first request on that path makes the control file, so the share stops answering from that very
// request on (a test's way to have a share stop at one moment of a program's run).
void stopAtArmedPath(const char* path)
{
    if (!path)
        return;
    const std::string trigger = g_share.control + ".from";
    FILE* f = std::fopen(trigger.c_str(), "re");
    if (!f)
        return;
    char armed[4096] = {};
    const size_t n = std::fread(armed, 1, sizeof armed - 1, f);
    std::fclose(f);
    if (n == 0 || std::strcmp(armed, path) != 0)
        return;
    const int fd = ::open(g_share.control.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
    ::unlink(trigger.c_str());
}

// Holds the request for as long as the share does not answer.
void gate(const char* request, const char* path)
{
    stopAtArmedPath(path);
    if (!held())
        return;
    note(request, path);
    const timespec pause{0, 5 * 1000 * 1000};
    while (held())
        ::nanosleep(&pause, nullptr);
}

int result(int value)
{
    return value < 0 ? -errno : value;
}

void* init(fuse_conn_info* connection, fuse_config* config)
{
    config->use_ino = 1;
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    config->ac_attr_timeout_set = 1;
    config->ac_attr_timeout = 0;
    config->direct_io = 1;       // no page cache: every read and write comes here
    config->kernel_cache = 0;
    config->hard_remove = 1;     // a removed file that is still open goes at once, as on a share
    connection->want &= ~unsigned(FUSE_CAP_WRITEBACK_CACHE);
    return nullptr;
}

int getattrOp(const char* path, struct stat* st, fuse_file_info* fi)
{
    gate("getattr", path);
    return result(fi ? ::fstat(int(fi->fh), st) : ::lstat(backed(path).c_str(), st));
}

int accessOp(const char* path, int mask)
{
    gate("access", path);
    return result(::access(backed(path).c_str(), mask));
}

int readlinkOp(const char* path, char* buffer, size_t size)
{
    gate("readlink", path);
    const ssize_t n = ::readlink(backed(path).c_str(), buffer, size - 1);
    if (n < 0)
        return -errno;
    buffer[n] = '\0';
    return 0;
}

int opendirOp(const char* path, fuse_file_info* fi)
{
    gate("opendir", path);
    DIR* dir = ::opendir(backed(path).c_str());
    if (!dir)
        return -errno;
    fi->fh = reinterpret_cast<uint64_t>(dir);
    return 0;
}

int readdirOp(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi, fuse_readdir_flags)
{
    gate("readdir", path);
    DIR* dir = reinterpret_cast<DIR*>(fi->fh);
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = mode_t(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &st, 0, fuse_fill_dir_flags(0)) != 0)
            break;
    }
    return 0;
}

int releasedirOp(const char*, fuse_file_info* fi)
{
    ::closedir(reinterpret_cast<DIR*>(fi->fh));
    return 0;
}

int mknodOp(const char* path, mode_t mode, dev_t device)
{
    gate("mknod", path);
    return result(::mknod(backed(path).c_str(), mode, device));
}

int mkdirOp(const char* path, mode_t mode)
{
    gate("mkdir", path);
    return result(::mkdir(backed(path).c_str(), mode));
}

int unlinkOp(const char* path)
{
    gate("unlink", path);
    return result(::unlink(backed(path).c_str()));
}

int rmdirOp(const char* path)
{
    gate("rmdir", path);
    return result(::rmdir(backed(path).c_str()));
}

int symlinkOp(const char* target, const char* path)
{
    gate("symlink", path);
    return result(::symlink(target, backed(path).c_str()));
}

int renameOp(const char* from, const char* to, unsigned int flags)
{
    gate("rename", from);
    return result(::renameat2(AT_FDCWD, backed(from).c_str(), AT_FDCWD, backed(to).c_str(), flags));
}

int linkOp(const char* from, const char* to)
{
    gate("link", from);
    return result(::link(backed(from).c_str(), backed(to).c_str()));
}

int chmodOp(const char* path, mode_t mode, fuse_file_info* fi)
{
    gate("chmod", path);
    return result(fi ? ::fchmod(int(fi->fh), mode) : ::chmod(backed(path).c_str(), mode));
}

int chownOp(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi)
{
    gate("chown", path);
    return result(fi ? ::fchown(int(fi->fh), uid, gid) : ::lchown(backed(path).c_str(), uid, gid));
}

int truncateOp(const char* path, off_t size, fuse_file_info* fi)
{
    gate("truncate", path);
    return result(fi ? ::ftruncate(int(fi->fh), size) : ::truncate(backed(path).c_str(), size));
}

int utimensOp(const char* path, const timespec times[2], fuse_file_info* fi)
{
    gate("utimens", path);
    return result(fi ? ::futimens(int(fi->fh), times) : ::utimensat(AT_FDCWD, backed(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int createOp(const char* path, mode_t mode, fuse_file_info* fi)
{
    gate("create", path);
    const int fd = ::open(backed(path).c_str(), fi->flags | O_CLOEXEC, mode);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int openOp(const char* path, fuse_file_info* fi)
{
    gate("open", path);
    const int fd = ::open(backed(path).c_str(), fi->flags | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int readOp(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    gate("read", path);
    return int(result(int(::pread(int(fi->fh), buffer, size, offset))));
}

int writeOp(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    gate("write", path);
    return int(result(int(::pwrite(int(fi->fh), buffer, size, offset))));
}

int statfsOp(const char* path, struct statvfs* st)
{
    gate("statfs", path);
    return result(::statvfs(backed(path).c_str(), st));
}

int flushOp(const char* path, fuse_file_info* fi)
{
    gate("flush", path);
    // What a close of one of the file's descriptors does to the backing file.
    const int copy = ::dup(int(fi->fh));
    return copy < 0 ? -errno : result(::close(copy));
}

int releaseOp(const char*, fuse_file_info* fi)
{
    ::close(int(fi->fh));
    return 0;
}

int fsyncOp(const char* path, int dataOnly, fuse_file_info* fi)
{
    gate("fsync", path);
    return result(dataOnly ? ::fdatasync(int(fi->fh)) : ::fsync(int(fi->fh)));
}

int fallocateOp(const char* path, int mode, off_t offset, off_t length, fuse_file_info* fi)
{
    gate("fallocate", path);
    return result(::fallocate(int(fi->fh), mode, offset, length));
}

fuse_operations operations()
{
    fuse_operations ops {};
    ops.init = init;
    ops.getattr = getattrOp;
    ops.access = accessOp;
    ops.readlink = readlinkOp;
    ops.opendir = opendirOp;
    ops.readdir = readdirOp;
    ops.releasedir = releasedirOp;
    ops.mknod = mknodOp;
    ops.mkdir = mkdirOp;
    ops.unlink = unlinkOp;
    ops.rmdir = rmdirOp;
    ops.symlink = symlinkOp;
    ops.rename = renameOp;
    ops.link = linkOp;
    ops.chmod = chmodOp;
    ops.chown = chownOp;
    ops.truncate = truncateOp;
    ops.utimens = utimensOp;
    ops.create = createOp;
    ops.open = openOp;
    ops.read = readOp;
    ops.write = writeOp;
    ops.statfs = statfsOp;
    ops.flush = flushOp;
    ops.release = releaseOp;
    ops.fsync = fsyncOp;
    ops.fallocate = fallocateOp;
    return ops;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT CONTROL REPORT [FSNAME [SUBTYPE]]\n", argv[0]);
        return 2;
    }
    // Ends with the test that started it, so that no share outlives its test.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() == 1)
        return 1;
    char resolved[PATH_MAX];
    if (!::realpath(argv[1], resolved)) {
        std::fprintf(stderr, "%s: no backing folder %s: %s\n", argv[0], argv[1], std::strerror(errno));
        return 1;
    }
    g_share.backing = resolved;
    g_share.control = argv[3];
    g_share.report = argv[4];
    const std::string fsname = argc > 5 ? argv[5] : "arvo-hungshare";
    const std::string subtype = argc > 6 ? argv[6] : "arvohungshare";

    std::string options = "fsname=" + fsname + ",subtype=" + subtype;
    std::vector<char*> arguments{argv[0], const_cast<char*>("-o"), options.data()};
    fuse_args args = FUSE_ARGS_INIT(int(arguments.size()), arguments.data());
    const fuse_operations ops = operations();
    fuse* fs = fuse_new(&args, &ops, sizeof ops, nullptr);
    if (!fs)
        return 1;
    if (fuse_mount(fs, argv[2]) != 0) {
        fuse_destroy(fs);
        return 1;
    }
    fuse_session* session = fuse_get_session(fs);
    if (fuse_set_signal_handlers(session) != 0) {
        fuse_unmount(fs);
        fuse_destroy(fs);
        return 1;
    }
    std::printf("mounted\n");
    std::fflush(stdout);
    // A thread per request waiting at the gate: every call is seen, however many are held.
    fuse_loop_config* config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(config, 100000);
    fuse_loop_cfg_set_idle_threads(config, 10);
    const int rc = fuse_loop_mt(fs, config);
    fuse_loop_cfg_destroy(config);
    fuse_remove_signal_handlers(session);
    fuse_unmount(fs);
    fuse_destroy(fs);
    return rc == 0 ? 0 : 1;
}
