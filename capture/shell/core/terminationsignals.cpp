// Termination signals through a socket pair: the handler only writes one byte. The signals and the
// stop watch have a thread of their own.
#include "capture/shell/core/terminationsignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_fds[2] = {-1, -1};
// Wakes the watch's thread when the watch is armed or disarmed.
int g_wake[2] = {-1, -1};
std::atomic<bool> g_watchUsed{false};
std::atomic<bool> g_watchArmed{false};
std::atomic<bool> g_watchDisarmed{false};
std::atomic<long long> g_armedAtMs{0};
static_assert(std::atomic<bool>::is_always_lock_free, "used in a signal handler");
static_assert(std::atomic<long long>::is_always_lock_free, "used in a signal handler");

// The monotonic clock in ms (clock_gettime is safe in a signal handler).
long long monotonicMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void wakeTheWatch()
{
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &b, 1);
}

void onSignal(int sig)
{
    const int saved = errno;
    TerminationSignals::ArmStopWatch();
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &b, 1);
    errno = saved;
}

sigset_t terminationSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// The watch's thread: the one thread of a program that held the signals (HoldUntilHandled) where
// they are let through, so their handler runs here whatever the others wait on; once the watch is
// armed it ends the process when its time is up. It makes no call that a disk could hold.
void watch()
{
    const sigset_t set = terminationSet();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    for (;;) {
        int timeout = -1;
        if (g_watchArmed && !g_watchDisarmed) {
            const long long left = g_armedAtMs + static_cast<long long>(TerminationSignals::kStopWatchSeconds) * 1000 -
                                   monotonicMs();
            if (left <= 0 && !g_watchDisarmed) {
                static const char said[] = "harvestor: the stop did not end in time; the process ends now\n";
                [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, said, sizeof said - 1);
                ::_exit(TerminationSignals::kStopWatchExitCode);
            }
            timeout = int(left);
        }
        pollfd wake {g_wake[0], POLLIN, 0};
        if (::poll(&wake, 1, timeout) > 0) {
            char bytes[16];
            while (::read(g_wake[0], bytes, sizeof bytes) > 0) {
            }
        }
    }
}

// Started once, with the first handler, and never ended: it outlives every object of the program,
// so no end waits for it and the watch keeps its time to the process's last moment.
void startTheWatch()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        std::thread thread(watch);
        ::pthread_setname_np(thread.native_handle(), "stop_watch");
        thread.detach();
    });
}
}  // namespace

void TerminationSignals::HoldUntilHandled()
{
    const sigset_t set = terminationSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    if (g_fds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) == 0) {
        m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &sa, nullptr);
        ::sigaction(SIGINT, &sa, nullptr);
        ::sigaction(SIGHUP, &sa, nullptr);
    }
    // A signal held since the start reaches the handler now, on the watch's thread (its byte waits
    // for the event loop).
    startTheWatch();
}

TerminationSignals::~TerminationSignals()
{
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
}

void TerminationSignals::UseStopWatch(bool use)
{
    g_watchUsed = use;
}

void TerminationSignals::ArmStopWatch()
{
    if (!g_watchUsed || g_watchArmed)
        return;
    g_armedAtMs = monotonicMs();
    if (!g_watchArmed.exchange(true))
        wakeTheWatch();
}

void TerminationSignals::DisarmStopWatch()
{
    g_watchDisarmed = true;
    wakeTheWatch();
}

void TerminationSignals::onReadable()
{
    unsigned char b = 0;
    while (::read(g_fds[1], &b, 1) == 1)
        emit terminationRequested(int(b));
}
