// The spawner process, the one standing by, and the program's side of their sockets.
#include "platform/widgetry/childspawner.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

// One request or report is one datagram of the socket pair.
enum : quint32 { kStart = 1, kSignal = 2, kStandby = 3 };
enum : quint32 { kDetached = 1, kErrorPipe = 2 };
// What a report says: of a start (its id), or of a spawner made to stand by (id 0).
enum : qint32 { kStartedReport = 0, kNotStartedReport = 1, kEndedReport = 2, kForkedReport = 3, kStandbyReport = 4,
                kNoStandbyReport = 5 };

struct RequestHead {
    quint32 type;
    quint32 flags;
    quint64 id;
    qint32 signal;
    quint32 argumentCount;      // the program first, then its arguments
    quint32 environmentCount;
    quint32 textBytes;          // then: the folder, the arguments, the environment, each NUL-ended
};

struct ReportBody {
    quint64 id;
    qint32 kind;   // one of the reports above
    qint32 value;  // errno or wait status
    qint64 pid;
};

// Process descriptors by their system calls (the C library's header of them is not C++-ready).
int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0u));
}

int pidfdSignal(int handle, int signal)
{
    return int(::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0u));
}

constexpr size_t kMostRequestBytes = 256 * 1024;
constexpr int kMostArguments = 4096;
constexpr int kMostChildren = 1024;
// A report carries at most two descriptors (a standby's socket and its process descriptor).
constexpr int kMostPassed = 2;

