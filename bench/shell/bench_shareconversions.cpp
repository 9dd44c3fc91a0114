// Another log's conversions while one log's conversion is held by its share: `harvestor` as built
// (or the one ARVO_BENCH_HARVESTOR names, e.g. an earlier build to compare with, and the conversion
// tool of its build, or the one ARVO_BENCH_REENCODE names) records two logs of 44.1 kHz stereo, a tone, in one-minute segments of a
// WAV and an MP3 made by the conversion tool: log 1 on a share of the benchmark's own (a FUSE file
// system that holds every call while it "hangs", as an NFS or SMB share whose server has gone),
// log 2 on the local disk (capture/shell/app/tests/shareconversions.h). Log 1's first conversion is
// held at a gate; the share stops answering, then the gate opens, so that its tool runs into the
// share that does not answer. Reported: how late each of log 2's MP3s was made (its tool's end
// after its minute's end, seconds), from the minute of log 1's held conversion to the share's
// answer, the least and the most as counters; and the load (/proc/loadavg) before and after.
//
//   BM_AnotherLogsMp3sWithoutAHang      the control: the gate opens, the share answers throughout
//                                       (the same 120 s)
//   BM_AnotherLogsMp3sDuringA120sHang   the share stops answering for 120 s
//   BM_AnotherLogsMp3sDuringALongHang   for longer than the tool's time limit (660 s for a minute
//                                       of audio): 720 s, or ARVO_BENCH_LONG_HANG_S seconds
//
// The DLS server's port is one of the benchmark's own (testsupport: ownport, loaded into the
// program with LD_PRELOAD). It needs /dev/fuse and the right to mount (it runs in a mount namespace of its own). Run by hand
// (minutes each, the last one some 15); the figures depend on the machine and its load.
#include "capture/shell/app/tests/programrun.h"
#include "capture/shell/app/tests/shareconversions.h"
#include "testsupport/hungshare.h"
#include "testsupport/polling.h"
#include "testsupport/reservedport.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace {

// This program's mounts are its own, and those of the programs it starts (made while it has one
// thread).
const bool kOwnMounts = (testsupport::HungShare::enterOwnMountNamespace(), true);

constexpr qint64 kSpanMs = 120000;
constexpr int kWaitMs = 180000;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

double loadNow()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

QString programPath()
{
    return qEnvironmentVariable("ARVO_BENCH_HARVESTOR", QStringLiteral(HARVESTOR_PROGRAM));
}

// The conversion tool of the program's build, where the build puts it.
QString toolPath()
{
    return qEnvironmentVariable("ARVO_BENCH_REENCODE", QFileInfo(programPath()).absolutePath()
                                                           + QStringLiteral("/../common-files/Brindle Shared/Reencoder/reencode"));
}

