// The conversion tool as its callers start it. The capture program's own case, its temporary WAV
// into MP3 at every segment close, is converted here with the MP3 encoder alone, in a program that
// loads no shared library and starts no Qt; every other command line goes to the full tool beside
// this program, which takes over this process (same process, same arguments, same exit code) so
// callers and their time limits see one program.
#include "converter/reencodeexitcode.h"
#include "converter/wavtomp3.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <unistd.h>

namespace {

// The full tool: "reencode-full" in this program's own folder.
int handOver(char** argv)
{
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) {
        std::fprintf(stderr, "reencode: cannot find its own folder: %s\n", std::strerror(errno));
        return ReencodeFailed;
    }
    self[n] = '\0';
    char* slash = std::strrchr(self, '/');
    static const char kFull[] = "reencode-full";
    if (!slash || size_t(slash - self) + sizeof(kFull) + 1 > sizeof(self))
        return ReencodeFailed;
    std::strcpy(slash + 1, kFull);
    ::execv(self, argv);
    std::fprintf(stderr, "reencode: cannot start %s: %s\n", self, std::strerror(errno));
    return ReencodeFailed;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::optional<WavToMp3::Plan> plan = WavToMp3::PlanFor(argc, argv);
    if (!plan)
        return handOver(argv);

    // Past a file size limit a write must fail like one on a full disk, not end the process
    // with the copy half made.
    std::signal(SIGXFSZ, SIG_IGN);
    std::string error;
    WavToMp3::Outcome outcome = WavToMp3::Outcome::Failed;
    try {
        outcome = WavToMp3::Copy(*plan, &error);
    } catch (const std::exception& e) {
        outcome = WavToMp3::Outcome::Failed;
        error = e.what();
    }
    switch (outcome) {
    case WavToMp3::Outcome::Copied:
        return ReencodeCopied;
    case WavToMp3::Outcome::HandOver:
        return handOver(argv);
    case WavToMp3::Outcome::Failed:
        break;
    }
    std::fprintf(stderr, "reencode: %s\n", error.c_str());
    return ReencodeFailed;
}