// Sends one datagram with up to kMostPassed descriptors; false when it did not go whole.
bool sendWith(int socket, const void* data, size_t bytes, const int* fds, int count)
{
    iovec part{const_cast<void*>(data), bytes};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostPassed)] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (count > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * size_t(count));
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * size_t(count));
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * size_t(count));
    }
    ssize_t n;
    while ((n = ::sendmsg(socket, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return n == ssize_t(bytes);
}

// Receives one datagram and the descriptors that came with it (close-on-exec); the byte count, 0
// at the end of the stream, -1 with errno.
ssize_t receiveWith(int socket, void* data, size_t bytes, int flags, int* fds, int* count)
{
    iovec part{data, bytes};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostPassed)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    while ((n = ::recvmsg(socket, &message, flags | MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    *count = 0;
    if (n < 0)
        return n;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const int here = int((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
        for (int k = 0; k < here; ++k) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + sizeof(int) * size_t(k), sizeof fd);
            if (*count < kMostPassed)
                fds[(*count)++] = fd;
            else
                ::close(fd);
        }
    }
    return n;
}

// ---- The spawner's side (async-signal-safe calls only) ----

struct Child {
    quint64 id;
    pid_t pid;
    bool detached;
};

alignas(8) char g_request[kMostRequestBytes];
char* g_argv[kMostArguments + 1];
char* g_envp[kMostArguments + 1];
Child g_children[kMostChildren];
int g_childCount = 0;

bool sendReport(int socket, quint64 id, qint32 kind, int value, pid_t pid, const int* fds = nullptr, int count = 0)
{
    const ReportBody body{id, kind, value, pid};
    return sendWith(socket, &body, sizeof body, fds, count);
}

void resetSignals()
{
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        ::sigaction(s, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Set by a child that could not become its program: it shares the spawner's memory until its exec.
volatile int g_childError = 0;

// In the new child: its input from nowhere, its errors where asked, then the program.
[[noreturn]] void becomeChild(const RequestHead& head, const char* folder, int errorPipe)
{
    resetSignals();
    if (head.flags & kDetached)
        ::setsid();
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing < 0 || ::dup2(nothing, 0) < 0 || (errorPipe >= 0 && ::dup2(errorPipe, 2) < 0)
        || (*folder && ::chdir(folder) != 0)) {
        g_childError = errno;
        ::_exit(127);
    }
    ::execve(g_argv[0], g_argv, g_envp);
    g_childError = errno;
    ::_exit(127);
}

void startChild(int socket, const RequestHead& head, const char* text, int errorPipe)
{
    // The texts: the folder, then the program and its arguments, then the environment.
    const char* end = text + head.textBytes;
    const char* at = text;
    const auto next = [&]() -> char* {
        char* s = const_cast<char*>(at);
        while (at < end && *at)
            ++at;
        if (at >= end)
            return nullptr;
        ++at;
        return s;
    };
    const char* folder = next();
    bool complete = folder != nullptr && head.argumentCount >= 1 && head.argumentCount <= kMostArguments
                    && head.environmentCount <= kMostArguments;
    for (quint32 k = 0; complete && k < head.argumentCount; ++k)
        complete = (g_argv[k] = next()) != nullptr;
    for (quint32 k = 0; complete && k < head.environmentCount; ++k)
        complete = (g_envp[k] = next()) != nullptr;
    if (!complete || g_childCount >= kMostChildren) {
        sendReport(socket, head.id, kNotStartedReport, complete ? EAGAIN : EINVAL, 0);
        return;
    }
    g_argv[head.argumentCount] = nullptr;
    g_envp[head.environmentCount] = nullptr;

    // The child shares the spawner's memory, and the spawner waits, until its exec: nothing of the
    // spawner is copied for a child that replaces itself at once. It tells the program of itself
    // before it runs anything (its process id and a process descriptor of it), so whatever befalls
    // the spawner, no child runs that the program has not heard of.
    g_childError = 0;
    const pid_t pid = ::vfork();
    if (pid == 0) {
        const pid_t self = ::getpid();
        const int handle = pidfdOpen(self);
        if (!sendReport(socket, head.id, kForkedReport, 0, self, &handle, handle >= 0 ? 1 : 0))
            ::_exit(127);   // the program has ended
        if (handle >= 0)
            ::close(handle);
        becomeChild(head, folder, errorPipe);
    }
    if (pid < 0) {
        sendReport(socket, head.id, kNotStartedReport, errno, 0);
        return;
    }
    if (g_childError != 0) {
        // It never ran: reaped here, its end not reported.
        const int error = g_childError;
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        sendReport(socket, head.id, kNotStartedReport, error, 0);
        return;
    }
    g_children[g_childCount++] = Child{head.id, pid, (head.flags & kDetached) != 0};
    sendReport(socket, head.id, kStartedReport, 0, pid);
}

void reapChildren(int socket)
{
    // Every child ends here, those this spawner adopted too (it is the subreaper of its children's
    // children); only the starts' ends are reported.
    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
        for (int k = 0; k < g_childCount; ++k) {
            if (g_children[k].pid != pid)
                continue;
            if (!g_children[k].detached)
                sendReport(socket, g_children[k].id, kEndedReport, status, pid);
            g_children[k] = g_children[--g_childCount];
            break;
        }
    }
}

void signalChild(quint64 id, int signal)
{
    // Only a child not yet reaped: its process id cannot have been given to another process.
    for (int k = 0; k < g_childCount; ++k)
        if (g_children[k].id == id)
            ::kill(g_children[k].pid, signal);
}

[[noreturn]] void runSpawner(int socket);

// In a process just forked to be a spawner: socket (the program's pair) as descriptor 3 and
// nothing else of what it inherited but the standard ones.
[[noreturn]] void becomeSpawner(int socket)
{
    if (socket != 3) {
        ::dup3(socket, 3, O_CLOEXEC);
        socket = 3;
    }
    ::syscall(SYS_close_range, 4u, ~0u, 0u);
    g_childCount = 0;
    runSpawner(socket);
}

// A new spawner, a child of this one, to stand by: the program gets its end of the new pair and a
// process descriptor of it.
void makeStandby(int socket)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        sendReport(socket, 0, kNoStandbyReport, errno, 0);
        return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pair[0]);
        becomeSpawner(pair[1]);
    }
    const int error = errno;
    ::close(pair[1]);
    if (pid < 0) {
        ::close(pair[0]);
        sendReport(socket, 0, kNoStandbyReport, error, 0);
        return;
    }
    const int passed[2] = {pair[0], pidfdOpen(pid)};
    sendReport(socket, 0, kStandbyReport, 0, pid, passed, passed[1] >= 0 ? 2 : 1);
    ::close(pair[0]);
    if (passed[1] >= 0)
        ::close(passed[1]);
}

