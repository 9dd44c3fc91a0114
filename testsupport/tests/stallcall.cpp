// One call of the C library on a fixture folder, for the stalling disk's test: run with the module
// loaded as "stallcall <call> <folder>". The folder holds the file "f" (the ten bytes
// "0123456789"), the folder "sub" (the entries "a" and "b") and the link "link" (to "f"). What a
// call works on through a descriptor or a listing is opened first; then "ready" is told and the
// call waits for a line on stdin, is made on the main thread, and "ok" or what went wrong is told.
#undef _FORTIFY_SOURCE

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

// Entry points the headers no longer (or only in a fortified build) declare.
extern "C" {
// The __x and __fx names are glibc's older entry points behind the stat family, and they take the
// number of the struct's layout first. They need the C linkage of this block: a C++ name would be
// mangled and would not match the library's symbol, nor that of a module loaded in front of it.
int __xstat(int version, const char* path, struct stat* buf);
int __xstat64(int version, const char* path, struct stat64* buf);
int __lxstat(int version, const char* path, struct stat* buf);
int __lxstat64(int version, const char* path, struct stat64* buf);
int __fxstat(int version, int fd, struct stat* buf);
int __fxstat64(int version, int fd, struct stat64* buf);
int __fxstatat(int version, int dirfd, const char* path, struct stat* buf, int flags);
int __fxstatat64(int version, int dirfd, const char* path, struct stat64* buf, int flags);
// The last argument of the _chk forms is the real size of the destination, and glibc ends the
// program when the call could write past it. The read and readlink rows pass the same size twice
// and the realpath row passes a PATH_MAX buffer, so the check is met and the call goes through.
ssize_t __read_chk(int fd, void* buf, size_t bytes, size_t room);
ssize_t __pread_chk(int fd, void* buf, size_t bytes, off_t at, size_t room);
ssize_t __pread64_chk(int fd, void* buf, size_t bytes, off64_t at, size_t room);
ssize_t __readlink_chk(const char* path, char* buf, size_t size, size_t room);
ssize_t __readlinkat_chk(int dirfd, const char* path, char* buf, size_t size, size_t room);
char* __realpath_chk(const char* path, char* resolved, size_t room);
}

