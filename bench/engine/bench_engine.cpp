// What the recorder costs on top of the encoders it drives, per hour of audio, for one and eight logs;
// the time of one BufferReceived (p99); allocations per buffer; resident memory over a simulated day;
// a start late in a one-hour segment; and the length check of a one-hour MP3.
#include "capture/engine/audiofilelength.h"
#include "capture/engine/clogrecorder.h"
#include "capture/engine/recordengine.h"
#include "capture/engine/recorderwiring.h"
#include "shared/logmodel/cstream.h"
#include "platform/clock/clock.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/datetimeutilities.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/caudionct.h"
#include "capture/engine/conversionqueue.h"
#include "shared/audiofiles/multimediaapi.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "testsupport/testsandbox.h"
#include "shared/general/programthreads.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include <sys/resource.h>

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

constexpr qint64 kBufferMs = 500;

enum Pair { kPcmIma, kWavMp3 };

std::shared_ptr<IAudioFormat> format(int type, int rate, int channels, int tagOrKbps)
{
    auto f = ChooseAudioClass(type);
    CommonFormat c = f->CommonFormat();
    c.setSampleRate(rate);
    c.setChannels(qint16(channels));
    if (type == aftWAV) {
        c.setFormatTag(qint16(tagOrKbps));
        c.setBitsPerSample(tagOrKbps == 1 ? 16 : 4);
    } else {
        c.setBitRate(tagOrKbps);
    }
    f->setCommonFormat(c);
    if (auto nct = std::dynamic_pointer_cast<CAudioNCT>(f))
        nct->setWriteIndirect(false);
    return f;
}

std::vector<std::shared_ptr<IAudioFormat>> outputs(Pair pair, int rate, int channels)
{
    if (pair == kPcmIma)
        return {format(aftWAV, rate, channels, 1), format(aftWAV, rate, channels, 17)};
    return {format(aftWAV, rate, channels, 1), format(aftMP3, rate, channels, 128)};
}

const QByteArray& programme(int rate, int channels)
{
    static QByteArray bytes;
    const qsizetype wanted = qsizetype(rate) * channels * 2 * kBufferMs / 1000;
    if (bytes.size() != wanted) {
        bytes = QByteArray(wanted, '\0');
        auto* s = reinterpret_cast<qint16*>(bytes.data());
        quint32 seed = 7;
        for (qsizetype i = 0; i < wanted / 2; ++i) {
            seed = seed * 1664525u + 1013904223u;
            s[i] = qint16(6000 * std::sin(double(i) * 0.031) + int(seed >> 20) - 2048);
        }
    }
    return bytes;
}

// The record side a benchmark's recorders are wired to: one record control of a fixed format whose
// 0.5 s chunks the benchmark hands over itself.
class BenchEngine : public IRecordEngine {
public:
    BenchEngine(int rate, int channels) : m_rate(rate), m_channels(channels) {}
    qint32 AudioEngineBufferLength(qint32) override { return m_rate * m_channels * 2 * int(kBufferMs) / 1000; }
    qint32 AudioEngineSampleRate(qint32) override { return m_rate; }
    qint16 AudioEngineChannels(qint32) override { return qint16(m_channels); }
    void AudioEngineRegisterLog(qint16, qint16) override {}
    void AudioEngineUnRegisterLog(qint16) override {}
    WaveFormatRecord RecordFormat() const override { return WaveFormatRecord::pcm(quint32(m_rate), quint16(m_channels), 16); }

private:
    int m_rate;
    int m_channels;
};

// A set of logs on one simulated clock, fed 0.5 s buffers directly (the record control's part is
// measured by the streaming benchmarks).
struct Logs {
    int rate;
    int channels;
    BenchEngine engine;   // outlives the recorders wired to it
    std::vector<std::unique_ptr<CLogRecorder>> recorders;
    QByteArray scratch;

