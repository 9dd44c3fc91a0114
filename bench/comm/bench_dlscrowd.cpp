// Playout systems never seen before among a crowd guessing passwords at the DLS server: addresses ×
// connections (the arguments) each send a wrong password and connect again 100 ms after the server
// ends the connection or turns it away. Once the crowd holds the server's slots, ten newcomers try
// to log on with the right password, one every two seconds, each from an address of its own; a
// newcomer whose attempt is turned away or not answered within 3 s tries again every 200 ms, for
// at most 20 s.
//
// Counters: first_attempt (newcomers logged on at their first attempt, of 10), first_unanswered
// (first attempts neither answered nor ended by the server within 3 s: the connect, or the answer,
// stuck in the machine's queues), not_in_20s, the longest time a newcomer took to log on (ms, real
// time), and over the newcomers' span the failed log-ons answered ("FAIL" read by the crowd) and
// told (ClientLogin failed) per second.
//
// The server runs on the main thread's event loop with the real clock; the crowd and the newcomers
// are plain non-blocking sockets on threads of their own.
#include "Common/Components/DlsLink/zirserver.h"
#include "testsupport/reservedport.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

qint64 msSince(SteadyClock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

// A non-blocking socket from a loopback address of its own to the server; -1 when none was made.
int connectFrom(const std::string& from, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = ::inet_addr(from.c_str());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0
        || (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string crowdAddress(int address)
{
    return "127.40." + std::to_string(address / 250) + "." + std::to_string(address % 250 + 1);
}

// The crowd: every connection sends its guess once connected, reads what comes, and connects again
// 100 ms after it ended.
class Crowd {
public:
    Crowd(quint16 port, int addresses, int perAddress) : m_port(port)
    {
        for (int a = 0; a < addresses; ++a)
            for (int k = 0; k < perAddress; ++k)
                m_connections.push_back({crowdAddress(a)});
        m_thread = std::thread([this] { run(); });
    }
    ~Crowd()
    {
        m_stop = true;
        m_thread.join();
        for (const Connection& c : m_connections)
            if (c.fd >= 0)
                ::close(c.fd);
    }
    qint64 failsRead() const { return m_fails; }

private:
    struct Connection {
        std::string from;
        int fd = -1;
        bool sent = false;
        qint64 sinceMs = 0;   // connect started, or ended (for the pause before the next)
        std::string pending;
    };

    void end(Connection& c, qint64 now)
    {
        ::close(c.fd);
        c.fd = -1;
        c.sent = false;
        c.pending.clear();
        c.sinceMs = now;
    }

    void run()
    {
        const SteadyClock::time_point start = SteadyClock::now();
        const std::string guess = "SERVICE News\rPASSWORD guess\r";
        std::vector<pollfd> polls;
        std::vector<size_t> which;
        while (!m_stop) {
            const qint64 now = msSince(start);
            polls.clear();
            which.clear();
            for (size_t i = 0; i < m_connections.size(); ++i) {
                Connection& c = m_connections[i];
                if (c.fd < 0 && now - c.sinceMs >= 100) {
                    c.fd = connectFrom(c.from, m_port);
                    c.sinceMs = now;
                }
                if (c.fd < 0)
                    continue;
                // A connect the server's queue does not take is given up after 3 s.
                if (!c.sent && now - c.sinceMs > 3000) {
                    end(c, now);
                    continue;
                }
                polls.push_back({c.fd, short(c.sent ? POLLIN : POLLOUT), 0});
                which.push_back(i);
            }
            if (::poll(polls.data(), nfds_t(polls.size()), 10) <= 0)
                continue;
            for (size_t p = 0; p < polls.size(); ++p) {
                Connection& c = m_connections[which[p]];
                if (polls[p].revents == 0)
                    continue;
                if (!c.sent) {
                    int error = 0;
                    socklen_t length = sizeof error;
                    ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    if (error != 0 || ::send(c.fd, guess.data(), guess.size(), MSG_NOSIGNAL) != ssize_t(guess.size())) {
                        end(c, msSince(start));
                        continue;
                    }
                    c.sent = true;
                    continue;
                }
                char buffer[256];
                const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    end(c, msSince(start));
                    continue;
                }
                c.pending.append(buffer, size_t(n));
                for (size_t at; (at = c.pending.find("FAIL\r")) != std::string::npos;) {
                    ++m_fails;
                    c.pending.erase(0, at + 5);
                }
            }
        }
    }

    const quint16 m_port;
    std::vector<Connection> m_connections;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_fails{0};
    std::thread m_thread;
};

enum class Attempt { LoggedOn, Ended, Unanswered };

struct NewcomerResult {
    bool firstAttempt = false;
    bool firstUnanswered = false;
    qint64 loggedOnAfterMs = -1;   // -1: not within 20 s
};

// One attempt: logged on when the server answers the log-on with "OK" within 3 s.
Attempt attempt(const std::string& from, quint16 port)
{
    const int fd = connectFrom(from, port);
    if (fd < 0)
        return Attempt::Ended;
    const SteadyClock::time_point start = SteadyClock::now();
    const std::string logOn = "SERVICE News\rPASSWORD on air\r";
    bool sent = false;
    std::string got;
    bool ok = false;
    bool ended = false;
    while (msSince(start) < 3000) {
        pollfd p{fd, short(sent ? POLLIN : POLLOUT), 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        if (!sent) {
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0 || ::send(fd, logOn.data(), logOn.size(), MSG_NOSIGNAL) != ssize_t(logOn.size())) {
                ended = true;
                break;
            }
            sent = true;
            continue;
        }
        char buffer[64];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ended = true;
            break;
        }
        got.append(buffer, size_t(n));
        if (got.find('\r') != std::string::npos) {
            ok = got == "OK\r";
            ended = !ok;
            break;
        }
    }
    if (ok) {
        const std::string leave = "CLOSE_DLS\r";
        ::send(fd, leave.data(), leave.size(), MSG_NOSIGNAL);
    }
    ::close(fd);
    return ok ? Attempt::LoggedOn : ended ? Attempt::Ended : Attempt::Unanswered;
}

void BM_DlsNewcomersAmongGuessers(benchmark::State& state)
{
    const int addresses = int(state.range(0));
    const int perAddress = int(state.range(1));
    constexpr int kNewcomers = 10;
    for (auto _ : state) {
        const testsupport::ReservedPort port;
        ZIRServer server;
        server.setListenPort(port.number());
        server.Listen();
        server.AddService(QStringLiteral("News"), QStringLiteral("on air"), QString());
        std::atomic<qint64> told{0};
        QObject::connect(&server, &ZIRServer::ClientLogin, [&told](const QString&, bool ok, const QString&, QString&) {
            if (!ok)
                ++told;
        });
        Crowd crowd(port.number(), addresses, perAddress);
        // The crowd takes the slots.
        const SteadyClock::time_point warm = SteadyClock::now();
        while (msSince(warm) < 8000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

        std::vector<NewcomerResult> results(kNewcomers);
        std::atomic<bool> done{false};
        const qint64 failsBefore = crowd.failsRead();
        const qint64 toldBefore = told;
        const SteadyClock::time_point spanStart = SteadyClock::now();
        std::thread newcomers([&] {
            const SteadyClock::time_point start = SteadyClock::now();
            std::vector<std::thread> each;
            for (int i = 0; i < kNewcomers; ++i) {
                while (msSince(start) < qint64(i) * 2000)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                each.emplace_back([&results, i, p = port.number()] {
                    const std::string from = "127.41.0." + std::to_string(i + 1);
                    const SteadyClock::time_point began = SteadyClock::now();
                    for (int n = 0; msSince(began) < 20000; ++n) {
                        const Attempt a = attempt(from, p);
                        if (n == 0)
                            results[size_t(i)].firstUnanswered = a == Attempt::Unanswered;
                        if (a == Attempt::LoggedOn) {
                            results[size_t(i)].firstAttempt = n == 0;
                            results[size_t(i)].loggedOnAfterMs = msSince(began);
                            return;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    }
                });
            }
            for (std::thread& t : each)
                t.join();
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        newcomers.join();
        const double spanS = double(msSince(spanStart)) / 1000.0;
        int first = 0;
        int unanswered = 0;
        int notIn = 0;
        qint64 longest = 0;
        for (const NewcomerResult& r : results) {
            first += r.firstAttempt ? 1 : 0;
            unanswered += r.firstUnanswered ? 1 : 0;
            notIn += r.loggedOnAfterMs < 0 ? 1 : 0;
            longest = std::max(longest, r.loggedOnAfterMs < 0 ? qint64(20000) : r.loggedOnAfterMs);
        }
        state.counters["first_attempt"] = first;
        state.counters["first_unanswered"] = unanswered;
        state.counters["not_in_20s"] = notIn;
        state.counters["longest_ms"] = double(longest);
        state.counters["fail_answers_per_s"] = double(crowd.failsRead() - failsBefore) / spanS;
        state.counters["fails_told_per_s"] = double(told - toldBefore) / spanS;
        state.counters["refused"] = server.refusedConnections();
    }
}
BENCHMARK(BM_DlsNewcomersAmongGuessers)
    ->Args({100, 8})
    ->Args({1000, 2})
    ->Args({1000, 8})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    testsupport::enterSandbox();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
