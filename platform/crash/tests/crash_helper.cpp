// A program that crashes on purpose in the way its first argument names, with the handler installed.
#include "platform/crash/crashhandler.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>

namespace {

// Crashes on purpose in the way the first argument names, so that a parent process can check which
// signal ended it and what was added to the log named by the second. main turns core files off,
// sets the log path and installs the handler before it picks the mode, because the handler must be
// in place when the fault comes. With too few arguments or an unknown mode it returns 1 without
// crashing.
int nullWrite()
{
    volatile int* volatile p = nullptr;
    *p = 1;
    return 0;
}

int divideByZero()
{
    volatile int a = 1;
    volatile int b = 0;
    return a / b;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int recurse(int depth)
{
    // The volatile buffer makes each frame take at least 1 KB, and the addition after the call
    // keeps it from being a tail call, so the stack really grows into its guard.
    volatile char pad[1024];
    pad[0] = char(depth);
    return recurse(depth + 1) + pad[0];
}
#pragma GCC diagnostic pop

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 1;
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);   // no core files in the test folders

    const char* mode = argv[1];
    const QString log = QString::fromLocal8Bit(argv[2]);
    if (std::strcmp(mode, "nolog") != 0)
        platform::CrashHandler::setLogFile(log);
    platform::CrashHandler::install();

    if (!std::strcmp(mode, "segv") || !std::strcmp(mode, "nolog"))
        return nullWrite();
    if (!std::strcmp(mode, "intdiv"))
        return divideByZero();
    if (!std::strcmp(mode, "abort"))
        std::abort();
    if (!std::strcmp(mode, "throw-std"))
        throw std::runtime_error("disk on fire");
    if (!std::strcmp(mode, "throw-int"))
        throw 42;
    if (!std::strcmp(mode, "stack"))
        return recurse(0);
    if (!std::strcmp(mode, "thread")) {
        std::thread t([] { nullWrite(); });
        t.join();
        return 0;
    }
    if (!std::strcmp(mode, "twothreads")) {
        std::atomic<int> ready{0};
        auto crash = [&ready] {
            // Each thread counts itself in and spins until both have arrived, so the two faults
            // come close together and compete to write the line.
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            nullWrite();
        };
        std::thread a(crash), b(crash);
        a.join();
        b.join();
        return 0;
    }
    if (!std::strcmp(mode, "switch")) {
        platform::CrashHandler::setLogFile(log + QStringLiteral(".second"));
        return nullWrite();
    }
    if (!std::strcmp(mode, "indented")) {
        platform::CrashHandler::setIndent(2);
        return nullWrite();
    }
    if (!std::strcmp(mode, "removed")) {
        // The count goes to 2 and back to 0, so the previous handlers are restored and the fault
        // leaves no line.
        platform::CrashHandler::install();
        platform::CrashHandler::remove();
        platform::CrashHandler::remove();
        return nullWrite();
    }
    if (!std::strcmp(mode, "nested")) {
        platform::CrashHandler::install();
        platform::CrashHandler::remove();   // still installed once
        return nullWrite();
    }
    return 1;
}