// One run: the share hangs hangMs (none with 0) from the moment log 1's conversion is held, or
// the same span passes without a hang.
void measure(benchmark::State& state, qint64 hangMs)
{
    if (const QString why = testsupport::HungShare::unavailable(); !kOwnMounts || !why.isEmpty()) {
        state.SkipWithError(qPrintable(QStringLiteral("no share that stops answering: ") + why));
        return;
    }
    for (auto _ : state) {
        const QString root = QFileInfo(testsupport::makeTempFolder(QStringLiteral("shareconversions"))).canonicalFilePath();
        testsupport::HungShare share(root + QStringLiteral("/backing"), root + QStringLiteral("/mnt"),
                                     root + QStringLiteral("/control"), testsupport::HungShare::networkShare());
        shareconversions::TwoLogsConverting logs(root, share, toolPath());
        if (!share.mounted() || !logs.ready() || !logs.seed(44100, 2)) {
            state.SkipWithError(qPrintable(QStringLiteral("not set up: ") + share.problem()));
            return;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ARVO_CAPTURE_DATA"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        // The DLS server's port 4000 is one of the benchmark's own.
        const testsupport::ReservedPort port;
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(OWNPORT_MODULE));
        env.insert(QStringLiteral("ARVO_OWN_PORT_FROM"), QStringLiteral("4000"));
        env.insert(QStringLiteral("ARVO_OWN_PORT_TO"), QString::number(port.number()));
        logs.addTo(env);
        const double loadBefore = loadNow();
        const auto program = programrun::start(programPath(), env);
        const bool began = testsupport::pollUntil(
            [&] {
                return programrun::timesLogged(logs.log1Backing(), "Recording began") > 0
                       && programrun::timesLogged(logs.log2(), "Recording began") > 0;
            },
            kWaitMs);
        logs.arm();
        if (!began || !testsupport::pollUntil([&] { return logs.heldAtGate(); }, kWaitMs)) {
            ::kill(pid_t(program->processId()), SIGKILL);
            program->waitForFinished(kWaitMs);
            state.SkipWithError("log 1's conversion never came");
            return;
        }
        const qint64 heldAt = nowMs();
        if (hangMs > 0)
            share.hang();
        logs.release();
        const qint64 span = hangMs > 0 ? hangMs : kSpanMs;
        testsupport::pollUntil([&] { return nowMs() - heldAt >= span; }, int(span) + kWaitMs);
        const qint64 answeredAt = nowMs();
        share.answer();
        // Every minute of log 2's that ended by then has its MP3.
        const qint64 from = heldAt / 60000 * 60000;
        const auto made = [&] {
            std::vector<shareconversions::Made> inSpan;
            for (const shareconversions::Made& m : logs.log2Made())
                if (m.segmentEndMs >= from && m.segmentEndMs <= answeredAt)
                    inSpan.push_back(m);
            return inSpan;
        };
        const qint64 minutes = (answeredAt - from) / 60000 + 1;
        testsupport::pollUntil([&] { return qint64(made().size()) >= minutes; }, 600000);
        ::kill(pid_t(program->processId()), SIGTERM);
        program->waitForFinished(kWaitMs);
        const double loadAfter = loadNow();

        double least = 1e9;
        double most = -1e9;
        for (const shareconversions::Made& m : made()) {
            std::fprintf(stderr, "  %s: made %.1f s after its minute's end (tool's exit code %d)\n",
                         qPrintable(QFileInfo(m.target).fileName()), m.delaySeconds(), m.exitCode);
            least = std::min(least, m.delaySeconds());
            most = std::max(most, m.delaySeconds());
        }
        std::fprintf(stderr, "  %zu of log 2's MP3s in %.0f s; load %.2f before, %.2f after\n", made().size(),
                     double(answeredAt - heldAt) / 1000.0, loadBefore, loadAfter);
        state.counters["mp3s"] = double(made().size());
        state.counters["delay_least_s"] = least;
        state.counters["delay_most_s"] = most;
        state.counters["load_before"] = loadBefore;
        state.counters["load_after"] = loadAfter;
    }
}

void BM_AnotherLogsMp3sWithoutAHang(benchmark::State& state)
{
    measure(state, 0);
}
BENCHMARK(BM_AnotherLogsMp3sWithoutAHang)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_AnotherLogsMp3sDuringA120sHang(benchmark::State& state)
{
    measure(state, 120000);
}
BENCHMARK(BM_AnotherLogsMp3sDuringA120sHang)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_AnotherLogsMp3sDuringALongHang(benchmark::State& state)
{
    const int seconds = qEnvironmentVariableIntValue("ARVO_BENCH_LONG_HANG_S");
    measure(state, qint64(seconds > 0 ? seconds : 720) * 1000);
}
BENCHMARK(BM_AnotherLogsMp3sDuringALongHang)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    testsupport::enterSandbox();
    // The program's input, declared here too: a log's stream is stored with a card this process sees.
    qputenv("ARVO_VIRTUAL_DEVICES", "in:tone:440;out:sink");
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