[[noreturn]] void runSpawner(int socket)
{
    ::prctl(PR_SET_NAME, "arvo-spawner", 0, 0, 0);
    // What the children leave running when they end comes here, not to the program.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    // A stop signal meant for the program (a terminal's, a service manager's) is the program's to
    // handle; the spawner ends when the program's end of the socket closes.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (const int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2})
        ::sigaction(s, &ignore, nullptr);
    sigset_t childEnds;
    sigemptyset(&childEnds);
    sigaddset(&childEnds, SIGCHLD);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGSEGV);
    sigdelset(&all, SIGBUS);
    sigdelset(&all, SIGFPE);
    sigdelset(&all, SIGILL);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    const int ends = ::signalfd(-1, &childEnds, SFD_CLOEXEC | SFD_NONBLOCK);

    for (;;) {
        pollfd waits[2] = {{socket, POLLIN, 0}, {ends, POLLIN, 0}};
        if (::poll(waits, ends >= 0 ? 2 : 1, ends >= 0 ? -1 : 200) < 0 && errno != EINTR)
            ::_exit(1);
        if (ends >= 0 && (waits[1].revents & POLLIN)) {
            signalfd_siginfo info;
            while (::read(ends, &info, sizeof info) > 0) {
            }
        }
        reapChildren(socket);
        if (!(waits[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        int passed[kMostPassed];
        int count = 0;
        const ssize_t n = receiveWith(socket, g_request, sizeof g_request, 0, passed, &count);
        if (n <= 0)
            ::_exit(0);   // the program has ended
        RequestHead head;
        if (size_t(n) >= sizeof head) {
            std::memcpy(&head, g_request, sizeof head);
            if (head.type == kSignal)
                signalChild(head.id, head.signal);
            else if (head.type == kStandby)
                makeStandby(socket);
            else if (head.type == kStart && sizeof head + head.textBytes <= size_t(n))
                startChild(socket, head, g_request + sizeof head, (head.flags & kErrorPipe) && count > 0 ? passed[0] : -1);
        }
        for (int k = 0; k < count; ++k)
            ::close(passed[k]);
    }
}

// Forks the first spawner; the program keeps ours, the spawner the other end.
bool forkSpawner(int& ours, pid_t& spawner)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pair[0]);
        ::close(pair[1]);
        return false;
    }
    if (pid == 0) {
        // Forked late, it may hold the program's files: they are no business of the spawner's.
        ::close(pair[0]);
        becomeSpawner(pair[1]);
    }
    ::close(pair[1]);
    ours = pair[0];
    spawner = pid;
    return true;
}

// ---- The program's side ----

// The wait status of a child from what waitid says of it.
int waitStatusOf(const siginfo_t& info)
{
    switch (info.si_code) {
    case CLD_EXITED:
        return (info.si_status & 0xff) << 8;
    case CLD_DUMPED:
        return (info.si_status & 0x7f) | 0x80;
    default:
        return info.si_status & 0x7f;
    }
}

QString endText(bool known, int status)
{
    if (!known)
        return QStringLiteral("how is not known");
    if (WIFSIGNALED(status))
        return QStringLiteral("killed by signal %1").arg(WTERMSIG(status));
    return QStringLiteral("exit code %1").arg(WEXITSTATUS(status));
}

