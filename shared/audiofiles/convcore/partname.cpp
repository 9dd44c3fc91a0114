// Names of the hidden temporaries an audio file is written under, and a writer's claim on one.
#include "shared/audiofiles/convcore/partname.h"

#include "shared/audiofiles/convcore/durablefile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PartName {

namespace {

constexpr std::string_view kSuffix = ".part";

bool isDotName(std::string_view name)
{
    return name.empty() || name == "." || name == "..";
}

// A numbered choice's number: 2..99 without a leading zero.
bool isChoiceNumber(std::string_view digits)
{
    if (digits.empty() || digits.size() > 2 || digits.front() < '1' || digits.front() > '9')
        return false;
    if (digits.size() == 1)
        return digits.front() >= '2';
    return digits[1] >= '0' && digits[1] <= '9';
}

}  // namespace

std::string FolderOf(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string_view BaseOf(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string NameFor(std::string_view finalPath)
{
    return FolderOf(finalPath) + '.' + std::string(BaseOf(finalPath)) + std::string(kSuffix);
}

std::string Candidate(std::string_view finalPath, int n)
{
    const std::string name = '.' + std::string(BaseOf(finalPath)) + (n == 1 ? std::string() : '.' + std::to_string(n))
                             + std::string(kSuffix);
    if (name.size() > kMaxNameBytes)
        return {};
    return FolderOf(finalPath) + name;
}

std::string ShortenUtf8(std::string_view text, std::size_t maxBytes)
{
    while (text.size() > maxBytes) {
        // Drop the last character: its continuation bytes, then the byte that starts it.
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
            text.remove_suffix(1);
        if (!text.empty())
            text.remove_suffix(1);
    }
    return std::string(text);
}

Claim::~Claim() { release(); }

Claim::Claim(Claim&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

Claim& Claim::operator=(Claim&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void Claim::release()
{
    if (m_fd >= 0)
        ::close(m_fd);   // closing the last descriptor drops the flock
    m_fd = -1;
}

void Claim::adopt(int fd)
{
    release();
    m_fd = fd;
}

int OpenNew(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool TakeClaim(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

bool ClaimedByWriter(int fd)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR)
            return errno == EWOULDBLOCK;
    }
    return false;
}

std::string CreateFor(std::string_view finalPath, Claim* claim)
{
    const std::string_view base = BaseOf(finalPath);
    if (isDotName(base)) {
        errno = EINVAL;
        return {};
    }
    // A final name near the file system's limit leaves no room for the temporary's dots and
    // suffix: such a recording gets a shortened hidden name that recovery does not take for one
    // of its own (it cannot tell the final name from it).
    const bool fits = !Candidate(finalPath, 99).empty();
    const std::string shortBase = fits ? std::string() : ShortenUtf8(base, kMaxNameBytes - 16);
    for (int n = 1; n < 100; ++n) {
        const std::string path = fits ? Candidate(finalPath, n)
                                      : FolderOf(finalPath) + '.' + shortBase + '.' + std::to_string(n) + ".tmp";
        const int fd = OpenNew(path);
        if (fd >= 0) {
            ::fchmod(fd, 0600);   // whatever the umask
            if (claim && TakeClaim(fd))
                claim->adopt(fd);
            else
                ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            return {};
    }
    errno = EEXIST;
    return {};
}

bool IsPartName(std::string_view fileName)
{
    return fileName.size() > 1 + kSuffix.size() && fileName.front() == '.' && fileName.ends_with(kSuffix)
        && fileName.find('/') == std::string_view::npos;
}

std::string FinalNameOf(std::string_view path)
{
    const std::string_view base = BaseOf(path);
    if (!IsPartName(base))
        return {};
    std::string_view name = base.substr(1, base.size() - 1 - kSuffix.size());
    // A numbered choice (".0330.wav.2.part") stands for the same final name, which has an
    // extension: ".<stem>.<ext>.<n>".
    const std::size_t numberDot = name.rfind('.');
    if (numberDot != std::string_view::npos && isChoiceNumber(name.substr(numberDot + 1))) {
        const std::string_view stem = name.substr(0, numberDot);
        const std::size_t extensionDot = stem.rfind('.');
        if (extensionDot != std::string_view::npos && extensionDot > 0 && extensionDot + 1 < stem.size())
            name = stem;
    }
    if (isDotName(name))
        return {};
    return FolderOf(path) + std::string(name);
}

bool RenameNoReplace(const std::string& from, const std::string& to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

bool RenameSynced(const std::string& from, const std::string& to)
{
    return DurableFile::SyncFile(from) && RenameNoReplace(from, to);
}

}  // namespace PartName
