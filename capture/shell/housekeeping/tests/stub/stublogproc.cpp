// A stand-in for the log processor in tests: holds the log processor's single-copy lock as the
// real one does (a second copy ends at once with 3), appends its arguments (one per line, then
// "--") to the file named by ARVO_STUB_LOGPROC_RECORD, and while the file named by
// ARVO_STUB_LOGPROC_HOLD exists it keeps running (at most a minute), so a test can see a copy that
// is still at work.
#include "platform/winmsg/singlecopylock.h"
#include "shared/general/logprocessorlock.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns when `path` is gone or the deadline passes: the folder is watched for the file's
// removal, so the wait ends the moment the test deletes it.
void waitWhileExists(const std::string& path, std::chrono::steady_clock::time_point deadline)
{
    const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch >= 0)
        ::inotify_add_watch(watch, folder.c_str(), IN_DELETE | IN_MOVED_FROM);
    struct stat st {};
    while (::stat(path.c_str(), &st) == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || watch < 0)
            break;
        pollfd fd {watch, POLLIN, 0};
        if (::poll(&fd, 1, int(left.count())) > 0) {
            char events[4096];
            (void)!::read(watch, events, sizeof events);
        }
    }
    if (watch >= 0)
        ::close(watch);
}

}  // namespace

int main(int argc, char** argv)
{
    platform::SingleCopyLock lock(LogProcessorLock::FileName());
    if (lock.acquire() != platform::SingleCopyLock::Result::Acquired)
        return 3;
    if (const char* record = std::getenv("ARVO_STUB_LOGPROC_RECORD")) {
        std::ofstream out(record, std::ios::app);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
        out << "--\n";
    }
    if (const char* hold = std::getenv("ARVO_STUB_LOGPROC_HOLD"))
        waitWhileExists(hold, std::chrono::steady_clock::now() + std::chrono::minutes(1));
    return 0;
}
