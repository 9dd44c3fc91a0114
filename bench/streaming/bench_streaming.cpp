// Record control cost: CPU seconds per hour of 44.1 kHz stereo captured through 1, 4 and 8
// controls on virtual devices (simulated clock), and the hand-over latency in real time.
#include "Common/Components/Streaming/gwaverecord.h"
#include "platform/clock/clock.h"
#include "platform/wave/wavedevices.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void drain()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// One simulated hour through N record controls on ramp devices; the host copies each chunk
// once, as the capture program does.
void BM_RecordHourCpu(benchmark::State& state)
{
    const int devices = int(state.range(0));
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    QStringList decl;
    for (int i = 0; i < devices; ++i)
        decl << QStringLiteral("in:ramp");
    platform::WaveDevices::setDeclarations(decl.join(QLatin1Char(';')));
    double cpuPerHour = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        platform::Clock::setSimulated(QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc()));
        std::vector<std::unique_ptr<GWaveRecord>> controls;
        std::vector<char> copy(163840);
        bytes = 0;
        for (int i = 0; i < devices; ++i) {
            auto r = std::make_unique<GWaveRecord>();
            r->setWaveDeviceNumber(i + 1);
            QObject::connect(r.get(), &GWaveRecord::BufferReceived, [&](void* p, qint32 size) {
                std::memcpy(copy.data(), p, size_t(std::min<qint32>(size, qint32(copy.size()))));
                bytes += size;
            });
            r->StartGlidewave();
            controls.push_back(std::move(r));
        }
        const double start = cpuSeconds();
        for (int s = 0; s < 3600; ++s) {
            platform::Clock::advance(1000);
            drain();
        }
        cpuPerHour = (cpuSeconds() - start) / devices;
        for (auto& r : controls)
            r->StopGlidewave();
        platform::Clock::setSystem();
    }
    state.counters["cpu_s_per_device_hour"] = cpuPerHour;
    state.counters["MB_handed_over"] = double(bytes) / 1e6;
}
BENCHMARK(BM_RecordHourCpu)->Arg(1)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond);

// Real time: from the moment the last frame of a chunk is due (the ramp tells which frame it is)
// to the host's handler. The chunk itself spans N blocks of audio on top of this.
void BM_HandOverLatency(benchmark::State& state)
{
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp"));
    std::vector<double> latencies;
    for (auto _ : state) {
        GWaveRecord r;
        r.setWaveDeviceNumber(1);
        r.setNumberWaveBuffers(2);
        r.setWaveBufferLength(8820);   // 50 ms blocks, 100 ms chunks
        QElapsedTimer clock;
        qint64 framesSeen = 0;
        QObject::connect(&r, &GWaveRecord::BufferReceived, [&](void*, qint32 size) {
            framesSeen += size / 4;
            const double dueMs = double(framesSeen) * 1000.0 / 44100.0;
            latencies.push_back(double(clock.nsecsElapsed()) / 1e6 - dueMs);
        });
        // The device starts counting just before GlidewaveStarted.
        QObject::connect(&r, &GWaveRecord::GlidewaveStarted, [&] { clock.start(); });
        QElapsedTimer startCost;
        startCost.start();
        r.StartGlidewave();
        state.counters["start_ms"] = double(startCost.nsecsElapsed()) / 1e6;
        while (clock.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        r.StopGlidewave();
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["median_ms"] = latencies[latencies.size() / 2];
        // The hand-over waits for block N + 1 by design: one block (50 ms here) of the figure.
        state.counters["beyond_one_block_ms"] = latencies[latencies.size() / 2] - 50.0;
        state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        state.counters["chunks"] = double(latencies.size());
    }
}
BENCHMARK(BM_HandOverLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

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
