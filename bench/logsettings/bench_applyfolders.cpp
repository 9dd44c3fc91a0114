// The Apply's long file work: the retroactive rewrite of a year of hour files (8760), with the longest
// time the event loop waited for its turn, and a log folder copied with verification.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "capture/logsettings/core/foldertransfer.h"
#include "capture/logsettings/core/retroactiveperiods.h"
#include "shared/logmodel/clog.h"
#include "testsupport/testsandbox.h"

namespace {

// Builds throwaway folder trees and times two long file jobs on them, with the setup outside the
// timed loops. One benchmark makes its year of hour files once and runs the rewrite over that same
// tree in every iteration, while the other copies one source folder to a new target each time. The
// rewrite's callback pumps the event loop, so main creates the application object before any
// benchmark runs.
QString makeYear()
{
    const QString root = testsupport::makeTempFolder(QStringLiteral("year"));
    QDate day(2025, 1, 1);
    for (int d = 0; d < 365; ++d, day = day.addDays(1)) {
        for (int h = 0; h < 24; ++h) {
            // The hour is padded to four digits: h = 7 gives folder "0700" and file "070000.INF".
            const QString hour = QStringLiteral("%1").arg(h * 100, 4, 10, QLatin1Char('0'));
            const QString folder = root + QLatin1Char('/') + day.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('/') + hour;
            QDir().mkpath(folder);
            QFile f(folder + QLatin1Char('/') + hour + QStringLiteral("00.INF"));
            f.open(QIODevice::WriteOnly);
            f.write("[General]\r\nVersion=4.0\r\n[ActionDates]\r\nStandardAudioAt=2026-01-01 10:00\r\n"
                    "ArchiveAudioAt=2026-01-02 10:00\r\nDeleteAudioAt=2026-02-01 10:00\r\n[Segments]\r\nNumSegs=60\r\n");
        }
    }
    return root;
}

}  // namespace

static void BM_RetroactiveYear(benchmark::State& state)
{
    const QString root = makeYear();
    CLog log;
    log.setStandardHours(24);
    log.setArchiveHours(72);
    log.setDeleteHours(744);
    qint64 longestGapMs = 0;
    int rewritten = 0;
    for (auto _ : state) {
        QElapsedTimer gap;
        gap.start();
        // The gap is read before the events are processed and restarted after them, so it holds
        // only the time spent in Apply between two callbacks, and not the handlers' own. The
        // maximum is kept across all iterations.
        const auto r = RetroactivePeriods::Apply(root, log, [&] {
            longestGapMs = std::max(longestGapMs, gap.elapsed());
            QCoreApplication::processEvents();
            gap.restart();
        });
        rewritten = r.rewritten;
    }
    state.counters["files"] = rewritten;
    state.counters["longest_gap_ms"] = double(longestGapMs);
}
BENCHMARK(BM_RetroactiveYear)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

static void BM_CopyLogFolder(benchmark::State& state)
{
    const QString root = testsupport::makeTempFolder(QStringLiteral("copy"));
    const QString from = root + QStringLiteral("/Old");
    const QByteArray audio(4 << 20, 'x');
    for (int h = 0; h < 24; ++h) {
        const QString folder = from + QStringLiteral("/20250101/%1").arg(h * 100, 4, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        for (int s = 0; s < 4; ++s) {
            QFile f(folder + QStringLiteral("/%1a.wav").arg(s));
            f.open(QIODevice::WriteOnly);
            f.write(audio);
        }
    }
    FolderTransfer::Options options;
    options.forceCopy = true;
    int n = 0;
    for (auto _ : state) {
        // A new target name for each iteration, so no copy meets files left by an earlier one.
        const QString to = root + QStringLiteral("/New%1").arg(++n);
        const auto r = FolderTransfer::Run(from, to, FolderTransfer::Mode::Copy, options);
        // SkipWithError does not leave the loop body: the removal below still runs, and the loop
        // ends at its next check.
        if (!r.ok)
            state.SkipWithError(r.error.toStdString().c_str());
        state.PauseTiming();
        QDir(to).removeRecursively();
        state.ResumeTiming();
    }
    // 96 is 24 hour folders times 4 files, and must follow those loops if they change. At 4 MiB a
    // file, one iteration counts 402,653,184 bytes.
    state.SetBytesProcessed(state.iterations() * qint64(96) * audio.size());
}
BENCHMARK(BM_CopyLogFolder)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv)
{
    testsupport::enterSandbox();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
