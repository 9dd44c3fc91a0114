// The audio engine's share of recording: one chunk distributed to 16 logs of one device (time and
// allocations per chunk, with idle and with recording logs), and a 10 s stall of the event loop
// while two logs record a ramp: every block must still arrive, in order.
#include "Common/Components/Streaming/gwaverecord.h"
#include "capture/shell/audio/tests/shellhost.h"
#include "platform/clock/clock.h"
#include "platform/wave/wavedevices.h"
#include "testsupport/testsandbox.h"
#include "shared/general/programthreads.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

// Allocation counter: every operator new of the process while counting is on.
namespace {
std::atomic<bool> g_counting{false};
std::atomic<qint64> g_allocations{0};
}  // namespace

void* operator new(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using shelltest::ShellHost;

AudioEngine::Settings defaults(const QStringList& names)
{
    AudioEngine::Settings s;   // 44100 Hz stereo, a quarter second a block, eight blocks
    s.WaveInNames = names;
    return s;
}

// One chunk of the largest size a device hands over (two seconds) to 16 logs of that device.
// range(0) 0: the logs are idle (the engine's copies and calls alone); 1: the logs record WAV.
void BM_DistributeTo16Logs(benchmark::State& state)
{
    const bool recording = state.range(0) == 1;
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp"));
    platform::Clock::setSimulated(QDateTime(QDate(2025, 4, 1), QTime(10, 0, 0), QTimeZone::utc()));
    const QString folder = testsupport::makeTempFolder(QStringLiteral("dist"));
    qint64 allocations = 0;
    qint64 chunks = 0;
    {
        ShellHost host;
        host.collect = false;
        host.engine.InitialiseWaveFormats(defaults({QStringLiteral("Card")}));
        for (int n = 1; n <= 16; ++n) {
            CLogRecorder& r = host.addLog(1, folder + QStringLiteral("/log%1").arg(n), QStringLiteral("Log %1").arg(n));
            if (recording && !r.StartLogging())
                state.SkipWithError("a log did not start");
        }
        // The devices stay idle: the chunks come from here, a quarter second of audio apart.
        if (GWaveRecord* c = host.engine.RecordControl(1))
            c->StopGlidewave();
        const qint32 bytes = host.engine.AudioEngineBufferLength(1);
        QByteArray chunk(bytes, '\0');
        for (qint32 i = 0; i < bytes / 2; ++i)
            reinterpret_cast<qint16*>(chunk.data())[i] = qint16(i);
        for (auto _ : state) {
            g_allocations = 0;
            g_counting = true;
            host.engine.BufferReceived(1, chunk.constData(), bytes);
            g_counting = false;
            allocations += g_allocations;
            ++chunks;
            if (recording) {
                state.PauseTiming();
                platform::Clock::advance(2000);   // the two seconds the chunk holds
                state.ResumeTiming();
            }
        }
        for (auto& log : host.logs)
            log.recorder->StopLogging();
        qint64 copies = 0;
        for (auto& log : host.logs)
            copies += log.recorder->Stream()->SoundCardDevNum() == 1 ? 1 : 0;
        state.counters["logs_on_device"] = double(copies);
        state.counters["chunks_taken"] = double(host.logs[0].chunks) / double(std::max<qint64>(1, chunks));
        state.counters["allocs_per_chunk"] = double(allocations) / double(std::max<qint64>(1, chunks));
        state.counters["chunk_bytes"] = bytes;
    }
    QDir(folder).removeRecursively();
    platform::Clock::setSystem();
    platform::WaveDevices::useDefaultDeclarations();
}
BENCHMARK(BM_DistributeTo16Logs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(200);

void runLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Two logs record a ramp from a device paced by the real clock; the event loop stalls for 10 s
// in the middle. Counters: blocks the record control reported lost, samples out of order, and
// the seconds each log received against the seconds that passed.
void BM_EventLoopStall10s(benchmark::State& state)
{
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    platform::Clock::setSystem();
    platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp"));
    const QString folder = testsupport::makeTempFolder(QStringLiteral("stall"));
    for (auto _ : state) {
        ShellHost host;
        host.engine.InitialiseWaveFormats(defaults({QStringLiteral("Ramp")}));
        int lost = 0;
        QObject::connect(host.engine.RecordControl(1), &GWaveRecord::PlayerError, [&lost](qint32) { ++lost; });
        for (int n = 1; n <= 2; ++n)
            if (!host.addLog(1, folder + QStringLiteral("/log%1").arg(n), QStringLiteral("Log %1").arg(n)).StartLogging())
                state.SkipWithError("a log did not start");
        QElapsedTimer elapsed;
        elapsed.start();
        runLoopFor(2000);
        QThread::sleep(10);   // the stall: nothing of the event loop runs
        runLoopFor(4000);
        for (auto& log : host.logs)
            log.recorder->StopLogging();
        const double seconds = double(elapsed.elapsed()) / 1000.0;
        qint64 breaks = 0;
        for (auto& log : host.logs) {
            qint64 at = -1;
            if (!shelltest::isRamp(log.received, &at))
                ++breaks;
        }
        state.counters["lost_blocks"] = lost;
        state.counters["logs_with_a_gap"] = double(breaks);
        state.counters["received_s"] = double(host.logs[0].received.size()) / (44100.0 * 4.0);
        state.counters["elapsed_s"] = seconds;
        state.counters["errors"] = double(host.errors.size());
    }
    QDir(folder).removeRecursively();
    platform::WaveDevices::useDefaultDeclarations();
}
BENCHMARK(BM_EventLoopStall10s)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    testsupport::enterSandbox();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ProgramThreads::EndUnlessDrained(0);
    return 0;
}