    Logs(int count, Pair pair, int rateIn, int channelsIn, const QString& folder)
        : rate(rateIn), channels(channelsIn), engine(rateIn, channelsIn)
    {
        for (int n = 0; n < count; ++n) {
            auto r = std::make_unique<CLogRecorder>();
            CLog& log = *r->Log();
            const auto formats = outputs(pair, rate, channels);
            log.setOutputFormatCount(qint32(formats.size()));
            for (size_t i = 0; i < formats.size(); ++i)
                log.AudioFormat(int(i))->setPeriod(0, formats[i]);
            log.setlogNum(qint16(n + 1));
            r->Stream()->setSampleRate(rate);
            r->Stream()->setChannels(qint16(channels));
            r->Stream()->setChannelMode(2);
            r->Stream()->setSoundCardDevNum(1);
            r->Stream()->setLogPath(folder + QStringLiteral("/log%1").arg(n + 1));
            RecorderWiring::ConnectRecordEngine(*r, r.get(), [this]() -> IRecordEngine* { return &engine; });
            r->StartLogging();
            recorders.push_back(std::move(r));
        }
    }
    ~Logs()
    {
        for (auto& r : recorders)
            r->StopLogging();
    }
    // One buffer's time: the clock moves on, then every log gets its own copy.
    template <typename Each>
    void step(Each each)
    {
        platform::Clock::advance(kBufferMs);
        const QByteArray& audio = programme(rate, channels);
        for (auto& r : recorders) {
            std::memcpy(scratch.data(), audio.constData(), size_t(audio.size()));
            each(*r, scratch.data(), qint32(audio.size()));
        }
    }
};

void startClock()
{
    platform::Clock::setTimeZone(QTimeZone::utc());
    platform::Clock::setSimulated(QDateTime(QDate(2025, 5, 6), QTime(10, 0, 0), QTimeZone::utc()));
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    platform::WaveDevices::setDeclarations(QStringLiteral("in:silence"));
}