void closeIf(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

class Link {
public:
    static Link& instance()
    {
        // Never destroyed: a report may come while the program ends.
        static Link* link = new Link;
        return *link;
    }

    void startEarly()
    {
        std::lock_guard lock(m_mutex);
        ensureLocked(true);
    }

    qint64 spawnerPid()
    {
        std::lock_guard lock(m_mutex);
        return m_owner == ::getpid() ? m_active.pid : 0;
    }

    qint64 standbyPid()
    {
        std::lock_guard lock(m_mutex);
        return m_owner == ::getpid() ? m_standby.pid : 0;
    }

    quint64 start(const ChildSpawner::Request& request, ChildSpawner::Listener listener)
    {
        // A bare name is looked for along PATH, as a shell would.
        QString program = request.program;
        if (!program.contains(QLatin1Char('/'))) {
            const QString found = QStandardPaths::findExecutable(program);
            if (!found.isEmpty())
                program = found;
        }
        QByteArray text = QFile::encodeName(request.workingDirectory) + '\0';
        text += QFile::encodeName(program) + '\0';
        for (const QString& argument : request.arguments)
            text += argument.toLocal8Bit() + '\0';
        // The program's environment as it is now, as a process started here would get it.
        const QStringList environment = QProcessEnvironment::systemEnvironment().toStringList();
        for (const QString& entry : environment)
            text += entry.toLocal8Bit() + '\0';

        std::lock_guard lock(m_mutex);
        ensureLocked();
        if (m_active.socket < 0)
            return 0;
        const quint64 id = ++m_lastId;
        RequestHead head{kStart, 0, id, 0, quint32(1 + request.arguments.size()), quint32(environment.size()),
                         quint32(text.size())};
        if (request.detached)
            head.flags |= kDetached;
        if (request.errorPipe >= 0)
            head.flags |= kErrorPipe;
        Out out;
        out.listener = std::move(listener);
        out.detached = request.detached;
        out.datagram = QByteArray(reinterpret_cast<const char*>(&head), sizeof head) + text;
        if (size_t(out.datagram.size()) > kMostRequestBytes)
            return 0;
        // Kept until the child is forked: a spawner standing in gets it too.
        if (request.errorPipe >= 0 && (out.errorPipe = ::fcntl(request.errorPipe, F_DUPFD_CLOEXEC, 0)) < 0)
            return 0;
        const auto sent = m_out.emplace(id, std::move(out)).first;
        // One that does not go because the spawner has ended goes with the rest when its end is taken.
        if (!handTo(m_active, sent->second) && errno != EPIPE && errno != ECONNRESET) {
            erase(sent);
            return 0;
        }
        return id;
    }

    void signal(quint64 id, int signal)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_out.find(id);
        if (m_owner != ::getpid() || it == m_out.end())
            return;
        Out& out = it->second;
        if (out.handle >= 0) {
            pidfdSignal(out.handle, signal);
            return;
        }
        // Not forked yet (or no process descriptor): the spawner has it in order after the start,
        // and a spawner standing in gets it once it has forked the child.
        out.pendingSignal = signal;
        Spawner* spawner = spawnerOf(out);
        if (spawner) {
            const RequestHead head{kSignal, 0, id, signal, 0, 0, 0};
            sendWith(spawner->socket, &head, sizeof head, nullptr, 0);
        }
    }

    void forget(quint64 id)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_out.find(id);
        if (it == m_out.end())
            return;
        // Kept, silent, until its end is reported or taken: a signal may still be sent to it, and one
        // the program follows itself is reaped when it ends.
        it->second.listener = {};
    }

    void setNotice(std::function<void(const QString&)> notice)
    {
        std::lock_guard lock(m_noticeMutex);
        m_notice = std::move(notice);
    }

