// The capture program's event loop as a playout system feels it: `harvestor` as built (or the one
// ARVO_BENCH_HARVESTOR names, e.g. an earlier build to compare with) runs on the system clock with 4
// logs in every output format (PCM and IMA WAV, MP3 and WMA through a WAV and the conversion tool,
// MP2, Ogg Vorbis; 44.1 kHz stereo), and a DLS client on log 1's service sends a text every 50 ms
// and times each reply from outside the program. Reported per phase: the longest wait for a reply
// (ms) and the replies seen.
//
//   BM_LoopRepliesAtAStart       from the program's start until 10 s after every log began
//   BM_LoopRepliesAtARollOver    one-minute segments: from 2 s before a minute's boundary to 10 s
//                                after it (the roll-over, the close, the conversions queued)
//   BM_LoopRepliesWhileADiskStalls  log 1's folder stalled for 75 s (past its writer's 60-s queue),
//                                then the 20 s after it thaws (log 1 catching up)
//   BM_LoopRepliesAtARecovery    the program killed 20 s into its recording and started again:
//                                from the second start until 10 s after every log began
// Two long runs, only when ARVO_BENCH_HOURS is set (hours, a fraction allowed; e.g. 168 for a simulated week; pick one
// with --benchmark_filter):
//   BM_LoopRepliesPerSimulatedHour  4 logs of PCM WAV (8 kHz mono, so that a week's audio is made
//                                fast) at 120 segments an hour on the simulated clock, as fast as
//                                the machine goes, for ARVO_BENCH_HOURS simulated hours: the longest
//                                wait per simulated hour, each hour's said on stderr as it ends, the
//                                first and the last hour's as counters. Hours two behind the clock
//                                are deleted as the run goes, to keep the disk.
//   BM_LoopRepliesPerRealHour    the same logs in 44.1 kHz stereo on the system clock for
//                                ARVO_BENCH_HOURS hours: the longest wait per 10 minutes said on
//                                stderr as they end, the first and the last hour's as counters; old
//                                hours deleted as above.
//
// The last two show whether the loop's cost grows with the length of a run (the log windows' lists
// fill up after some 5.5 hours at 3 lines a segment).
//
// The stalled disk and the DLS server's port are the test suite's (testsupport: stallingdisk,
// ownport), loaded into the program with LD_PRELOAD. Run by hand (minutes each); the figures depend
// on the machine and its load: give both with them.
#include "capture/engine/tests/formats.h"
#include "capture/shell/app/tests/programrun.h"
#include "shared/audiofiles/caudiowma.h"
#include "testsupport/dlsprobe.h"
#include "testsupport/polling.h"
#include "testsupport/reservedport.h"
#include "testsupport/testsandbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <csignal>
#include <functional>