namespace {

// Goes first into the __xstat, __lxstat, __fxstat and __fxstatat rows. Another architecture may
// number its layout differently, and a number the library does not know makes those calls fail.
constexpr int kStatVersion = 1;   // the x86-64 layout of struct stat
// Must equal what the test writes into "f". sizeIs and bytesAre compare with it, and the truncate
// row cuts the file to its length, 10, which leaves the content as it was.
const std::string kContent = "0123456789";

// Filled by main before it says "ready". The descriptors and the listing stay open until the
// process ends, and a run makes one call of the table, so no row has to put a read position back
// for the next.
struct Fixture {
    std::string folder;
    std::string file;
    std::string sub;
    std::string link;
    int fileFd = -1;
    int folderFd = -1;   // the fixture folder
    // Opened apart from subDir, so the two have separate positions in the listing.
    int subFd = -1;
    DIR* subDir = nullptr;
};

using Call = std::function<std::string(const Fixture&)>;

// off64_t holds the sizes of the plain and the 64-bit structs alike, so both kinds of row share
// this check. A size of 10 gives "ok", an emptied file gives "size 0".
std::string sizeIs(off64_t size)
{
    return size == off64_t(kContent.size()) ? "ok" : "size " + std::to_string(size);
}

// For calls that return 0 or set errno. The result has to be handed over directly, since another
// library call in between could overwrite errno before it is read here.
std::string zeroIs(int result)
{
    return result == 0 ? "ok" : std::string("failed: ") + std::strerror(errno);
}

// The count is compared first, so a failed read (-1) stops there and is not turned into a huge
// string length. The rows' buffers have 32 bytes, more than the content needs, so a file grown to
// 11 bytes shows as "read 11" instead of passing.
std::string bytesAre(ssize_t n, const char* data)
{
    return n == ssize_t(kContent.size()) && std::string(data, size_t(n)) == kContent ? "ok" : "read " + std::to_string(n);
}

// readlink does not end its text with a null, so the count decides. The target must be the
// relative name "f": a link made to "/tmp/x/f" would give "readlink 8". With a count of -1 the
// buffer is not looked at.
std::string linkIs(ssize_t n, const char* data)
{
    return n == 1 && data[0] == 'f' ? "ok" : "readlink " + std::to_string(n);
}

// Compares text, so it holds when the folder was given in canonical form; a link or a ".." in it
// would make a right answer differ from fx.file. Null means the call failed.
std::string canonicalIs(const char* resolved, const Fixture& fx)
{
    return resolved && std::string(resolved) == fx.file ? "ok" : "realpath " + std::string(resolved ? resolved : "(none)");
}

// Serves dirent and dirent64; callers name the type, as it cannot be deduced from a lambda. A null
// from next ends the loop, whether from the end of the listing or an error, so a listing that
// breaks off after "a" gives "listed 1". The entries "." and ".." add nothing.
template <typename Entry>
std::string bothListed(const std::function<Entry*()>& next)
{
    int found = 0;
    // The name is compared before next runs again, because the following read may overwrite the
    // same entry.
    while (Entry* e = next())
        found += std::strcmp(e->d_name, "a") == 0 || std::strcmp(e->d_name, "b") == 0;
    return found == 2 ? "ok" : "listed " + std::to_string(found);
}

// Takes over the list: scandir allocates the entries one by one and the array apart, so both are
// freed here. A failed scan (-1) skips the loop, and the rows start their pointer at null so that
// freeing it then does nothing.
template <typename Entry>
std::string scanned(int n, Entry** list)
{
    int found = 0;
    for (int i = 0; i < n; ++i) {
        found += std::strcmp(list[i]->d_name, "a") == 0 || std::strcmp(list[i]->d_name, "b") == 0;
        std::free(list[i]);
    }
    std::free(list);
    return found == 2 ? "ok" : "scanned " + std::to_string(found);
}

// Maps the name given on the command line to the code that makes the call and judges its answer.
// The keys are also spelled out in kHeld of tst_stallingdisk.cpp; a key missing here makes this
// program exit before "ready", which that test reports as a failure.
const std::map<std::string, Call>& calls()
{
    // Built on first use, which is main's lookup, so this work is done before the wait for the
    // word to go.
    static const std::map<std::string, Call> table = {
        {"stat", [](const Fixture& fx) { struct stat s{}; return stat(fx.file.c_str(), &s) == 0 ? sizeIs(s.st_size) : "failed"; }},
        {"stat64", [](const Fixture& fx) { struct stat64 s{}; return stat64(fx.file.c_str(), &s) == 0 ? sizeIs(s.st_size) : "failed"; }},
        {"lstat", [](const Fixture& fx) { struct stat s{}; return lstat(fx.file.c_str(), &s) == 0 ? sizeIs(s.st_size) : "failed"; }},
        {"lstat64", [](const Fixture& fx) { struct stat64 s{}; return lstat64(fx.file.c_str(), &s) == 0 ? sizeIs(s.st_size) : "failed"; }},
        {"fstat", [](const Fixture& fx) { struct stat s{}; return fstat(fx.fileFd, &s) == 0 ? sizeIs(s.st_size) : "failed"; }},
        {"fstat64", [](const Fixture& fx) { struct stat64 s{}; return fstat64(fx.fileFd, &s) == 0 ? sizeIs(s.st_size) : "failed"; }},
        {"fstatat", [](const Fixture& fx) { struct stat s{}; return fstatat(fx.folderFd, "f", &s, 0) == 0 ? sizeIs(s.st_size) : "failed"; }},
        {"fstatat64", [](const Fixture& fx) { struct stat64 s{}; return fstatat64(fx.folderFd, "f", &s, 0) == 0 ? sizeIs(s.st_size) : "failed"; }},
        {"fstatat-empty", [](const Fixture& fx) { struct stat s{}; return fstatat(fx.fileFd, "", &s, AT_EMPTY_PATH) == 0 ? sizeIs(s.st_size) : "failed"; }},
        {"statx", [](const Fixture& fx) { struct statx s{}; return statx(AT_FDCWD, fx.file.c_str(), 0, STATX_SIZE, &s) == 0 ? sizeIs(off64_t(s.stx_size)) : "failed"; }},
        {"statx-empty", [](const Fixture& fx) { struct statx s{}; return statx(fx.fileFd, "", AT_EMPTY_PATH, STATX_SIZE, &s) == 0 ? sizeIs(off64_t(s.stx_size)) : "failed"; }},
        {"__xstat", [](const Fixture& fx) { struct stat s{}; return __xstat(kStatVersion, fx.file.c_str(), &s) == 0 ? sizeIs(s.st_size) : "failed"; }},
        {"__xstat64", [](const Fixture& fx) { struct stat64 s{}; return __xstat64(kStatVersion, fx.file.c_str(), &s) == 0 ? sizeIs(s.st_size) : "failed"; }},
        {"__lxstat", [](const Fixture& fx) { struct stat s{}; return __lxstat(kStatVersion, fx.file.c_str(), &s) == 0 ? sizeIs(s.st_size) : "failed"; }},
        {"__lxstat64", [](const Fixture& fx) { struct stat64 s{}; return __lxstat64(kStatVersion, fx.file.c_str(), &s) == 0 ? sizeIs(s.st_size) : "failed"; }},
        {"__fxstat", [](const Fixture& fx) { struct stat s{}; return __fxstat(kStatVersion, fx.fileFd, &s) == 0 ? sizeIs(s.st_size) : "failed"; }},
        {"__fxstat64", [](const Fixture& fx) { struct stat64 s{}; return __fxstat64(kStatVersion, fx.fileFd, &s) == 0 ? sizeIs(s.st_size) : "failed"; }},
        {"__fxstatat", [](const Fixture& fx) { struct stat s{}; return __fxstatat(kStatVersion, fx.folderFd, "f", &s, 0) == 0 ? sizeIs(s.st_size) : "failed"; }},
        {"__fxstatat64", [](const Fixture& fx) { struct stat64 s{}; return __fxstatat64(kStatVersion, fx.folderFd, "f", &s, 0) == 0 ? sizeIs(s.st_size) : "failed"; }},
        {"statfs", [](const Fixture& fx) { struct statfs s{}; return zeroIs(statfs(fx.folder.c_str(), &s)); }},
        {"statfs64", [](const Fixture& fx) { struct statfs64 s{}; return zeroIs(statfs64(fx.folder.c_str(), &s)); }},
        {"fstatfs", [](const Fixture& fx) { struct statfs s{}; return zeroIs(fstatfs(fx.fileFd, &s)); }},
        {"fstatfs64", [](const Fixture& fx) { struct statfs64 s{}; return zeroIs(fstatfs64(fx.fileFd, &s)); }},
        {"statvfs", [](const Fixture& fx) { struct statvfs s{}; return zeroIs(statvfs(fx.folder.c_str(), &s)); }},
        {"statvfs64", [](const Fixture& fx) { struct statvfs64 s{}; return zeroIs(statvfs64(fx.folder.c_str(), &s)); }},
        {"fstatvfs", [](const Fixture& fx) { struct statvfs s{}; return zeroIs(fstatvfs(fx.fileFd, &s)); }},
        {"fstatvfs64", [](const Fixture& fx) { struct statvfs64 s{}; return zeroIs(fstatvfs64(fx.fileFd, &s)); }},
        {"access", [](const Fixture& fx) { return zeroIs(access(fx.file.c_str(), R_OK)); }},
        {"euidaccess", [](const Fixture& fx) { return zeroIs(euidaccess(fx.file.c_str(), R_OK)); }},
        {"eaccess", [](const Fixture& fx) { return zeroIs(eaccess(fx.file.c_str(), R_OK)); }},
        {"faccessat", [](const Fixture& fx) { return zeroIs(faccessat(fx.folderFd, "f", R_OK, 0)); }},
        {"readlink", [](const Fixture& fx) { char b[16]; return linkIs(readlink(fx.link.c_str(), b, sizeof b), b); }},
        {"readlinkat", [](const Fixture& fx) { char b[16]; return linkIs(readlinkat(fx.folderFd, "link", b, sizeof b), b); }},
        {"__readlink_chk", [](const Fixture& fx) { char b[16]; return linkIs(__readlink_chk(fx.link.c_str(), b, sizeof b, sizeof b), b); }},
        {"__readlinkat_chk", [](const Fixture& fx) { char b[16]; return linkIs(__readlinkat_chk(fx.folderFd, "link", b, sizeof b, sizeof b), b); }},
        {"realpath", [](const Fixture& fx) { char b[PATH_MAX]; return canonicalIs(realpath(fx.link.c_str(), b), fx); }},
        {"realpath-allocating", [](const Fixture& fx) {
             // With a null buffer realpath allocates the answer and the caller frees it. The
             // verdict is a string of its own, so it outlives the free; after a failure r is null,
             // which canonicalIs and free both accept.
             char* r = realpath(fx.link.c_str(), nullptr);
             const std::string said = canonicalIs(r, fx);
             std::free(r);
             return said;
         }},
        {"__realpath_chk", [](const Fixture& fx) { char b[PATH_MAX]; return canonicalIs(__realpath_chk(fx.link.c_str(), b, sizeof b), fx); }},
        {"canonicalize_file_name", [](const Fixture& fx) {
             // Allocates its answer like realpath with a null buffer, hence the same order of
             // judging and freeing.
             char* r = canonicalize_file_name(fx.link.c_str());
             const std::string said = canonicalIs(r, fx);
             std::free(r);
             return said;
         }},
        {"opendir", [](const Fixture& fx) {
             // Opens the folder anew instead of using fx.subDir, so that the opening itself comes
             // after the word to go.
             DIR* d = opendir(fx.sub.c_str());
             if (!d)
                 return std::string("failed");
             const std::string said = bothListed<dirent>([d] { return readdir(d); });
             closedir(d);
             return said;
         }},
        {"fdopendir", [](const Fixture& fx) {
             // fdopendir takes over the descriptor and closedir closes it, so it gets a duplicate
             // and fx.subFd stays open.
             DIR* d = fdopendir(dup(fx.subFd));
             if (!d)
                 return std::string("failed");
             const std::string said = bothListed<dirent>([d] { return readdir(d); });
             closedir(d);
             return said;
         }},
        {"readdir", [](const Fixture& fx) { return bothListed<dirent>([d = fx.subDir] { return readdir(d); }); }},
        {"readdir64", [](const Fixture& fx) { return bothListed<dirent64>([d = fx.subDir] { return readdir64(d); }); }},
        {"readdir_r", [](const Fixture& fx) {
             return bothListed<dirent>([d = fx.subDir] {
                 // Static because bothListed reads the entry through the returned pointer after
                 // this lambda has ended.
                 static dirent entry;
                 dirent* result = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
                 // At the end of the listing the call returns 0 with result null, and on an error
                 // a number other than 0; both come out as null and end the loop.
                 return readdir_r(d, &entry, &result) == 0 ? result : nullptr;
#pragma GCC diagnostic pop
             });
         }},
        {"readdir64_r", [](const Fixture& fx) {
             return bothListed<dirent64>([d = fx.subDir] {
                 static dirent64 entry;
                 dirent64* result = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
                 return readdir64_r(d, &entry, &result) == 0 ? result : nullptr;
#pragma GCC diagnostic pop
             });
         }},
        {"getdents64", [](const Fixture& fx) {
             // Raw records, not parsed into names: a count above 0 is "ok", while 0 (end of the
             // listing) and -1 are "failed".
             char buffer[4096];
             const ssize_t n = getdents64(fx.subFd, buffer, sizeof buffer);
             return n > 0 ? std::string("ok") : std::string("failed");
         }},
        {"scandir", [](const Fixture& fx) { dirent** l = nullptr; const int n = scandir(fx.sub.c_str(), &l, nullptr, nullptr); return scanned(n, l); }},
        {"scandir64", [](const Fixture& fx) { dirent64** l = nullptr; const int n = scandir64(fx.sub.c_str(), &l, nullptr, nullptr); return scanned(n, l); }},
        {"scandirat", [](const Fixture& fx) { dirent** l = nullptr; const int n = scandirat(fx.folderFd, "sub", &l, nullptr, nullptr); return scanned(n, l); }},
        {"scandirat64", [](const Fixture& fx) { dirent64** l = nullptr; const int n = scandirat64(fx.folderFd, "sub", &l, nullptr, nullptr); return scanned(n, l); }},
        {"read", [](const Fixture& fx) { char b[32]; return bytesAre(read(fx.fileFd, b, sizeof b), b); }},
        {"__read_chk", [](const Fixture& fx) { char b[32]; return bytesAre(__read_chk(fx.fileFd, b, sizeof b, sizeof b), b); }},
        {"pread", [](const Fixture& fx) { char b[32]; return bytesAre(pread(fx.fileFd, b, sizeof b, 0), b); }},
        {"pread64", [](const Fixture& fx) { char b[32]; return bytesAre(pread64(fx.fileFd, b, sizeof b, 0), b); }},
        {"__pread_chk", [](const Fixture& fx) { char b[32]; return bytesAre(__pread_chk(fx.fileFd, b, sizeof b, 0, sizeof b), b); }},
        {"__pread64_chk", [](const Fixture& fx) { char b[32]; return bytesAre(__pread64_chk(fx.fileFd, b, sizeof b, 0, sizeof b), b); }},
        {"readv", [](const Fixture& fx) { char b[32]; iovec v{b, sizeof b}; return bytesAre(readv(fx.fileFd, &v, 1), b); }},
        {"preadv", [](const Fixture& fx) { char b[32]; iovec v{b, sizeof b}; return bytesAre(preadv(fx.fileFd, &v, 1, 0), b); }},
        {"preadv64", [](const Fixture& fx) { char b[32]; iovec v{b, sizeof b}; return bytesAre(preadv64(fx.fileFd, &v, 1, 0), b); }},
        {"preadv2", [](const Fixture& fx) { char b[32]; iovec v{b, sizeof b}; return bytesAre(preadv2(fx.fileFd, &v, 1, 0, 0), b); }},
        {"preadv64v2", [](const Fixture& fx) { char b[32]; iovec v{b, sizeof b}; return bytesAre(preadv64v2(fx.fileFd, &v, 1, 0, 0), b); }},
        {"truncate", [](const Fixture& fx) { return zeroIs(truncate(fx.file.c_str(), off_t(kContent.size()))); }},
        {"chmod", [](const Fixture& fx) { return zeroIs(chmod(fx.file.c_str(), 0644)); }},
        {"fchmod", [](const Fixture& fx) { return zeroIs(fchmod(fx.fileFd, 0644)); }},
        {"utimensat", [](const Fixture& fx) { return zeroIs(utimensat(AT_FDCWD, fx.file.c_str(), nullptr, 0)); }},
        {"futimens", [](const Fixture& fx) { return zeroIs(futimens(fx.fileFd, nullptr)); }},
        // A relative name, the working folder being the fixture folder.
        {"stat-relative", [](const Fixture&) { struct stat s{}; return stat("f", &s) == 0 ? sizeIs(s.st_size) : "failed"; }},
    };
    return table;
}

}  // namespace