void removeAudio(const QString& folder)
{
    QDirIterator it(folder, {QStringLiteral("*.wav"), QStringLiteral("*.mp3")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::remove(it.next());
}

// CPU per hour of audio through the recorder: args (logs, pair). Ten minutes of audio per iteration.
void BM_RecorderPerAudioHour(benchmark::State& state)
{
    startClock();
    const int logs = int(state.range(0));
    const Pair pair = Pair(state.range(1));
    const QString folder = testsupport::makeTempFolder(QStringLiteral("bench"));
    Logs set(logs, pair, 44100, 2, folder);
    set.scratch = QByteArray(programme(44100, 2).size(), '\0');
    const int steps = int(600 * 1000 / kBufferMs);
    for (auto _ : state) {
        for (int i = 0; i < steps; ++i)
            set.step([](CLogRecorder& r, void* p, qint32 n) { r.BufferReceived(p, n); });
        state.PauseTiming();
        removeAudio(folder);
        state.ResumeTiming();
    }
    state.counters["cpu_s_per_audio_hour_per_log"] = benchmark::Counter(
        double(state.iterations()) * 600.0 * logs / 3600.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    platform::Clock::setSystem();
}
BENCHMARK(BM_RecorderPerAudioHour)
    ->Args({1, kPcmIma})->Args({8, kPcmIma})->Args({1, kWavMp3})->Args({8, kWavMp3})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(1);

// The same encoding done by the audio classes alone, one file a minute: the floor for the above.
void BM_AudioClassesPerAudioHour(benchmark::State& state)
{
    const Pair pair = Pair(state.range(0));
    const QString folder = testsupport::makeTempFolder(QStringLiteral("bench"));
    const QByteArray& audio = programme(44100, 2);
    QByteArray scratch = audio;
    qint64 allocations = 0;
    qint64 buffers = 0;
    bool ok = true;   // every open, write and close succeeded
    for (auto _ : state) {
        for (int minute = 0; minute < 10; ++minute) {
            std::vector<std::shared_ptr<IAudioFile>> files;
            int n = 0;
            for (const auto& f : outputs(pair, 44100, 2)) {
                auto file = std::dynamic_pointer_cast<IAudioFile>(f);
                file->setMemFormat(WaveFormatRecord::pcm(44100, 2, 16));
                file->setBufLenSecs(kBufferMs / 1000.0);
                ok = file->OpenAudioFile(folder + QStringLiteral("/%1%2.%3").arg(minute).arg(n++).arg(GetFormatExtension(f->FormatType())),
                                         fmWrite) == 0 && ok;
                files.push_back(file);
            }
            for (int i = 0; i < int(60 * 1000 / kBufferMs); ++i) {
                std::memcpy(scratch.data(), audio.constData(), size_t(audio.size()));
                g_allocations = 0;
                g_counting = true;
                for (auto& file : files)
                    ok = file->WriteAudioData(scratch.constData(), qint32(scratch.size())) >= 0 && ok;
                g_counting = false;
                allocations += g_allocations;
                ++buffers;
            }
            for (auto& file : files)
                ok = file->CloseAudioFile() == 0 && ok;
        }
        state.PauseTiming();
        removeAudio(folder);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("an audio class failed");
            break;
        }
    }
    state.counters["cpu_s_per_audio_hour_per_log"] = benchmark::Counter(
        double(state.iterations()) * 600.0 / 3600.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // What the audio classes themselves allocate per buffer (a BufferReceived allocates this plus
    // the recorder's own share).
    state.counters["allocs_per_buffer"] = double(allocations) / double(std::max<qint64>(1, buffers));
}
BENCHMARK(BM_AudioClassesPerAudioHour)->Arg(kPcmIma)->Arg(kWavMp3)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->MeasureProcessCPUTime()->Iterations(1);

// One BufferReceived, 44.1 kHz stereo WAV + MP3: percentiles over ten minutes of buffers, and the
// allocations made inside BufferReceived per buffer.
void BM_BufferReceived(benchmark::State& state)
{
    startClock();
    const QString folder = testsupport::makeTempFolder(QStringLiteral("bench"));
    auto set = std::make_unique<Logs>(1, Pair(state.range(0)), 44100, 2, folder);
    set->scratch = QByteArray(programme(44100, 2).size(), '\0');
    std::vector<qint64> ns;
    qint64 allocations = 0;
    qint64 buffers = 0;
    qint64 buffersAllocating = 0;   // a segment's open and close allocate; the writes between must not
    for (auto _ : state) {
        for (int i = 0; i < 1200; ++i) {
            set->step([&](CLogRecorder& r, void* p, qint32 n) {
                QElapsedTimer t;
                g_allocations = 0;
                g_counting = true;
                t.start();
                r.BufferReceived(p, n);
                const qint64 took = t.nsecsElapsed();
                g_counting = false;
                allocations += g_allocations;
                if (g_allocations > 0)
                    ++buffersAllocating;

                ++buffers;
                ns.push_back(took);
            });
        }
    }
    std::sort(ns.begin(), ns.end());
    state.counters["p50_us"] = double(ns[ns.size() / 2]) / 1000.0;
    state.counters["p99_us"] = double(ns[ns.size() * 99 / 100]) / 1000.0;
    state.counters["max_us"] = double(ns.back()) / 1000.0;
    state.counters["allocs_per_buffer"] = double(allocations) / double(std::max<qint64>(1, buffers));
    state.counters["buffers_allocating"] = double(buffersAllocating);
    state.counters["buffers"] = double(buffers);
    set.reset();   // stopped on the simulated clock, in the hour it recorded
    platform::Clock::setSystem();
}
BENCHMARK(BM_BufferReceived)->Arg(kPcmIma)->Arg(kWavMp3)->Unit(benchmark::kMillisecond)->Iterations(1);

// Resident memory over a simulated day of one log (8 kHz mono, PCM + IMA), files removed as they close.
void BM_MemoryOverADay(benchmark::State& state)
{
    startClock();
    const QString folder = testsupport::makeTempFolder(QStringLiteral("bench"));
    auto rssKb = [] {
        QFile f(QStringLiteral("/proc/self/status"));
        f.open(QIODevice::ReadOnly);
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        return 0LL;
    };
    qint64 afterHour = 0;
    qint64 end = 0;
    for (auto _ : state) {
        Logs set(1, kPcmIma, 8000, 1, folder);
        set.scratch = QByteArray(programme(8000, 1).size(), '\0');
        for (int hour = 0; hour < 24; ++hour) {
            for (int i = 0; i < int(3600 * 1000 / kBufferMs); ++i)
                set.step([](CLogRecorder& r, void* p, qint32 n) { r.BufferReceived(p, n); });
            removeAudio(folder);
            if (hour == 0)
                afterHour = rssKb();
        }
        end = rssKb();
    }
    state.counters["rss_after_1h_kB"] = double(afterHour);
    state.counters["rss_after_24h_kB"] = double(end);
    platform::Clock::setSystem();
}
BENCHMARK(BM_MemoryOverADay)->Unit(benchmark::kMillisecond)->Iterations(1);

// A start late in a long segment (one segment an hour, started at 10:59 on 44.1 kHz stereo): the first
// buffer writes 59 minutes of silence ahead of itself; with an earlier recording of the segment
// (58 minutes) the start copies it in as the head first. Arguments: pair, earlier recording there.
// Real time of StartLogging and of the first BufferReceived.
// 58 minutes of segment 1000 in each format into folder, "100000<letter>.<ext>"; directWrites: an
// output written through a temporary WAV writes its converted file at once instead. False when a
// file could not be written whole.
bool writeEarlierMinutes(const QString& folder, const std::vector<std::shared_ptr<IAudioFormat>>& formats,
                         bool directWrites)
{
    const QByteArray& audio = programme(44100, 2);
    bool ok = true;
    for (size_t n = 0; n < formats.size(); ++n) {
        auto file = std::dynamic_pointer_cast<IAudioFile>(formats[n]->Copy());
        if (auto nct = std::dynamic_pointer_cast<CAudioNCT>(file); nct && directWrites)
            nct->setWriteIndirect(false);   // the earlier recording is the converted file
        file->setMemFormat(WaveFormatRecord::pcm(44100, 2, 16));
        file->setBufLenSecs(kBufferMs / 1000.0);
        ok = file->OpenAudioFile(folder + QStringLiteral("/100000%1.%2")
                                              .arg(QChar(QLatin1Char('a').unicode() + int(n)))
                                              .arg(GetFormatExtension(formats[n]->FormatType())),
                                 fmWrite) == 0 && ok;
        for (int i = 0; i < int(58 * 60 * 1000 / kBufferMs); ++i)
            ok = file->WriteAudioData(audio.constData(), qint32(audio.size())) >= 0 && ok;
        ok = file->CloseAudioFile() == 0 && ok;
    }
    return ok;
}

void BM_StartLateInAnHourSegment(benchmark::State& state)
{
    const Pair pair = Pair(state.range(0));
    const bool earlier = state.range(1) != 0;
    qint64 startNs = 0;
    qint64 firstBufferNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        startClock();
        platform::Clock::setSimulated(QDateTime(QDate(2025, 5, 6), QTime(10, 59, 0), QTimeZone::utc()));
        const QString folder = testsupport::makeTempFolder(QStringLiteral("bench"));
        const auto formats = outputs(pair, 44100, 2);
        if (earlier) {
            QDir().mkpath(folder + QStringLiteral("/20250506/1000"));
            if (!writeEarlierMinutes(folder + QStringLiteral("/20250506/1000"), formats, false)) {
                state.SkipWithError("the earlier recordings could not be written");
                break;
            }
        }
        BenchEngine engine(44100, 2);
        CLogRecorder r;
        CLog& log = *r.Log();
        log.setNumLogSegmentsPerHour(1);
        log.setOutputFormatCount(qint32(formats.size()));
        for (size_t i = 0; i < formats.size(); ++i)
            log.AudioFormat(int(i))->setPeriod(0, formats[i]);
        log.setlogNum(1);
        r.Stream()->setSampleRate(44100);
        r.Stream()->setChannels(2);
        r.Stream()->setChannelMode(2);
        r.Stream()->setSoundCardDevNum(1);
        r.Stream()->setLogPath(folder);
        RecorderWiring::ConnectRecordEngine(r, &r, [&engine]() -> IRecordEngine* { return &engine; });
        QByteArray scratch = programme(44100, 2);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        r.StartLogging();
        startNs += t.nsecsElapsed();
        state.PauseTiming();
        platform::Clock::advance(kBufferMs);
        state.ResumeTiming();
        t.restart();
        r.BufferReceived(scratch.data(), qint32(scratch.size()));
        firstBufferNs += t.nsecsElapsed();
        state.PauseTiming();
        r.StopLogging();
        r.ReleaseFiles();
        QDir(folder).removeRecursively();
        platform::Clock::setSystem();
        state.ResumeTiming();
    }
    state.counters["start_ms"] = double(startNs) / 1e6 / double(state.iterations());
    state.counters["first_buffer_ms"] = double(firstBufferNs) / 1e6 / double(state.iterations());
}
BENCHMARK(BM_StartLateInAnHourSegment)
    ->Args({kPcmIma, 0})->Args({kPcmIma, 1})->Args({kWavMp3, 0})->Args({kWavMp3, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Every output format written in process, and MP3 through a temporary WAV (the last one).
std::vector<std::shared_ptr<IAudioFormat>> everyFormat(int rate, int channels)
{
    auto indirect = format(aftMP3, rate, channels, 128);
    std::dynamic_pointer_cast<CAudioNCT>(indirect)->setWriteIndirect(true);
    return {format(aftWAV, rate, channels, 1), format(aftWAV, rate, channels, 17), format(aftMP3, rate, channels, 128),
            format(aftMP2, rate, channels, 192), format(aftOGG, rate, channels, 128), indirect};
}

// 58 minutes of segment 1000 in each format, recorded once per run: "100000<letter>.<ext>".
const QString& earlierRecordings(const std::vector<std::shared_ptr<IAudioFormat>>& formats)
{
    static QString folder;
    if (!folder.isEmpty())
        return folder;
    folder = testsupport::makeTempFolder(QStringLiteral("earlier"));
    if (!writeEarlierMinutes(folder, formats, true))
        qFatal("The earlier recordings could not be written in %s", qPrintable(folder));
    return folder;
}

// Four logs of one-hour segments in every format, started at 10:59 one after another as the
// program starts them, with 58 minutes of the segment recorded earlier (arg 1) or none (arg 0).
// Everything runs on this thread, as on the program's event loop: the longest call is the longest
// time the loop could not turn.
void BM_StartLateFourLogs(benchmark::State& state)
{
    const bool earlier = state.range(0) != 0;
    const auto formats = everyFormat(44100, 2);
    const QString source = earlier ? earlierRecordings(formats) : QString();
    double longestMs = 0;
    double startsMs = 0;
    double firstBuffersMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        startClock();
        platform::Clock::setSimulated(QDateTime(QDate(2025, 5, 6), QTime(10, 59, 0), QTimeZone::utc()));
        ConversionQueue conversions;   // the program's one queue, handed to every recorder
        std::vector<std::unique_ptr<CLogRecorder>> logs;
        QStringList folders;
        for (int l = 1; l <= 4; ++l) {
            const QString folder = testsupport::makeTempFolder(QStringLiteral("log%1").arg(l));
            folders << folder;
            QDir().mkpath(folder + QStringLiteral("/20250506/1000"));
            if (earlier)
                for (const QString& name : QDir(source).entryList(QDir::Files))
                    QFile::copy(source + QLatin1Char('/') + name, folder + QStringLiteral("/20250506/1000/") + name);
            auto r = std::make_unique<CLogRecorder>();
            r->setConversions(&conversions);
            CLog& log = *r->Log();
            log.setNumLogSegmentsPerHour(1);
            log.setOutputFormatCount(qint32(formats.size()));
            for (size_t i = 0; i < formats.size(); ++i)
                log.AudioFormat(int(i))->setPeriod(0, formats[i]->Copy());
            log.setlogNum(qint16(l));
            r->Stream()->setSampleRate(44100);
            r->Stream()->setChannels(2);
            r->Stream()->setChannelMode(2);
            r->Stream()->setSoundCardDevNum(1);
            r->Stream()->setLogPath(folder);
            QObject::connect(r.get(), &CLogRecorder::GetBufferLengthSecs, [](double& s) { s = kBufferMs / 1000.0; });
            QObject::connect(r.get(), &CLogRecorder::GetRecordFormat,
                             [](WaveFormatRecord& f) { f = WaveFormatRecord::pcm(44100, 2, 16); });
            logs.push_back(std::move(r));
        }
        QByteArray scratch = programme(44100, 2);
        state.ResumeTiming();
        QElapsedTimer t;
        for (auto& r : logs) {
            t.start();
            r->StartLogging();
            const double ms = double(t.nsecsElapsed()) / 1e6;
            startsMs += ms;
            longestMs = std::max(longestMs, ms);
        }
        state.PauseTiming();
        platform::Clock::advance(kBufferMs);
        state.ResumeTiming();
        for (auto& r : logs) {
            t.start();
            r->BufferReceived(scratch.data(), qint32(scratch.size()));
            const double ms = double(t.nsecsElapsed()) / 1e6;
            firstBuffersMs += ms;
            longestMs = std::max(longestMs, ms);
        }
        state.PauseTiming();
        for (auto& r : logs)
            r->StopLogging();
        for (auto& r : logs)
            r->ReleaseFiles();   // the files closed, the conversions taken back
        logs.clear();
        for (const QString& folder : std::as_const(folders))
            QDir(folder).removeRecursively();
        platform::Clock::setSystem();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["longest_block_ms"] = longestMs;
    state.counters["four_starts_ms"] = startsMs / n;
    state.counters["first_buffers_ms"] = firstBuffersMs / n;
}
BENCHMARK(BM_StartLateFourLogs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// One log with one output in one format (arg 0: everyFormat's index) started at 10:59, with the
// earlier 58 minutes (arg 1) or without: the start's cost in that format, to its first buffer.
void BM_StartLateOneFormat(benchmark::State& state)
{
    const auto all = everyFormat(44100, 2);
    const size_t index = size_t(state.range(0));
    const bool earlier = state.range(1) != 0;
    const QString source = earlier ? earlierRecordings(all) : QString();
    const QString ext = GetFormatExtension(all[index]->FormatType());
    double costMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        startClock();
        platform::Clock::setSimulated(QDateTime(QDate(2025, 5, 6), QTime(10, 59, 0), QTimeZone::utc()));
        const QString folder = testsupport::makeTempFolder(QStringLiteral("one"));
        const QString hour = folder + QStringLiteral("/20250506/1000/");
        QDir().mkpath(hour);
        if (earlier)
            QFile::copy(source + QStringLiteral("/100000%1.%2").arg(QChar(QLatin1Char('a').unicode() + int(index))).arg(ext),
                        hour + QStringLiteral("100000a.") + ext);
        CLogRecorder r;
        CLog& log = *r.Log();
        log.setNumLogSegmentsPerHour(1);
        log.setOutputFormatCount(1);
        log.AudioFormat(0)->setPeriod(0, all[index]->Copy());
        log.setlogNum(1);
        r.Stream()->setSampleRate(44100);
        r.Stream()->setChannels(2);
        r.Stream()->setChannelMode(2);
        r.Stream()->setSoundCardDevNum(1);
        r.Stream()->setLogPath(folder);
        QObject::connect(&r, &CLogRecorder::GetBufferLengthSecs, [](double& s) { s = kBufferMs / 1000.0; });
        QObject::connect(&r, &CLogRecorder::GetRecordFormat,
                         [](WaveFormatRecord& f) { f = WaveFormatRecord::pcm(44100, 2, 16); });
        QByteArray scratch = programme(44100, 2);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        r.StartLogging();
        qint64 ns = t.nsecsElapsed();
        state.PauseTiming();
        platform::Clock::advance(kBufferMs);
        state.ResumeTiming();
        t.restart();
        r.BufferReceived(scratch.data(), qint32(scratch.size()));
        ns += t.nsecsElapsed();
        costMs += double(ns) / 1e6;
        state.PauseTiming();
        r.StopLogging();
        r.ReleaseFiles();   // the files closed, the conversions taken back
        QDir(folder).removeRecursively();
        platform::Clock::setSystem();
        state.ResumeTiming();
    }
    state.counters["start_to_first_buffer_ms"] = costMs / double(state.iterations());
}
BENCHMARK(BM_StartLateOneFormat)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The length check of a one-hour MP3 (44.1 kHz stereo, 128 kbit/s).
void BM_LengthCheckHourMp3(benchmark::State& state)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("bench"));
    const QString path = folder + QStringLiteral("/hour.mp3");
    {
        auto file = std::dynamic_pointer_cast<IAudioFile>(format(aftMP3, 44100, 2, 128));
        file->setMemFormat(WaveFormatRecord::pcm(44100, 2, 16));
        file->setBufLenSecs(10);
        bool made = file->OpenAudioFile(path, fmWrite) == 0;
        const QByteArray quiet(44100 * 4 * 10, '\0');
        for (int i = 0; i < 360; ++i)
            made = made && file->WriteAudioData(quiet.constData(), qint32(quiet.size())) >= 0;
        if (!(made && file->CloseAudioFile() == 0)) {
            state.SkipWithError("the hour to measure could not be written");
            return;
        }
    }
    bool ok = false;
    for (auto _ : state)
        ok = AVAudio::CheckAudioFileLength(path, 3600.0f, 5.0f);
    state.counters["within"] = ok ? 1 : 0;
}
BENCHMARK(BM_LengthCheckHourMp3)->Unit(benchmark::kMillisecond)->Iterations(5);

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
