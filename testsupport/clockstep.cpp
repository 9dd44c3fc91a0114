// A wall clock that a test sets, for a program it runs: loaded into it with LD_PRELOAD, it adds an
// offset to every read of the wall clock (CLOCK_REALTIME and its coarse form through clock_gettime,
// gettimeofday, time), as a time server or an administrator who sets the system clock moves it. The
// monotonic clocks are left as they are, so a step shows as a jump of wall time against monotonic
// time, as it does on a real machine.
//
// The offset lives in the file ARVO_CLOCKSTEP_FILE: eight bytes, a signed count of nanoseconds in
// the machine's order, which the test rewrites in place (ClockStepFile in clockstep.h). The module
// maps the file once and reads the offset at every call, so a step takes effect at the next read in
// every thread. Without the variable, or while the file cannot be mapped, the clock is the system's.
//
// Statically linked programs (the conversion tool) do not load the module and keep the system's clock.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using ClockGettime = int (*)(clockid_t, struct timespec*);

ClockGettime realClockGettime()
{
    static const auto f = reinterpret_cast<ClockGettime>(::dlsym(RTLD_NEXT, "clock_gettime"));
    return f;
}

// The mapped offset: null before the first look, a pointer to a zero when there is none.
std::atomic<const volatile int64_t*> g_offset{nullptr};
const int64_t kNoOffset = 0;

const volatile int64_t* offsetWord()
{
    if (const volatile int64_t* p = g_offset.load(std::memory_order_acquire))
        return p;
    const volatile int64_t* mapped = &kNoOffset;
    if (const char* path = std::getenv("ARVO_CLOCKSTEP_FILE"); path && *path) {
        // Straight to the system: the C library's open may itself be interposed by another module.
        const int fd = int(::syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
        if (fd >= 0) {
            void* m = ::mmap(nullptr, sizeof(int64_t), PROT_READ, MAP_SHARED, fd, 0);
            ::syscall(SYS_close, fd);
            if (m != MAP_FAILED)
                mapped = static_cast<const volatile int64_t*>(m);
        }
    }
    const volatile int64_t* expected = nullptr;
    if (!g_offset.compare_exchange_strong(expected, mapped, std::memory_order_acq_rel))
        return expected;   // another thread mapped it first (this one's map is left: a few bytes)
    return mapped;
}

bool isWallClock(clockid_t id)
{
    return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE;
}

void shift(struct timespec& ts, int64_t offsetNs)
{
    constexpr int64_t kNs = 1000000000;
    int64_t sec = int64_t(ts.tv_sec) + offsetNs / kNs;
    int64_t nsec = int64_t(ts.tv_nsec) + offsetNs % kNs;
    if (nsec < 0) {
        nsec += kNs;
        --sec;
    } else if (nsec >= kNs) {
        nsec -= kNs;
        ++sec;
    }
    ts.tv_sec = time_t(sec);
    ts.tv_nsec = long(nsec);
}

int wallNow(clockid_t id, struct timespec* ts)
{
    const ClockGettime real = realClockGettime();
    const int rc = real ? real(id, ts) : int(::syscall(SYS_clock_gettime, id, ts));
    if (rc == 0 && isWallClock(id))
        shift(*ts, *offsetWord());
    return rc;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int clock_gettime(clockid_t id, struct timespec* ts)
{
    return wallNow(id, ts);
}

__attribute__((visibility("default"))) int gettimeofday(struct timeval* tv, void* tz)
{
    if (tz)
        static_cast<struct timezone*>(tz)->tz_minuteswest = static_cast<struct timezone*>(tz)->tz_dsttime = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnonnull-compare"
    if (!tv)   // declared never null, yet a caller may ask for the zone alone
        return 0;
#pragma GCC diagnostic pop
    struct timespec ts {};
    const int rc = wallNow(CLOCK_REALTIME, &ts);
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = suseconds_t(ts.tv_nsec / 1000);
    return rc;
}

__attribute__((visibility("default"))) time_t time(time_t* out)
{
    struct timespec ts {};
    wallNow(CLOCK_REALTIME, &ts);
    if (out)
        *out = ts.tv_sec;
    return ts.tv_sec;
}

}  // extern "C"