namespace {

constexpr int kLogs = 4;
constexpr int kRate = 44100;
const QString kService = QStringLiteral("PROBE");
const QString kPassword = QStringLiteral("Pr0be");

// One run of the program in a sandbox of its own.
class Run {
public:
    // Every output format at 44.1 kHz stereo, or only PCM WAV at rate Hz and channels.
    explicit Run(int segmentsPerHour, bool wavOnly = false, int rate = kRate, int channels = 2)
    {
        m_root = QFileInfo(testsupport::makeTempFolder(QStringLiteral("loopreplies"))).canonicalFilePath();
        m_stalling = m_root + QStringLiteral("/stalling");
        std::vector<programrun::SeedLog> logs;
        for (int n = 1; n <= kLogs; ++n) {
            // Log 1 on the disk that may stall, the others beside it.
            const QString folder = (n == 1 ? m_stalling : m_root) + QStringLiteral("/Log%1").arg(n);
            QDir().mkpath(folder);
            m_folders << folder;
            std::vector<std::shared_ptr<IAudioFormat>> formats{enginetest::wavFormat(rate, channels)};
            if (!wavOnly)
                formats = {enginetest::wavFormat(kRate, 2), enginetest::wavFormat(kRate, 2, 17),
                           enginetest::codecFormat(4, kRate, 2, 128, true), enginetest::codecFormat(32, kRate, 2, 192),
                           enginetest::codecFormat(8, kRate, 2, 128), enginetest::wmaFormat(23, true)};
            logs.push_back({folder, QStringLiteral("Log %1").arg(n), segmentsPerHour, formats,
                            n == 1 ? kService : QString(), n == 1 ? kPassword : QString()});
        }
        programrun::seedLogs(logs, rate, channels);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("ARVO_VIRTUAL_DEVICES"), QStringLiteral("in:tone:440;out:sink"));
        m_env.insert(QStringLiteral("ARVO_NO_ALSA_CARDS"), QStringLiteral("1"));
        m_env.insert(QStringLiteral("ARVO_CAPTURE_DATA"), m_root + QStringLiteral("/data"));
        m_env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(STALLINGDISK_MODULE " " OWNPORT_MODULE));
        m_env.insert(QStringLiteral("ARVO_STALL_PATH"), m_stalling);
        m_env.insert(QStringLiteral("ARVO_STALL_CONTROL"), control());
        m_env.insert(QStringLiteral("ARVO_OWN_PORT_FROM"), QStringLiteral("4000"));
        m_env.insert(QStringLiteral("ARVO_OWN_PORT_TO"), QString::number(m_port.number()));
        // It tries to log on until the program listens.
        m_probe = std::make_unique<testsupport::DlsProbe>(m_port.number(), kService.toLatin1(), kPassword.toLatin1(), 20);
    }
    ~Run()
    {
        thaw();
        if (m_program && m_program->state() != QProcess::NotRunning) {
            ::kill(pid_t(m_program->processId()), SIGTERM);
            m_program->waitForFinished(300000);
        }
        QDir(m_root).removeRecursively();
    }

    void start()
    {
        const QString program = qEnvironmentVariable("ARVO_BENCH_HARVESTOR", QStringLiteral(HARVESTOR_PROGRAM));
        m_program = programrun::start(program, m_env);
    }
    // On the simulated clock from today's midnight (the log processor the program starts runs on
    // the real clock: earlier hours would be due for deletion under it) for seconds, its hourly
    // lines read from its output.
    void startSimulated(qint64 seconds)
    {
        const QString program = qEnvironmentVariable("ARVO_BENCH_HARVESTOR", QStringLiteral(HARVESTOR_PROGRAM));
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("ARVO_BENCH_SIMULATED_RUN"),
                   QDateTime(QDate::currentDate(), QTime(0, 0)).toString(Qt::ISODate) + QLatin1Char('/') +
                       QString::number(seconds));
        m_program = std::make_unique<QProcess>();
        m_program->setProcessEnvironment(env);
        m_program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program->start(program, {QStringLiteral("/DEBUG")});
    }
    // The next line the program wrote; false at its end.
    bool nextLine(QByteArray& line)
    {
        while (!m_program->canReadLine()) {
            if (m_program->state() == QProcess::NotRunning)
                return false;
            m_program->waitForReadyRead(1000);
        }
        line = m_program->readLine().trimmed();
        return true;
    }
    // Each log's hour folders but its newest two.
    void deleteOldHours() const
    {
        for (const QString& folder : m_folders) {
            QStringList hours;
            for (const QString& day : QDir(folder).entryList({QStringLiteral("????????")}, QDir::Dirs, QDir::Name))
                for (const QString& hour : QDir(folder + QLatin1Char('/') + day).entryList({QStringLiteral("????")}, QDir::Dirs, QDir::Name))
                    hours << folder + QLatin1Char('/') + day + QLatin1Char('/') + hour;
            for (qsizetype i = 0; i + 2 < hours.size(); ++i)
                QDir(hours[i]).removeRecursively();
        }
    }
    void kill()
    {
        ::kill(pid_t(m_program->processId()), SIGKILL);
        m_program->waitForFinished(60000);
    }
    // Until every log's action log says its recording began (times: 1 for a first start).
    bool allBegan(int times = 1) const
    {
        return testsupport::pollUntil(
            [&] {
                for (const QString& folder : m_folders)
                    if (programrun::timesLogged(folder, "Recording began") < times)
                        return false;
                return true;
            },
            180000);
    }
    void freeze() const
    {
        QFile f(control());
        f.open(QIODevice::WriteOnly);
    }
    void thaw() const { QFile::remove(control()); }
    testsupport::DlsProbe& probe() { return *m_probe; }
    qint64 now() const { return m_probe->nowMs(); }
    // Until the probe's clock reaches ms.
    bool until(qint64 ms) const { return testsupport::pollUntil([&] { return m_probe->nowMs() >= ms; }, int(ms - now()) + 60000); }

private:
    QString control() const { return m_root + QStringLiteral("/frozen"); }

    testsupport::ReservedPort m_port;
    QString m_root;
    QString m_stalling;
    QStringList m_folders;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_program;
    std::unique_ptr<testsupport::DlsProbe> m_probe;
};

// The program started; false (the benchmark's error said) when its logs did not all begin.
bool started(Run& run, benchmark::State& state, int times = 1)
{
    run.start();
    if (run.allBegan(times))
        return true;
    state.SkipWithError("the logs did not begin");
    return false;
}

void report(benchmark::State& state, const char* phase, testsupport::DlsProbe& probe, qint64 from, qint64 to)
{
    state.counters[std::string("longest_ms_") + phase] = double(probe.longestWait(from, to));
    state.counters[std::string("replies_") + phase] = probe.repliesBetween(from, to);
}

