// Names of the hidden temporaries an audio file is written under, and a writer's claim on one:
// ".<final name>.part" beside the final file, so a recording or a copy cut short can be found and
// given its name later. Plain C++ and POSIX: the static conversion front uses it as well as the
// Qt programs (which wrap it in PartFile).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace PartName {

// Longest file name (in bytes) that the file systems we write to accept.
inline constexpr std::size_t kMaxNameBytes = 255;

// The folder part of path with its slash ("" for a bare name), and the name after it.
std::string FolderOf(std::string_view path);
std::string_view BaseOf(std::string_view path);

// The temporary's first choice for finalPath: ".<name>.part" in the same folder.
std::string NameFor(std::string_view finalPath);

// The n-th choice (n = 1..99): ".<name>.part", then ".<name>.<n>.part"; empty when that name is
// longer than a file name may be.
std::string Candidate(std::string_view finalPath, int n);

// text cut by whole UTF-8 characters from its end until it is at most maxBytes long.
std::string ShortenUtf8(std::string_view text, std::size_t maxBytes);

// A writer's claim on its temporary: an exclusive flock held on the file while it is written, so
// that recovery (in this or another program) leaves a temporary alone while its writer lives.
// Released on destruction, on release() or when another claim is moved in; the kernel drops it
// when the writer dies, which is what makes a leftover recoverable.
class Claim {
public:
    Claim() = default;
    ~Claim();
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&& other) noexcept;
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

    void release();
    bool held() const { return m_fd >= 0; }
    void adopt(int fd);   // takes ownership of an open descriptor holding the flock

private:
    int m_fd = -1;
};

// Creates path exclusively for writing (mode 0600 as asked, never through a link); the
// descriptor, or -1 with errno.
int OpenNew(const std::string& path);

// Takes the writer's claim on the open temporary fd; false (errno tells why) when it cannot.
bool TakeClaim(int fd);

// True when another writer holds its claim on the temporary open as `fd` (flock taken by the
// caller otherwise: it keeps it until it closes fd).
bool ClaimedByWriter(int fd);

// Creates the temporary for finalPath exclusively (mode 0600, never through a link) and returns
// its path: the first free Candidate(). A final name too long for those gets a shortened hidden
// name ending in ".<n>.tmp" instead. Empty when none could be created (errno tells why). With
// `claim`, the new file's writer claim is handed to it.
std::string CreateFor(std::string_view finalPath, Claim* claim = nullptr);

// True for a file name of the form ".<name>.part".
bool IsPartName(std::string_view fileName);

// The final path a temporary stands for (same folder); empty when path is no temporary's name.
std::string FinalNameOf(std::string_view path);

// Renames a finished temporary to its final name without replacing a file that took that name in
// the meantime; false (nothing renamed) then or on any other failure.
bool RenameNoReplace(const std::string& from, const std::string& to);

// RenameNoReplace for a finished file that takes a final or hand-over name: its data is synced
// to the disk first, so the name never stands for audio the disk does not hold yet. False, nothing
// renamed, when it cannot be synced.
bool RenameSynced(const std::string& from, const std::string& to);

}  // namespace PartName
