// Reads the clocks as the programs do, once per line on its input: the wall clock through Qt and
// through the C library, and the monotonic clock, each in milliseconds on a line of its own output.
#include <QDateTime>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

#include <sys/time.h>

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        timespec mono{};
        ::clock_gettime(CLOCK_MONOTONIC, &mono);
        timeval tv{};
        ::gettimeofday(&tv, nullptr);
        std::printf("%lld %lld %lld %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()),
                    static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000,
                    static_cast<long long>(::time(nullptr)),
                    static_cast<long long>(mono.tv_sec) * 1000 + mono.tv_nsec / 1000000);
        std::fflush(stdout);
    }
    return 0;
}
