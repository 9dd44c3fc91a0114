// Costs of the log settings file: the rewrite after every segment and loading a log of 26 outputs.
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"

#include "shared/audiofiles/avaudio.h"
#include "shared/logtypes/chardwareline.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// A log of `outputs` outputs, each recording WAV in every period, saved whole into a new folder.
QString savedLog(CLog& log, int outputs)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("bench"));
    log.LoadDefaults(-1);
    log.setOutputFormatCount(outputs);
    for (int i = 1; i < outputs; ++i) {
        for (int p = 0; p < 3; ++p)
            log.AudioFormat(i)->setPeriod(p, log.AudioFormat(0)->Period(p)->Copy());
    }
    for (int k = 0; k < 16; ++k)
        log.HardwareLines(k)->setIsLogged(true);
    log.setSerialCount(4);
    log.LastLog.setDaySerial(38367);
    log.FirstLog = log.LastLog;
    log.SaveLog(folder, -1);
    return folder;
}

// What the recorder does after each segment: the recorded range moves and is written.
void BM_SaveAfterSegment(benchmark::State& state)
{
    CLog log;
    const QString folder = savedLog(log, int(state.range(0)));
    for (auto _ : state) {
        log.LastLog = log.LastLog.AddSegments(1, log.LogSegmentLength());
        if (!log.SaveLog(folder, 0x200))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveAfterSegment)->Arg(1)->Arg(26)->Unit(benchmark::kMicrosecond);

void BM_LoadLog(benchmark::State& state)
{
    CLog source;
    const QString folder = savedLog(source, int(state.range(0)));
    for (auto _ : state) {
        CLog log;
        benchmark::DoNotOptimize(log.LoadLog(folder, -1));
        if (log.OutputFormatCount() != state.range(0))
            state.SkipWithError("outputs missing");
    }
}
BENCHMARK(BM_LoadLog)->Arg(1)->Arg(26)->Unit(benchmark::kMicrosecond);

// The settings dialog's Apply: every section of a log of 26 outputs.
void BM_SaveAll(benchmark::State& state)
{
    CLog log;
    const QString folder = savedLog(log, int(state.range(0)));
    int n = 0;
    for (auto _ : state) {
        log.setSDThreshold(++n % 100);
        log.SaveLog(folder, -1);
    }
}
BENCHMARK(BM_SaveAll)->Arg(26)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    testsupport::enterSandbox();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
