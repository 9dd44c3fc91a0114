// A DLS client that times the replies of a capture program's DLS server.
#include "testsupport/dlsprobe.h"

#include <algorithm>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

// A thread of the probe's own connects to the loopback address, logs on, then sends one text at a
// time and waits for its reply before the next, noting both times. Received bytes gather in a
// pending buffer from which readLine cuts one line per call. The calling thread reads the results
// under m_mutex, which also guards the mark of the unanswered text and the problem text. When a
// connection breaks, the thread starts again from the socket, and the destructor ends it through
// m_stop.
enum class Read { Line, TimedOut, Closed };

// One line the server sends ("...\r"), waiting at most timeoutMs.
Read readLine(int fd, QByteArray& pending, int timeoutMs, const std::atomic<bool>& stop, QByteArray* line)
{
    // One deadline covers the whole call, so a server that trickles bytes without ending a line
    // cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The buffer is looked at before the clock and the stop flag, so a line that has already
        // arrived is returned even when the time is up.
        const qsizetype end = pending.indexOf('\r');
        if (end >= 0) {
            *line = pending.left(end);
            pending.remove(0, end + 1);
            // A line feed that came along with the carriage return is dropped too: "OK\r\nX\r"
            // gives "OK" and leaves "X\r".
            if (!pending.isEmpty() && pending.front() == '\n')
                pending.remove(0, 1);
            return Read::Line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || stop)
            return Read::TimedOut;
        // Waits in slices of at most 100 ms so that stop is noticed soon: with 30000 ms left it
        // polls for 100, with 40 left for 40. A slice without data goes back to check the
        // deadline.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(std::min<qint64>(left.count(), 100))) <= 0)
            continue;
        char buffer[512];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero is the server's orderly close and a negative value an error; both end the
        // connection for the caller.
        if (got <= 0)
            return Read::Closed;
        pending.append(buffer, got);
    }
}

// The next line, or empty when none came in time.
QByteArray lineWithin(int fd, QByteArray& pending, int timeoutMs, const std::atomic<bool>& stop)
{
    QByteArray line;
    return readLine(fd, pending, timeoutMs, stop, &line) == Read::Line ? line : QByteArray();
}

bool sendAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
        // connection closed by the server into an error return, where SIGPIPE would end the whole
        // test program.
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

}  // namespace

// textEvery is raised to at least 1 because run() divides by it.
DlsProbe::DlsProbe(quint16 port, const QByteArray& service, const QByteArray& password, int textEvery, int pauseMs)
    : m_port(port), m_service(service), m_password(password), m_textEvery(std::max(1, textEvery)),
      m_pauseMs(std::max(0, pauseMs)), m_thread([this] { run(); })
{
}

DlsProbe::~DlsProbe()
{
    m_stop = true;
    // The thread uses the members, so it must have ended before they are destroyed.
    m_thread.join();
}

qint64 DlsProbe::nowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
}

std::vector<DlsProbe::Reply> DlsProbe::replies() const
{
    const std::lock_guard lock(m_mutex);
    return m_replies;
}

qint64 DlsProbe::longestWait(qint64 fromMs, qint64 toMs) const
{
    const std::lock_guard lock(m_mutex);
    qint64 longest = -1;
    for (const Reply& r : m_replies)
        if (r.sentMs >= fromMs && r.sentMs <= toMs)
            longest = std::max(longest, r.repliedMs - r.sentMs);
    // A text still unanswered counts with its wait so far: sent at 1000 and asked about at 6000,
    // it gives 5000, so a server that has stopped answering shows up before any reply comes.
    if (m_waitingSince >= 0 && m_waitingSince <= toMs && m_waitingSince >= fromMs)
        longest = std::max(longest, nowMs() - m_waitingSince);
    return longest;
}

int DlsProbe::repliesBetween(qint64 fromMs, qint64 toMs) const
{
    const std::lock_guard lock(m_mutex);
    // Chosen by the time of the reply, where longestWait goes by the time of sending: a text sent
    // at 900 and answered at 1100 counts here for 1000 to 2000, but not there.
    return int(std::count_if(m_replies.begin(), m_replies.end(),
                             [&](const Reply& r) { return r.repliedMs >= fromMs && r.repliedMs <= toMs; }));
}

QString DlsProbe::problem() const
{
    const std::lock_guard lock(m_mutex);
    return m_problem;
}

bool DlsProbe::logOn(int fd)
{
    QByteArray pending;
    const auto fail = [this](const QString& why) {
        const std::lock_guard lock(m_mutex);
        m_problem = why;
        return false;
    };
    // A log-on waits on the event loop too: a generous limit, as a playout system would allow.
    constexpr int kLogOnMs = 30000;
    if (!sendAll(fd, "RS_DLS_CLIENT\r") || lineWithin(fd, pending, kLogOnMs, m_stop) != "RS_DLS_SERVER")
        return fail(QStringLiteral("no greeting"));
    if (!sendAll(fd, "RS_DLS_VERSION 1\r") || lineWithin(fd, pending, kLogOnMs, m_stop) != "OK")
        return fail(QStringLiteral("version refused"));
    // Both lines go out in one send, and a single "OK" is awaited for the pair.
    if (!sendAll(fd, "SERVICE " + m_service + "\rPASSWORD " + m_password + '\r') ||
        lineWithin(fd, pending, kLogOnMs, m_stop) != "OK")
        return fail(QStringLiteral("log-on refused"));
    const std::lock_guard lock(m_mutex);
    m_problem.clear();
    return true;
}

void DlsProbe::run()
{
    // Kept across reconnections, so the numbering of the texts goes on where it stopped.
    qint64 sent = 0;
    while (!m_stop) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || !logOn(fd)) {
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));   // the server is not up yet: its next try
            continue;
        }
        m_loggedOn = true;
        QByteArray pending;
        while (!m_stop) {
            // Whole-number division repeats a text: with m_textEvery 10, sends 0 to 9 carry "Probe
            // 0" and send 10 carries "Probe 1".
            const QByteArray text = "Probe " + QByteArray::number(sent / m_textEvery);
            const qint64 at = nowMs();
            {
                const std::lock_guard lock(m_mutex);
                m_waitingSince = at;
            }
            if (!sendAll(fd, "SET_DLS " + text + '\r'))
                break;
            ++sent;
            QByteArray line;
            Read read = Read::TimedOut;
            // A timeout here is no failure: the same reply is awaited until it comes, the
            // connection closes or the probe stops, so a long stall is measured in full.
            while (!m_stop && read == Read::TimedOut)
                read = readLine(fd, pending, 1000, m_stop, &line);
            if (read != Read::Line)
                break;
            {
                // Clearing the mark and adding the reply under one lock keeps longestWait from
                // seeing the text twice or not at all.
                const std::lock_guard lock(m_mutex);
                m_waitingSince = -1;
                m_replies.push_back({at, nowMs(), line == "OK"});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(m_pauseMs));   // the pace of the texts
        }
        m_loggedOn = false;
        ::close(fd);
    }
}

}  // namespace testsupport
