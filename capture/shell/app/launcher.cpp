// harvestor's launcher (harvestor itself where firstinstructions.cpp is not built; harvestor.bin,
// which that file starts, on x86_64). The program proper (libharvestor_program.so beside this
// file) needs some 160 shared libraries, whose loading takes tens of milliseconds before any of its
// own code runs; a SIGTERM, SIGINT or SIGHUP sent meanwhile (a service manager stopping it at once)
// would end it by the default action. Here, before anything is loaded, the three are held back
// (blocked; on x86_64 they already are, from the very first instruction); the program lets them
// through once its handler is in place (TerminationSignals), and one that came in between then ends
// it in order. The process stays this file (its folder), so nothing that finds the program's
// neighbours by it changes.
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

namespace {
constexpr char kProgramLibrary[] = "libharvestor_program.so";
}

int main(int argc, char** argv)
{
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGHUP);
    sigprocmask(SIG_BLOCK, &held, nullptr);

    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    char* slash = n > 0 ? static_cast<char*>(memrchr(path, '/', size_t(n))) : nullptr;
    if (!slash || size_t(slash - path) + 1 + sizeof kProgramLibrary > sizeof path) {
        std::fprintf(stderr, "harvestor: cannot find its own folder\n");
        return 127;
    }
    std::memcpy(slash + 1, kProgramLibrary, sizeof kProgramLibrary);
    void* program = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
    if (!program) {
        std::fprintf(stderr, "harvestor: %s\n", dlerror());
        return 127;
    }
    using Entry = int (*)(int, char**);
    const auto entry = reinterpret_cast<Entry>(dlsym(program, "HarvestorMain"));
    if (!entry) {
        std::fprintf(stderr, "harvestor: %s\n", dlerror());
        return 127;
    }
    return entry(argc, argv);
}
