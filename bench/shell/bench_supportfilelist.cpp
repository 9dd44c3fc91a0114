// Listing a support span: 30 days of a log with 60 segments an hour (43,200 segment patterns).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include "capture/shell/periphery/core/supportfilelist.h"
#include "platform/clock/clock.h"
#include "testsupport/testsandbox.h"

// Times Server::GetLogSupportFiles over a 30-day span, on a temporary log folder that holds only a
// small settings file. The folder, the time zone and the span are set up before the loop, so the
// timed part is the call and the count of NUL characters in its result. That count, taken from the
// last pass, is reported as a counter, and main enters the sandbox before anything else runs.
static void BM_GetLogSupportFiles30Days(benchmark::State& state)
{
    platform::Clock::setTimeZone(QTimeZone::utc());
    const QString log = testsupport::makeTempFolder(QStringLiteral("benchlog"));
    QFile ini(QDir(log).filePath(QStringLiteral("Arvo.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[LogSettings]\r\nSegmentsPerHour=60\r\n");
    ini.close();
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime end = start.addDays(30);
    qsizetype patterns = 0;
    for (auto _ : state) {
        const QString list = Server::GetLogSupportFiles(log, start, end, true, nullptr);
        patterns = list.count(QChar(0));
        benchmark::DoNotOptimize(list);
    }
    state.counters["patterns"] = double(patterns);
}
BENCHMARK(BM_GetLogSupportFiles30Days)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    testsupport::enterSandbox();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