// Exits with 2 and a word on stderr when it cannot get as far as "ready", and with 0 once the call
// has come back, even if its answer was wrong. The verdict is the line on stdout.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: stallcall <call> <folder>\n";
        return 2;
    }
    // Both uses of calls() give the same static table, so the iterator can be compared with its
    // end and stays valid until the call is made.
    const auto call = calls().find(argv[1]);
    if (call == calls().end()) {
        std::cerr << "no such call: " << argv[1] << "\n";
        return 2;
    }
    Fixture fx;
    // Should be absolute: after the chdir below, a relative folder would be looked up from inside
    // itself and the rows that use a path would miss it.
    fx.folder = argv[2];
    fx.file = fx.folder + "/f";
    fx.sub = fx.folder + "/sub";
    fx.link = fx.folder + "/link";
    fx.fileFd = open(fx.file.c_str(), O_RDWR | O_CLOEXEC);
    fx.folderFd = open(fx.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    fx.subFd = open(fx.sub.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Opening does not fetch entries yet; the first readdir does, and that falls after the word to
    // go.
    fx.subDir = opendir(fx.sub.c_str());
    // The chdir is for the row "stat-relative", which names "f" alone. It comes last, as the opens
    // above use the path as given.
    if (fx.fileFd < 0 || fx.folderFd < 0 || fx.subFd < 0 || !fx.subDir || chdir(fx.folder.c_str()) != 0) {
        std::cerr << "the fixture is not there: " << fx.folder << "\n";
        return 2;
    }
    // The flush of endl matters: into a pipe the line would otherwise stay in the buffer, and the
    // test and this program would wait for each other.
    std::cout << "ready" << std::endl;
    std::string go;
    // What the line says is not looked at, and a closed stdin ends the wait too.
    std::getline(std::cin, go);
    // Nothing is printed until the call returns, so while it is held the test finds no line to
    // read.
    std::cout << call->second(fx) << std::endl;
    return 0;
}