void BM_LoopRepliesAtAStart(benchmark::State& state)
{
    for (auto _ : state) {
        Run run(1);
        const qint64 from = run.now();
        if (!started(run, state))
            break;
        run.until(run.now() + 10000);
        report(state, "start", run.probe(), from, run.now());
    }
}
BENCHMARK(BM_LoopRepliesAtAStart)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_LoopRepliesAtARollOver(benchmark::State& state)
{
    for (auto _ : state) {
        Run run(60);
        if (!started(run, state))
            break;
        // The next minute's boundary at least 5 s away.
        const QDateTime wall = QDateTime::currentDateTimeUtc();
        const qint64 toBoundary = (60 - wall.time().second()) * 1000 - wall.time().msec();
        const qint64 boundary = run.now() + toBoundary + (toBoundary < 5000 ? 60000 : 0);
        run.until(boundary + 10000);
        report(state, "rollover", run.probe(), boundary - 2000, boundary + 10000);
    }
}
BENCHMARK(BM_LoopRepliesAtARollOver)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_LoopRepliesWhileADiskStalls(benchmark::State& state)
{
    for (auto _ : state) {
        Run run(60);
        if (!started(run, state))
            break;
        run.until(run.now() + 5000);
        run.freeze();
        const qint64 frozen = run.now();
        run.until(frozen + 75000);
        run.thaw();
        const qint64 thawed = run.now();
        run.until(thawed + 20000);
        report(state, "stall", run.probe(), frozen, thawed);
        report(state, "thaw", run.probe(), thawed, run.now());
    }
}
BENCHMARK(BM_LoopRepliesWhileADiskStalls)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_LoopRepliesAtARecovery(benchmark::State& state)
{
    for (auto _ : state) {
        Run run(1);
        if (!started(run, state))
            break;
        run.until(run.now() + 20000);
        run.kill();
        const qint64 from = run.now();
        if (!started(run, state, 2))
            break;
        run.until(run.now() + 10000);
        report(state, "recovery", run.probe(), from, run.now());
    }
}
BENCHMARK(BM_LoopRepliesAtARecovery)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The long runs' hours (a fraction allowed, e.g. 2.5); 0 (not run) unless asked for.
double hoursAsked()
{
    bool ok = false;
    const double hours = qEnvironmentVariable("ARVO_BENCH_HOURS").toDouble(&ok);
    return ok && hours > 0 ? hours : 0;
}

void BM_LoopRepliesPerSimulatedHour(benchmark::State& state)
{
    const double hours = hoursAsked();
    for (auto _ : state) {
        if (hours == 0) {
            state.SkipWithError("a long run: set ARVO_BENCH_HOURS");
            break;
        }
        Run run(120, true, 8000, 1);
        run.startSimulated(qint64(hours * 3600));
        // "hour N ..." after every simulated hour (hour 0 once the clock is set to go): hour N
        // from starts[N - 1] to starts[N].
        std::vector<qint64> starts;
        QByteArray line;
        while (run.nextLine(line)) {
            if (!line.startsWith("hour "))
                continue;
            const qint64 at = run.now();
            if (!starts.empty()) {
                fprintf(stderr, "simulated hour %zu: longest %lld ms, %d replies\n", starts.size(),
                        static_cast<long long>(run.probe().longestWait(starts.back(), at)),
                        run.probe().repliesBetween(starts.back(), at));
                run.deleteOldHours();
            }
            starts.push_back(at);
        }
        if (starts.size() < 3) {
            state.SkipWithError("the run did not get through two hours");
            break;
        }
        report(state, "first_hour", run.probe(), starts[0], starts[1]);
        report(state, "last_hour", run.probe(), starts[starts.size() - 2], starts.back());
        state.counters["hours"] = double(starts.size() - 1);
    }
}
BENCHMARK(BM_LoopRepliesPerSimulatedHour)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_LoopRepliesPerRealHour(benchmark::State& state)
{
    const double hours = hoursAsked();
    constexpr qint64 kSpan = 10 * 60 * 1000;
    for (auto _ : state) {
        if (hours == 0) {
            state.SkipWithError("a long run: set ARVO_BENCH_HOURS");
            break;
        }
        Run run(120, true);
        if (!started(run, state))
            break;
        const qint64 begin = run.now();
        for (qint64 from = begin; from < begin + qint64(hours * 3600000); from += kSpan) {
            run.until(from + kSpan);
            fprintf(stderr, "minutes %lld-%lld: longest %lld ms, %d replies\n", static_cast<long long>((from - begin) / 60000),
                    static_cast<long long>((from + kSpan - begin) / 60000),
                    static_cast<long long>(run.probe().longestWait(from, from + kSpan)), run.probe().repliesBetween(from, from + kSpan));
            run.deleteOldHours();
        }
        report(state, "first_hour", run.probe(), begin, begin + 3600000);
        report(state, "last_hour", run.probe(), run.now() - 3600000, run.now());
    }
}
BENCHMARK(BM_LoopRepliesPerRealHour)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    testsupport::enterSandbox();
    // The program's input, declared here too: a log's stream is stored with a card this process sees.
    qputenv("ARVO_VIRTUAL_DEVICES", "in:tone:440;out:sink");
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    QCoreApplication app(argc, argv);
    CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
