// Communication controls: DLS server answer latency with 50 clients each sending 10 texts a second,
// a megabyte without a delimiter through the splitter and the DLS line reader, and the CPU that
// serial text at 115200 baud costs when it is routed to 50 TCP clients.
#include "Common/Components/DlsLink/dlslinereader.h"
#include "Common/Components/DlsLink/zirserver.h"
#include "Common/Components/SerialSource/messagesplitter.h"
#include "Common/Components/SerialTcp/wirelink.h"
#include "testsupport/reservedport.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

bool pump(const std::function<bool()>& cond, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// 50 logged-on clients; every 100 ms of real time each sends one SET_DLS (10 a second each), spread
// over the 100 ms. Latency: from the write to the "OK" reaching the client.
void BM_DlsAnswerLatency50Clients(benchmark::State& state)
{
    constexpr int kClients = 50;
    const testsupport::ReservedPort port;
    ZIRServer server;
    server.setListenPort(port.number());
    server.Listen();
    for (int i = 0; i < kClients; ++i)
        server.AddService(QStringLiteral("svc%1").arg(i), QStringLiteral("pw"), QString());
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::vector<QByteArray> got(kClients);
    std::vector<qint64> answeredAt(kClients, 0);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kClients; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        // Each playout system from its own address: the server holds only a few connections that
        // have not logged on yet from any one address.
        s->bind(QHostAddress(QStringLiteral("127.0.5.%1").arg(i + 1)));
        s->connectToHost(QStringLiteral("127.0.0.1"), server.serverPort());
        QTcpSocket* raw = s.get();
        // The answer is timed the moment it is read.
        QObject::connect(raw, &QTcpSocket::readyRead, [raw, &got, &answeredAt, &clock, i] {
            got[i] += raw->readAll();
            if (!answeredAt[i] && got[i].endsWith("OK\r"))
                answeredAt[i] = clock.nsecsElapsed();
        });
        clients.push_back(std::move(s));
        // Each logs on as soon as it is connected, as playout systems do: addresses that have not
        // logged on yet may hold only some of the slots.
        pump([&] { return raw->state() == QAbstractSocket::ConnectedState; });
        raw->write(QStringLiteral("SERVICE svc%1\rPASSWORD pw\r").arg(i).toLatin1());
        pump([&] { return got[i] == "OK\r"; });
    }
    pump([&] { return std::all_of(got.begin(), got.end(), [](const QByteArray& g) { return g == "OK\r"; }); });

    std::vector<double> latencies;
    int round = 0;
    for (auto _ : state) {
        std::vector<qint64> sentAt(kClients);
        for (auto& g : got)
            g.clear();
        std::fill(answeredAt.begin(), answeredAt.end(), 0);
        const qint64 roundStart = clock.nsecsElapsed();
        for (int i = 0; i < kClients; ++i) {
            // Spread the 50 texts over the 100 ms of the round.
            const qint64 due = roundStart + qint64(i) * 2'000'000;
            pump([&] { return clock.nsecsElapsed() >= due; });
            sentAt[i] = clock.nsecsElapsed();
            clients[i]->write(QStringLiteral("SET_DLS now playing %1 on %2\r").arg(round).arg(i).toLatin1());
            clients[i]->flush();
        }
        pump([&] { return std::all_of(answeredAt.begin(), answeredAt.end(), [](qint64 t) { return t != 0; }); });
        for (int i = 0; i < kClients; ++i)
            latencies.push_back(double(answeredAt[i] - sentAt[i]) / 1e6);
        pump([&] { return clock.nsecsElapsed() >= roundStart + 100'000'000; });
        ++round;
    }
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) { return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, size_t(p * double(latencies.size())))]; };
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["max_ms"] = latencies.empty() ? 0.0 : latencies.back();
}
BENCHMARK(BM_DlsAnswerLatency50Clients)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// A megabyte of serial text with no delimiter: in one arrival and in 4 KiB arrivals.
void BM_SplitterMegabyteNoDelimiter(benchmark::State& state)
{
    const qsizetype piece = qsizetype(state.range(0));
    const QString chunk(piece, QLatin1Char('x'));
    for (auto _ : state) {
        MessageSplitter s;
        bool overflow = false;
        for (qsizetype done = 0; done < 1024 * 1024; done += piece)
            benchmark::DoNotOptimize(s.take(chunk, QStringLiteral("\r"), overflow));
    }
}
BENCHMARK(BM_SplitterMegabyteNoDelimiter)->Arg(1024 * 1024)->Arg(4096)->Arg(64)->Unit(benchmark::kMillisecond);

// The same megabyte reaching a DLS connection's line reader.
void BM_DlsReaderMegabyteNoCR(benchmark::State& state)
{
    const qsizetype piece = qsizetype(state.range(0));
    const QByteArray chunk(piece, 'x');
    for (auto _ : state) {
        DlsLineReader r;
        QByteArray line;
        for (qsizetype done = 0; done < 1024 * 1024; done += piece) {
            r.append(chunk);
            while (r.next(line) != DlsLineReader::Result::None) {
            }
        }
    }
}
BENCHMARK(BM_DlsReaderMegabyteNoCR)->Arg(1024 * 1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// One second of text at 115200 baud (11520 characters, in 64-byte arrivals) from a pseudo-terminal
// serial port, routed by the routing control to 50 TCP clients that read it all. Reports CPU
// seconds used per second of serial text (the whole process: control, kernel I/O and clients).
void BM_Serial115200To50Clients(benchmark::State& state)
{
    constexpr int kClients = 50;
    constexpr int kBytesPerSecond = 11520;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    termios t{};
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
    const testsupport::ReservedPort port;
    Wirelink link;
    link.setCommPortAddress(QString::fromLocal8Bit(ptsname(master)));
    link.setSendCommToApp(false);
    link.setTCPPort(port.number());
    link.OpenTCPPort();
    link.OpenCommPort();
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    qint64 received = 0;
    for (int i = 0; i < kClients; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        QTcpSocket* raw = s.get();
        QObject::connect(raw, &QTcpSocket::readyRead, [raw, &received] { received += raw->readAll().size(); });
        s->connectToHost(QStringLiteral("127.0.0.1"), link.listeningPort());
        clients.push_back(std::move(s));
    }
    pump([&] { return link.NumberTCPConnections() == kClients; });
    const QByteArray piece(64, 'S');
    double cpuTotal = 0;
    int rounds = 0;
    for (auto _ : state) {
        received = 0;
        const double cpu0 = cpuSeconds();
        int written = 0;
        while (written < kBytesPerSecond) {
            const ssize_t n = ::write(master, piece.constData(), size_t(piece.size()));
            if (n > 0)
                written += int(n);
            else
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        pump([&] { return received >= qint64(written) * kClients; });
        cpuTotal += cpuSeconds() - cpu0;
        ++rounds;
    }
    state.counters["cpu_s_per_serial_s"] = rounds ? cpuTotal / rounds : 0.0;
    ::close(master);
}
BENCHMARK(BM_Serial115200To50Clients)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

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
