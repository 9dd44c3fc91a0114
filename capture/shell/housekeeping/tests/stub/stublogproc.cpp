// A stand-in for the log processor in tests: appends its arguments (one per line, then "--") to
// the file named by ARVO_STUB_LOGPROC_RECORD, and while the file named by ARVO_STUB_LOGPROC_HOLD
// exists it keeps running (at most a minute), so a test can see a copy that is still at work.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>

int main(int argc, char** argv)
{
    if (const char* record = std::getenv("ARVO_STUB_LOGPROC_RECORD")) {
        std::ofstream out(record, std::ios::app);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
        out << "--\n";
    }
    if (const char* hold = std::getenv("ARVO_STUB_LOGPROC_HOLD")) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        struct stat st {};
        while (::stat(hold, &st) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}
