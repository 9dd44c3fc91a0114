// The spawner process and the program's side of its socket.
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
enum : quint32 { kStart = 1, kSignal = 2 };
enum : quint32 { kDetached = 1, kErrorPipe = 2 };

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
    qint32 kind;   // ChildSpawner::Report::Kind
    qint32 value;  // errno or wait status
    qint64 pid;
};

constexpr size_t kMostRequestBytes = 256 * 1024;
constexpr int kMostArguments = 4096;
constexpr int kMostChildren = 1024;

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

void sendReport(int socket, quint64 id, ChildSpawner::Report::Kind kind, int value, pid_t pid)
{
    const ReportBody body{id, qint32(kind), value, pid};
    while (::send(socket, &body, sizeof body, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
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

// In the new child: its input from nowhere, its errors where asked, then the program.
[[noreturn]] void becomeChild(const RequestHead& head, const char* folder, int errorPipe, int failures)
{
    resetSignals();
    if (head.flags & kDetached)
        ::setsid();
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing < 0 || ::dup2(nothing, 0) < 0 || (errorPipe >= 0 && ::dup2(errorPipe, 2) < 0)
        || (*folder && ::chdir(folder) != 0)) {
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(failures, &error, sizeof error);
        ::_exit(127);
    }
    ::execve(g_argv[0], g_argv, g_envp);
    const int error = errno;
    [[maybe_unused]] const ssize_t n = ::write(failures, &error, sizeof error);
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
        sendReport(socket, head.id, ChildSpawner::Report::Kind::NotStarted, complete ? EAGAIN : EINVAL, 0);
        return;
    }
    g_argv[head.argumentCount] = nullptr;
    g_envp[head.environmentCount] = nullptr;

    // Whether the exec came: the pipe closes at it, or brings the errno of the step that failed.
    int failures[2];
    if (::pipe2(failures, O_CLOEXEC) != 0) {
        sendReport(socket, head.id, ChildSpawner::Report::Kind::NotStarted, errno, 0);
        return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(failures[0]);
        ::close(socket);
        becomeChild(head, folder, errorPipe, failures[1]);
    }
    ::close(failures[1]);
    if (pid < 0) {
        const int error = errno;
        ::close(failures[0]);
        sendReport(socket, head.id, ChildSpawner::Report::Kind::NotStarted, error, 0);
        return;
    }
    int error = 0;
    ssize_t n;
    while ((n = ::read(failures[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(failures[0]);
    if (n == ssize_t(sizeof error)) {
        // It never ran: reaped here, its end not reported.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        sendReport(socket, head.id, ChildSpawner::Report::Kind::NotStarted, error, 0);
        return;
    }
    g_children[g_childCount++] = Child{head.id, pid, (head.flags & kDetached) != 0};
    sendReport(socket, head.id, ChildSpawner::Report::Kind::Started, 0, pid);
}

void reapChildren(int socket)
{
    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
        for (int k = 0; k < g_childCount; ++k) {
            if (g_children[k].pid != pid)
                continue;
            if (!g_children[k].detached)
                sendReport(socket, g_children[k].id, ChildSpawner::Report::Kind::Ended, status, pid);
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

[[noreturn]] void runSpawner(int socket)
{
    ::prctl(PR_SET_NAME, "arvo-spawner", 0, 0, 0);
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
        iovec part{g_request, sizeof g_request};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ::_exit(0);   // the program has ended
        int passed = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
                std::memcpy(&passed, CMSG_DATA(c), sizeof passed);
        RequestHead head;
        if (size_t(n) >= sizeof head) {
            std::memcpy(&head, g_request, sizeof head);
            if (head.type == kSignal)
                signalChild(head.id, head.signal);
            else if (head.type == kStart && sizeof head + head.textBytes <= size_t(n))
                startChild(socket, head, g_request + sizeof head, (head.flags & kErrorPipe) ? passed : -1);
        }
        if (passed >= 0)
            ::close(passed);
    }
}

// Forks the spawner; the program keeps ours, the spawner the other end.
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
        int socket = pair[1];
        if (socket != 3) {
            ::dup3(socket, 3, O_CLOEXEC);
            socket = 3;
        }
        ::syscall(SYS_close_range, 4u, ~0u, 0u);
        runSpawner(socket);
    }
    ::close(pair[1]);
    ours = pair[0];
    spawner = pid;
    return true;
}

// ---- The program's side ----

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
        ensureLocked();
    }

    qint64 spawnerPid()
    {
        std::lock_guard lock(m_mutex);
        return m_socket >= 0 && m_owner == ::getpid() ? m_spawner : 0;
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
        if (!ensureLocked())
            return 0;
        const quint64 id = ++m_lastId;
        RequestHead head{kStart, 0, id, 0, quint32(1 + request.arguments.size()), quint32(environment.size()),
                         quint32(text.size())};
        if (request.detached)
            head.flags |= kDetached;
        if (request.errorPipe >= 0)
            head.flags |= kErrorPipe;
        m_listeners.emplace(id, std::move(listener));
        if (!sendLocked(head, text, request.errorPipe)) {
            m_listeners.erase(id);
            return 0;
        }
        return id;
    }

    void signal(quint64 id, int signal)
    {
        std::lock_guard lock(m_mutex);
        if (m_socket < 0 || m_owner != ::getpid())
            return;
        const RequestHead head{kSignal, 0, id, signal, 0, 0, 0};
        sendLocked(head, {}, -1);
    }

    void forget(quint64 id)
    {
        std::lock_guard lock(m_mutex);
        m_listeners.erase(id);
    }

private:
    bool ensureLocked()
    {
        // A process forked from the program (a test's) has no reader of its own: it gets a spawner
        // of its own too.
        if (m_socket >= 0 && m_owner != ::getpid()) {
            ::close(m_socket);
            m_socket = -1;
            m_failed = false;
            m_listeners.clear();
        }
        if (m_socket >= 0)
            return true;
        if (m_failed || !forkSpawner(m_socket, m_spawner)) {
            m_failed = true;
            return false;
        }
        m_owner = ::getpid();
        std::thread([this, socket = m_socket, spawner = m_spawner] { readReports(socket, spawner); }).detach();
        return true;
    }

    bool sendLocked(const RequestHead& head, const QByteArray& text, int fd)
    {
        QByteArray datagram(reinterpret_cast<const char*>(&head), sizeof head);
        datagram += text;
        if (size_t(datagram.size()) > kMostRequestBytes)
            return false;
        iovec part{datagram.data(), size_t(datagram.size())};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        if (fd >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
        }
        ssize_t n;
        while ((n = ::sendmsg(m_socket, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
        }
        return n == ssize_t(datagram.size());
    }

    void readReports(int socket, pid_t spawner)
    {
        for (;;) {
            ReportBody body{};
            const ssize_t n = ::recv(socket, &body, sizeof body, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            if (n != ssize_t(sizeof body))
                continue;
            ChildSpawner::Report report;
            report.kind = ChildSpawner::Report::Kind(body.kind);
            report.pid = body.pid;
            report.error = report.kind == ChildSpawner::Report::Kind::NotStarted ? body.value : 0;
            report.status = report.kind == ChildSpawner::Report::Kind::Ended ? body.value : 0;
            std::lock_guard lock(m_mutex);
            const auto it = m_listeners.find(body.id);
            if (it == m_listeners.end())
                continue;
            // Called under the lock: once Forget returns, a listener is never called again.
            it->second(report);
            if (report.kind != ChildSpawner::Report::Kind::Started)
                m_listeners.erase(it);
        }
        // The spawner is gone: every start still out ends as killed, and the next start forks anew.
        std::lock_guard lock(m_mutex);
        for (auto& [id, listener] : m_listeners) {
            ChildSpawner::Report gone;
            gone.kind = ChildSpawner::Report::Kind::Ended;
            gone.status = SIGKILL;
            listener(gone);
        }
        m_listeners.clear();
        if (m_socket == socket) {
            ::close(m_socket);
            m_socket = -1;
        }
        ::waitpid(spawner, nullptr, WNOHANG);
    }

    std::mutex m_mutex;
    int m_socket = -1;
    pid_t m_spawner = 0;
    pid_t m_owner = 0;
    bool m_failed = false;
    quint64 m_lastId = 0;
    std::map<quint64, ChildSpawner::Listener> m_listeners;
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

}  // namespace platform