private:
    // One spawner as the program sees it.
    struct Spawner {
        int socket = -1;
        int handle = -1;   // its process descriptor
        pid_t pid = 0;
        quint32 serial = 0;
    };
    // One start under way.
    struct Out {
        ChildSpawner::Listener listener;   // empty once forgotten
        bool detached = false;
        QByteArray datagram;   // until forked: the request, for a spawner standing in
        int errorPipe = -1;    // until forked: the program's copy of the child's error pipe
        quint32 spawner = 0;   // the serial of the spawner it was handed to
        pid_t pid = 0;
        int handle = -1;       // the child's process descriptor, once forked
        bool started = false;
        bool followed = false;   // its spawner has ended: the program follows it to its end
        int pendingSignal = 0;
    };
    using Starts = std::map<quint64, Out>;

    // How often adopted children are looked for: soon once a spawner has ended, else now and then.
    static constexpr int kSweepMs = 1000;
    static constexpr int kQuietSweepMs = 10000;

    void ensureLocked(bool early = false)
    {
        if (m_owner != ::getpid()) {
            // A process forked from the program (a test's) has no reader of its own: it gets a
            // spawner of its own, forked once it needs one.
            if (m_owner != 0)
                dropInherited();
            m_owner = ::getpid();
            m_subreaper = false;
        }
        if (m_forked)
            return;
        // The children of a spawner that ends come to the program, which takes their ends. Only a
        // program whose spawner starts with it: it starts children no other way, so what it
        // adopts is all its own to reap.
        if (early)
            m_subreaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
        // Once only: a spawner that ends is replaced by the one standing by, never by a fork from
        // the program, which may hold a log's files by then.
        m_forked = true;
        int socket = -1;
        pid_t pid = 0;
        if (!forkSpawner(socket, pid))
            return;
        m_active = Spawner{socket, pidfdOpen(pid), pid, ++m_lastSerial};
        askForStandby();
        std::thread([this] { follow(); }).detach();
    }

    void dropInherited()
    {
        for (Spawner* s : {&m_active, &m_standby}) {
            closeIf(s->socket);
            closeIf(s->handle);
            *s = Spawner{};
        }
        for (auto& [id, out] : m_out) {
            closeIf(out.handle);
            closeIf(out.errorPipe);
        }
        m_out.clear();
        m_forked = false;
        m_adopting = false;
        m_standbyAsked = false;
    }

    Spawner* spawnerOf(const Out& out)
    {
        for (Spawner* s : {&m_active, &m_standby})
            if (s->socket >= 0 && s->serial == out.spawner)
                return s;
        return nullptr;
    }

    bool handTo(const Spawner& spawner, Out& out)
    {
        out.spawner = spawner.serial;
        const int pipe = out.errorPipe;
        return sendWith(spawner.socket, out.datagram.constData(), size_t(out.datagram.size()), &pipe, pipe >= 0 ? 1 : 0);
    }

    void askForStandby()
    {
        if (m_active.socket < 0 || m_standbyAsked || m_standby.socket >= 0)
            return;
        const RequestHead head{kStandby, 0, 0, 0, 0, 0, 0};
        m_standbyAsked = sendWith(m_active.socket, &head, sizeof head, nullptr, 0);
    }

    void erase(Starts::iterator it)
    {
        closeIf(it->second.handle);
        closeIf(it->second.errorPipe);
        m_out.erase(it);
    }

    void tell(Out& out, const ChildSpawner::Report& report)
    {
        // Called under the lock: once Forget returns, a listener is never called again.
        if (out.listener)
            out.listener(report);
    }

    // The spawners' reports and ends, the followed children's ends; runs for the program's life.
    void follow()
    {
        for (;;) {
            std::vector<pollfd> waits;
            std::vector<quint64> followed;
            int timeout = -1;
            {
                std::lock_guard lock(m_mutex);
                waits.push_back({m_active.socket, POLLIN, 0});
                waits.push_back({m_standby.socket, POLLIN, 0});
                for (const auto& [id, out] : m_out) {
                    if (out.followed && out.handle >= 0) {
                        waits.push_back({out.handle, POLLIN, 0});
                        followed.push_back(id);
                    }
                }
                timeout = !m_subreaper ? -1 : m_adopting ? kSweepMs : kQuietSweepMs;
            }
            if (::poll(waits.data(), nfds_t(waits.size()), timeout) < 0 && errno != EINTR)
                return;
            std::vector<QString> notices;
            {
                std::lock_guard lock(m_mutex);
                if (waits[0].revents && waits[0].fd == m_active.socket)
                    readReports(notices);
                if (waits[1].revents && waits[1].fd == m_standby.socket && m_standby.socket >= 0)
                    standbyEnded(notices);
                for (size_t k = 0; k < followed.size(); ++k) {
                    const auto it = m_out.find(followed[k]);
                    if (waits[k + 2].revents && it != m_out.end() && it->second.handle == waits[k + 2].fd)
                        takeEnd(it);
                }
                if (m_subreaper)
                    reapAdopted();
            }
            if (!notices.empty()) {
                std::lock_guard lock(m_noticeMutex);
                for (const QString& text : notices)
                    if (m_notice)
                        m_notice(text);
            }
        }
    }

    void readReports(std::vector<QString>& notices)
    {
        for (;;) {
            ReportBody body{};
            int fds[kMostPassed];
            int count = 0;
            const ssize_t n = receiveWith(m_active.socket, &body, sizeof body, MSG_DONTWAIT, fds, &count);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n <= 0) {
                activeEnded(notices);
                return;
            }
            if (n == ssize_t(sizeof body)) {
                take(body, fds, count, notices);
            } else {
                for (int k = 0; k < count; ++k)
                    ::close(fds[k]);
            }
        }
    }

    void take(const ReportBody& body, int* fds, int count, std::vector<QString>& notices)
    {
        if (body.kind == kStandbyReport || body.kind == kNoStandbyReport) {
            m_standbyAsked = false;
            if (body.kind == kNoStandbyReport || count < 1) {
                notices.push_back(QStringLiteral("No spawner can be made to stand by for the program's spawner: %1")
                                      .arg(QString::fromLocal8Bit(std::strerror(body.value))));
            } else {
                m_standby = Spawner{fds[0], count > 1 ? fds[1] : -1, pid_t(body.pid), ++m_lastSerial};
                if (m_replacing)
                    notices.push_back(QStringLiteral("Spawner process %1 stands by").arg(body.pid));
            }
            return;
        }
        const int handle = count > 0 ? fds[0] : -1;
        for (int k = 1; k < count; ++k)
            ::close(fds[k]);
        const auto it = m_out.find(body.id);
        if (it == m_out.end()) {
            if (handle >= 0)
                ::close(handle);
            return;
        }
        Out& out = it->second;
        ChildSpawner::Report report;
        switch (body.kind) {
        case kForkedReport:
            out.pid = pid_t(body.pid);
            out.handle = handle;
            out.datagram.clear();
            closeIf(out.errorPipe);
            if (out.pendingSignal != 0 && out.handle >= 0)
                pidfdSignal(out.handle, out.pendingSignal);
            return;
        case kStartedReport:
            out.started = true;
            report.kind = ChildSpawner::Report::Kind::Started;
            report.pid = body.pid;
            tell(out, report);
            if (out.detached)
                erase(it);   // its end is not followed
            return;
        case kNotStartedReport:
            report.kind = ChildSpawner::Report::Kind::NotStarted;
            report.error = body.value;
            tell(out, report);
            erase(it);
            return;
        case kEndedReport:
            report.kind = ChildSpawner::Report::Kind::Ended;
            report.pid = body.pid;
            report.status = body.value;
            tell(out, report);
            erase(it);
            return;
        default:
            if (handle >= 0)
                ::close(handle);
            return;
        }
    }

    // How a spawner whose socket closed ended: it is the program's child (the first, or one whose
    // parent spawner ended before it), reaped here; else its end is not the program's to know.
    QString reapSpawner(Spawner& spawner)
    {
        bool known = false;
        int status = 0;
        if (const auto it = m_spawnerEnds.find(spawner.pid); it != m_spawnerEnds.end()) {
            known = true;
            status = it->second;
            m_spawnerEnds.erase(it);
        } else if (spawner.handle >= 0) {
            // Its socket closes as it exits: its end follows at once.
            pollfd wait{spawner.handle, POLLIN, 0};
            ::poll(&wait, 1, 2000);
            siginfo_t info{};
            if (::waitid(idtype_t(P_PIDFD), id_t(spawner.handle), &info, WEXITED | WNOHANG) == 0 && info.si_pid != 0) {
                known = true;
                status = waitStatusOf(info);
            }
        }
        closeIf(spawner.socket);
        closeIf(spawner.handle);
        return endText(known, status);
    }

    void activeEnded(std::vector<QString>& notices)
    {
        const Spawner ended = m_active;
        const QString how = reapSpawner(m_active);
        m_active = Spawner{};
        m_standbyAsked = false;
        m_adopting = true;
        m_replacing = true;
        int running = 0;
        for (const auto& [id, out] : m_out)
            running += out.spawner == ended.serial && out.pid != 0 ? 1 : 0;
        QString text = QStringLiteral("The program's spawner (process %1) has ended (%2)").arg(ended.pid).arg(how);
        if (running > 0)
            text += QStringLiteral("; the program follows the %1 children it had started to their end").arg(running);
        if (m_standby.socket >= 0) {
            m_active = std::exchange(m_standby, Spawner{});
            notices.push_back(text + QStringLiteral("; spawner process %1, which stood by, starts the program's children "
                                                    "from now on")
                                         .arg(m_active.pid));
            askForStandby();
        } else {
            notices.push_back(text + QStringLiteral("; none stands by: no conversion, e-mail or log processor can be "
                                                    "started until the program is started again"));
        }
        for (auto it = m_out.begin(); it != m_out.end();) {
            const auto here = it++;
            Out& out = here->second;
            if (out.spawner != ended.serial)
                continue;
            if (out.pid != 0) {
                out.followed = true;
                continue;
            }
            // Never forked (a child waits for the program to know of it before it runs): it goes
            // to the spawner standing in.
            if (m_active.socket >= 0) {
                handTo(m_active, out);
                if (out.pendingSignal != 0) {
                    const RequestHead head{kSignal, 0, here->first, out.pendingSignal, 0, 0, 0};
                    sendWith(m_active.socket, &head, sizeof head, nullptr, 0);
                }
                continue;
            }
            ChildSpawner::Report report;
            report.kind = ChildSpawner::Report::Kind::NotStarted;
            report.error = ECHILD;
            tell(out, report);
            erase(here);
        }
        // A followed child without a process descriptor can only be said to have ended.
        for (auto it = m_out.begin(); it != m_out.end();) {
            auto here = it++;
            if (here->second.followed && here->second.handle < 0) {
                ChildSpawner::Report report;
                report.kind = ChildSpawner::Report::Kind::Ended;
                report.statusKnown = false;
                tell(here->second, report);
                erase(here);
            }
        }
    }

    void standbyEnded(std::vector<QString>& notices)
    {
        const pid_t pid = m_standby.pid;
        const QString how = reapSpawner(m_standby);
        m_standby = Spawner{};
        notices.push_back(QStringLiteral("The spawner standing by (process %1) has ended (%2); another is made to stand by")
                              .arg(pid)
                              .arg(how));
        m_replacing = true;
        askForStandby();
    }

    // A followed child's process descriptor said it ended: its end, reaped here.
    void takeEnd(Starts::iterator it)
    {
        Out& out = it->second;
        siginfo_t info{};
        ChildSpawner::Report report;
        report.kind = ChildSpawner::Report::Kind::Ended;
        report.pid = out.pid;
        if (::waitid(idtype_t(P_PIDFD), id_t(out.handle), &info, WEXITED | WNOHANG) == 0) {
            if (info.si_pid == 0)
                return;   // not ended yet
            report.status = waitStatusOf(info);
        } else {
            report.statusKnown = false;   // not the program's child: it ended, how is not known
        }
        if (!out.started) {
            // Its spawner ended before saying whether the exec came: one whose exec failed ends
            // with 127 before it ran anything.
            if (report.statusKnown && WIFEXITED(report.status) && WEXITSTATUS(report.status) == 127) {
                ChildSpawner::Report never;
                never.kind = ChildSpawner::Report::Kind::NotStarted;
                never.error = ECHILD;
                tell(out, never);
                erase(it);
                return;
            }
            ChildSpawner::Report started;
            started.kind = ChildSpawner::Report::Kind::Started;
            started.pid = out.pid;
            tell(out, started);
        }
        tell(out, report);
        erase(it);
    }

    // What the program adopted besides the children it follows, reaped: what a process of a session
    // of its own left behind (a detached start's leftovers, a program the desktop started), and once
    // a spawner has ended, whatever it left (its children's children, a detached start, the
    // spawner that stood by), the spawners' ends kept for reapSpawner. A child of another session
    // is no one else's to wait for; one of the program's own session is left to whoever started it
    // until a spawner has ended.
    void reapAdopted()
    {
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
                return;
            const pid_t pid = info.si_pid;
            const auto followed = std::find_if(m_out.begin(), m_out.end(), [pid](const auto& entry) {
                return entry.second.followed && entry.second.pid == pid && entry.second.handle >= 0;
            });
            if (followed != m_out.end()) {
                takeEnd(followed);
                continue;
            }
            const bool spawner = pid == m_active.pid || pid == m_standby.pid;
            if (!m_adopting && !spawner && ::getsid(pid) == ::getsid(0))
                return;
            siginfo_t reaped{};
            if (::waitid(P_PID, id_t(pid), &reaped, WEXITED | WNOHANG) != 0)
                return;
            if (spawner)
                m_spawnerEnds[pid] = waitStatusOf(reaped);
        }
    }

    std::mutex m_mutex;
    Spawner m_active;
    Spawner m_standby;
    quint32 m_lastSerial = 0;
    bool m_standbyAsked = false;
    bool m_forked = false;
    bool m_subreaper = false;   // the program adopts what its spawners leave
    bool m_adopting = false;    // a spawner has ended: its children and theirs are the program's
    bool m_replacing = false;   // a spawner has been replaced: new ones are said
    std::map<pid_t, int> m_spawnerEnds;
    pid_t m_owner = 0;
    quint64 m_lastId = 0;
    Starts m_out;

    std::mutex m_noticeMutex;
    std::function<void(const QString&)> m_notice;
};

}  // namespace

void ChildSpawner::StartEarly()
{
    Link::instance().startEarly();
}

qint64 ChildSpawner::SpawnerPid()
{
    return Link::instance().spawnerPid();
}

qint64 ChildSpawner::StandbyPid()
{
    return Link::instance().standbyPid();
}

quint64 ChildSpawner::Start(const Request& request, Listener listener)
{
    return Link::instance().start(request, std::move(listener));
}

void ChildSpawner::Signal(quint64 id, int signal)
{
    Link::instance().signal(id, signal);
}

void ChildSpawner::Forget(quint64 id)
{
    Link::instance().forget(id);
}

void ChildSpawner::SetNotice(std::function<void(const QString& text)> notice)
{
    Link::instance().setNotice(std::move(notice));
}

}  // namespace platform
