// Termination signals through a socket pair: the handler only writes one byte.
#include "capture/shell/core/terminationsignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_fds[2] = {-1, -1};
std::atomic<bool> g_watchUsed{false};
std::atomic<bool> g_watchArmed{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used in a signal handler");

// Only what is safe in a signal handler: write and _exit.
void onStopWatch(int)
{
    static const char said[] = "harvestor: the stop did not end in time; the process ends now\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, said, sizeof said - 1);
    ::_exit(TerminationSignals::kStopWatchExitCode);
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
        struct sigaction watch {};
        watch.sa_handler = onStopWatch;
        sigemptyset(&watch.sa_mask);
        ::sigaction(SIGALRM, &watch, nullptr);
    }
    // A signal held since the start reaches the handler now (its byte waits for the event loop).
    const sigset_t set = terminationSet();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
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
    if (g_watchUsed && !g_watchArmed.exchange(true))
        ::alarm(kStopWatchSeconds);
}

void TerminationSignals::DisarmStopWatch()
{
    ::alarm(0);
}

void TerminationSignals::onReadable()
{
    unsigned char b = 0;
    while (::read(g_fds[1], &b, 1) == 1)
        emit terminationRequested(int(b));
}
