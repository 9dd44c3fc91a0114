// The log processor's costs: re-encoding WAV to MP3 in process against FFmpeg's MP3 encoder alone,
// the longest stall of the event loop while a conversion runs and while 10,000 hours are walked,
// and measuring the length of 1,000 MP3 segments without a false failure.
#include "logprocfixture.h"

#include "logproc/core/filereencoder.h"
#include "logproc/core/logprocessor.h"
#include "platform/registry/registrystore.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/general/settingskeys.h"
#include "shared/logmodel/clog.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>

using namespace logprocfixture;

namespace {

constexpr double kSourceSeconds = 120;   // per iteration; counters scale to an hour

// Builds 44.1 kHz interleaved stereo, 4 bytes a frame, so 120 s gives 5,292,000 frames or
// 21,168,000 bytes. The fixed seed makes every call with the same length return the same samples,
// which keeps runs comparable.
QByteArray pcm(double seconds)
{
    const qint64 frames = qint64(seconds * 44100);
    QByteArray b(frames * 4, '\0');
    auto* s = reinterpret_cast<qint16*>(b.data());
    quint32 seed = 7;
    for (qint64 i = 0; i < frames; ++i) {
        // The product wraps modulo 2^32, which is well defined for an unsigned type.
        seed = seed * 1664525u + 1013904223u;
        const double t = double(i) / 44100;
        // The upper 16 bits are never negative as an int, so the remainder is 0 to 1999 and the
        // noise -1000 to 999. With tones of 8000 and 6000 the sums stay well inside a qint16.
        const double noise = (int(seed >> 16) % 2000 - 1000);
        // The factor on t climbs from 200 towards 1000 and drops back every 10 s. The noise is
        // added on this channel and subtracted on the other, so the two differ in more than their
        // tones.
        s[2 * i] = qint16(8000 * std::sin(2 * M_PI * (200 + 80 * std::fmod(t, 10)) * t) + noise);
        s[2 * i + 1] = qint16(6000 * std::sin(2 * M_PI * 450 * t + 1) - noise);
    }
    return b;
}

// Measures the longest gap between turns of the event loop while work runs in it.
class StallMeter {
public:
    StallMeter()
    {
        // An interval of 0 makes the timer fire on every turn of the loop, so the time between two
        // timeouts is the time the loop was held up.
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            // The first timeout only sets the starting point, because m_last is still -1. Timeouts
            // at 2, 5 and 45 ms give gaps of 3 and 40 ms, and 40 is kept. A gap counts only once a
            // later timeout closes it.
            if (m_last >= 0)
                m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    double longestMs() const { return double(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    qint64 m_longest = 0;
};

// A saved and loaded log with the folder of one of its hours. The defaults of root and log are in
// place before the constructor body uses them, and the log is shared because each ReencodeJob is
// given it too.
struct Source {
    QString root = testsupport::makeTempFolder("bench");
    QString logPath;
    std::shared_ptr<CLog> log = std::make_shared<CLog>();
    QString folder;
    explicit Source(const QList<OutputSpec>& outputs)
    {
        logPath = makeLog(root, "Bench", outputs);
        log->LoadLog(logPath, 15);
        // Hour 13 of the day two days ago; the 130000A files of the conversion benchmarks are put
        // here.
        folder = hourFolder(logPath, today() - 2, 13);
    }
};

// Runs one job to its end on this thread. The connection is made before setUp so that a signal
// sent during setUp is not missed.
void convertOnce(FileReencoder& r, const ReencodeJob& job)
{
    bool done = false;
    auto c = QObject::connect(&r, &FileReencoder::fileFinished, [&done](bool) { done = true; });
    // Only Converting leaves work for the event loop; after any other result there is nothing to
    // wait for. Turning the loop here also lets the caller's StallMeter tick.
    if (r.setUp(job) == FileReencoder::Setup::Converting)
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The encoder outlives this call and is used again, while the lambda refers to the local flag,
    // so the connection must not remain.
    QObject::disconnect(c);
}

void BM_ReencodeWavToMp3InProcess(benchmark::State& state)
{
    AVAudio::SetWriteIndirect(false);
    Source s({{"pcm", "ima", "mp3"}});
    const QString master = s.root + "/master.wav";
    writeAudio(master, "pcm", kSourceSeconds);
    FileReencoder r;
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Clears the previous iteration's output while timing is paused; on the first pass there
        // is nothing to remove.
        QFile::remove(s.folder + "/130000A.mp3");
        QFile::copy(master, s.folder + "/130000A.wav");
        // A new meter for each iteration starts without a previous timeout, so the file work
        // between iterations is not taken for a stall.
        StallMeter meter;
        state.ResumeTiming();
        ReencodeJob job;
        job.log = s.log;
        job.action = 2;
        job.hourPath = s.folder;
        job.file = "130000A.wav";
        convertOnce(r, job);
        longest = std::max(longest, meter.longestMs());
    }
    // A rate divides by the timed wall clock seconds: three iterations are 360 s of audio, and if
    // they took 4 s the counter shows 90.
    state.counters["audio_x_realtime"] = benchmark::Counter(kSourceSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["longest_stall_ms"] = longest;
    state.counters["slice_ms"] = r.sliceMs();
}
BENCHMARK(BM_ReencodeWavToMp3InProcess)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The encoder alone on samples already in memory, with no files and no event loop. Opening and
// freeing the codec context is part of each timed iteration.
void BM_RawMp3Encoder(benchmark::State& state)
{
    const QByteArray src = pcm(kSourceSeconds);
    const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
    if (!codec) {
        state.SkipWithError("no libmp3lame");
        return;
    }
    for (auto _ : state) {
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->bit_rate = 128000;
        ctx->sample_rate = 44100;
        ctx->sample_fmt = AV_SAMPLE_FMT_S16P;
        av_channel_layout_default(&ctx->ch_layout, 2);
        avcodec_open2(ctx, codec, nullptr);
        AVFrame* frame = av_frame_alloc();
        // The encoder sets frame_size in avcodec_open2, so this can't move above the open. Sample
        // count, format and channel layout must all be set before av_frame_get_buffer can size the
        // planes.
        frame->nb_samples = ctx->frame_size;
        frame->format = ctx->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        av_frame_get_buffer(frame, 0);
        AVPacket* pkt = av_packet_alloc();
        const auto* in = reinterpret_cast<const qint16*>(src.constData());
        const qint64 frames = src.size() / 4;
        qint64 bytes = 0;
        // Only whole frames are sent. At 1152 samples a frame, 120 s gives 4593 frames and the
        // last 864 samples are left out.
        for (qint64 at = 0; at + ctx->frame_size <= frames; at += ctx->frame_size) {
            // The encoder may still hold a reference to the frame's buffer from the previous send;
            // this gives the frame a buffer of its own before it is overwritten.
            av_frame_make_writable(frame);
            auto* l = reinterpret_cast<qint16*>(frame->data[0]);
            auto* r = reinterpret_cast<qint16*>(frame->data[1]);
            // The source is interleaved but S16P wants one plane per channel.
            for (int i = 0; i < ctx->frame_size; ++i) {
                l[i] = in[2 * (at + i)];
                r[i] = in[2 * (at + i) + 1];
            }
            avcodec_send_frame(ctx, frame);
            // One frame sent can yield no packet or several, so packets are taken until the call
            // returns non-zero.
            while (avcodec_receive_packet(ctx, pkt) == 0) {
                bytes += pkt->size;
                av_packet_unref(pkt);
            }
        }
        // A null frame tells the encoder that the input has ended, and the loop below collects the
        // packets it was still holding back.
        avcodec_send_frame(ctx, nullptr);
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            bytes += pkt->size;
            av_packet_unref(pkt);
        }
        benchmark::DoNotOptimize(bytes);
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
    state.counters["audio_x_realtime"] = benchmark::Counter(kSourceSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawMp3Encoder)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LongestStallImaConversion(benchmark::State& state)
{
    Source s({{"pcm", "ima", "mp3"}});
    const QString master = s.root + "/master.wav";
    writeAudio(master, "pcm", kSourceSeconds);
    FileReencoder r;
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // QFile::copy does not overwrite, so a file left under this name has to go first, or the
        // next iteration would start from it instead of the master.
        QFile::remove(s.folder + "/130000A.wav");
        QFile::copy(master, s.folder + "/130000A.wav");
        StallMeter meter;
        state.ResumeTiming();
        ReencodeJob job;
        job.log = s.log;
        job.action = 1;
        job.hourPath = s.folder;
        job.file = "130000A.wav";
        convertOnce(r, job);
        longest = std::max(longest, meter.longestMs());
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["audio_x_realtime"] = benchmark::Counter(kSourceSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LongestStallImaConversion)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LongestStallWalking10000Hours(benchmark::State& state)
{
    // The same key is passed to the processor on its command line below. It is deleted before the
    // logger is registered, so nothing stored under it earlier carries over.
    platform::RegistryStore::instance().deleteKey(kListKey);
    const QString root = testsupport::makeTempFolder("walk");
    const QString log = makeLog(root, "Walk", {{"pcm", "ima", "mp3"}});
    registerLogger(1, log);
    setLogCount(1);
    platform::RegistryStore::instance().setValue(SettingsKeys::kLogProcessorKey, "PrepareTimerInterval", 1);
    // 10,000 hours, none due: the walk reads every information file and lists nothing.
    const qint32 first = today() - 420;
    // Hours run on from midnight of the first day: h = 25 is hour 1 of the second day. The last, h
    // = 9999, is hour 15 four days before today, so every hour lies in the past.
    for (int h = 0; h < 10000; ++h)
        writeInf(log, first + h / 24, h % 24, {"-1", "-1", "future"});
    double longest = 0;
    qint64 listed = 0;
    for (auto _ : state) {
        LogProcCommandLine cmd = LogProcCommandLine::parse(QStringList{"/KEEPALIVE", "/SILENT", kListKey});
        LogProcessor engine(cmd);
        StallMeter meter;
        engine.start();
        while (!engine.isWaiting())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        longest = std::max(longest, meter.longestMs());
        // A check on the setup: with no hour due this total stays 0.
        listed += engine.items().count();
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["hours"] = 10000;
    state.counters["listed"] = double(listed);
}
BENCHMARK(BM_LongestStallWalking10000Hours)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_Measure1000Mp3Segments(benchmark::State& state)
{
    const QString root = testsupport::makeTempFolder("mp3s");
    QList<QPair<QString, double>> files;
    for (int i = 0; i < 1000; ++i) {
        // The lengths vary from 0.1 s to 3.128 s; i = 125 gives 0.1 + 5 * 0.05 + 6 * 0.013 = 0.428
        // s. All files are written before the timed loop.
        const double seconds = 0.1 + (i % 60) * 0.05 + (i % 7) * 0.013;
        const QString path = root + QStringLiteral("/%1.mp3").arg(i);
        writeAudio(path, "mp3", seconds);
        files.append({path, seconds});
    }
    qint64 falseFailures = 0;
    for (auto _ : state) {
        for (const auto& f : files) {
            const double measured = FileReencoder::GetAudioFileSeconds(f.first);
            // The negative test is needed besides the tolerance: -0.5 against a segment of 0.1 s
            // is only 0.6 off and would pass.
            if (measured < 0 || std::fabs(measured - f.second) > 1.0)
                ++falseFailures;
        }
    }
    state.counters["false_failures"] = double(falseFailures);
    state.counters["per_file_ms"] = benchmark::Counter(double(files.size()) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert) ;
}
BENCHMARK(BM_Measure1000Mp3Segments)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    testsupport::enterSandbox();
    // The application object must exist before the benchmarks run, since the timers and
    // processEvents calls depend on it.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
