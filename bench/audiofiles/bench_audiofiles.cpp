// CPU cost of encoding 44.1 kHz stereo into each format: through the audio classes, through the codec
// kit, and through FFmpeg's own API with nothing of ours in between (the floor the others are held to).
#include "shared/audiofiles/caudioacm.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/audiofiles/codeckit/audiofileinfo.h"
#include "shared/audiofiles/codeckit/codecfileobject.h"
#include "shared/audiofiles/codeckit/wmafileobject.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Seconds of audio encoded per iteration; counters give the CPU seconds per hour of audio.
constexpr int kSeconds = 60;
constexpr int kRate = 44100;
// 22050 frames, which at 4 bytes per stereo frame make 88200 bytes for each write.
constexpr int kBufferFrames = kRate / 2;   // the recorder's half-second buffers

const QByteArray& programme()
{
    // Ten seconds of a non-periodic signal with some noise, repeated: encoders work as on speech and music.
    static const QByteArray bytes = [] {
        QByteArray b(qsizetype(10) * kRate * 4, '\0');
        auto* s = reinterpret_cast<qint16*>(b.data());
        // A fixed seed gives every run the same signal, so results of different runs can be
        // compared.
        quint32 seed = 12345;
        for (int i = 0; i < 10 * kRate; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double t = double(i) / kRate;
            // The noise lies between -1000 and 999, so the left channel stays within about 9000
            // and the right within about 7000, well inside 16 bits.
            const double noise = (int(seed >> 16) % 2000 - 1000);
            // The phase grows with the square of t, so the pitch glides: the left channel goes
            // from 200 to 1800 Hz in ten seconds and the right from 450 to 1050 Hz. The noise
            // enters the two channels with opposite signs, so they are never plain copies.
            s[2 * i] = qint16(8000 * std::sin(2 * M_PI * (200 + 80 * t) * t) + noise);
            s[2 * i + 1] = qint16(6000 * std::sin(2 * M_PI * (450 + 30 * t) * t + 1) - noise);
        }
        return b;
    }();
    return bytes;
}

// Hands the writer one minute of sound in 120 chunks, going round the ten-second programme. No
// chunk runs past its end because 1764000 bytes are exactly 20 chunks of 88200; another buffer
// length must keep dividing the programme evenly.
template <typename WriteFn>
void feed(WriteFn write)
{
    const QByteArray& src = programme();
    const qsizetype chunk = qsizetype(kBufferFrames) * 4;
    for (qsizetype done = 0; done < qsizetype(kSeconds) * kRate * 4; done += chunk)
        write(src.constData() + done % src.size(), qint32(chunk));
}

// Valid only for benchmarks that encode kSeconds of audio per iteration. Ten iterations are a
// sixth of an hour; if they take 2 CPU seconds, the inverted rate is 12 CPU seconds per hour.
void report(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * qint64(kSeconds) * kRate);
    // Hours of audio per CPU second, inverted: CPU seconds per hour of audio.
    state.counters["cpu_s_per_audio_hour"] = benchmark::Counter(
        double(state.iterations()) * kSeconds / 3600.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The values double as benchmark arguments and are cast back from state.range(0). formats() walks
// from kMP3 to kWMA, so a new kind is covered there only if it stands between those two.
enum Kind { kMP3, kOGG, kMP2, kPCM, kADPCM, kWMA };

std::shared_ptr<IAudioFile> makeClass(Kind kind)
{
    switch (kind) {
    case kWMA: {
        auto a = std::make_shared<CAudioWMA>();
        a->setProfileNum(23);
        return a;
    }
    // PCM and ADPCM share aftWAV and differ only in the last argument, 1 or 17.
    default: {
        auto a = std::make_shared<CAudioNCT>();
        switch (kind) {
        case kMP3: a->SetFileFormat(aftMP3, kRate, 128, 2, 0); break;
        case kOGG: a->SetFileFormat(aftOGG, kRate, 128, 2, 0); break;
        case kMP2: a->SetFileFormat(aftMP2, kRate, 192, 2, 0); break;
        case kPCM: a->SetFileFormat(aftWAV, kRate, 0, 2, 1); break;
        default: a->SetFileFormat(aftWAV, kRate, 0, 2, 17); break;
        }
        return a;
    }
    }
}

const char* extension(Kind kind)
{
    switch (kind) {
    case kMP3: return "mp3";
    case kOGG: return "ogg";
    case kMP2: return "mp2";
    case kWMA: return "wma";
    default: return "wav";
    }
}

void BM_Class(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    const QString dir = testsupport::makeTempFolder(QStringLiteral("bench"));
    const QString target = QDir(dir).filePath(QStringLiteral("120000a.") + QLatin1String(extension(kind)));
    // One object per output, reused for every file, as the recorder does.
    std::shared_ptr<IAudioFile> a = makeClass(kind);
    // Describes the data that feed delivers, whatever the output format is.
    a->setMemFormat(WaveFormatRecord::pcm(kRate, 2));
    for (auto _ : state) {
        if (a->OpenAudioFile(target, fmWrite) != 0) {
            state.SkipWithError("open failed");
            // SkipWithError only records the error and does not leave the loop body, so the break
            // is needed.
            break;
        }
        bool written = true;
        // The write stands before the check of written, so every chunk is attempted and a single
        // failure is remembered to the end.
        feed([&](const char* p, qint32 n) { written = a->WriteAudioData(p, n) >= 0 && written; });
        if (!written || a->CloseAudioFile() != 0) {
            state.SkipWithError(written ? "close failed" : "write failed");
            break;
        }
    }
    report(state);
}

void BM_Kit(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    const QString dir = testsupport::makeTempFolder(QStringLiteral("bench"));
    const QString target = QDir(dir).filePath(QStringLiteral("raw.") + QLatin1String(extension(kind)));
    for (auto _ : state) {
        if (kind == kWMA) {
            // The kit's object is made and set up anew for each file, so that cost is part of the
            // measurement, whereas BM_Class sets its object up once before the loop.
            WmaFileObject w;
            w.LoadProfileFile(CAudioWMA::InstalledProfileFile());
            w.SelectProfile(23);
            w.SetArrayFormat(kRate, 2);
            w.CreateForWriting(target);
            // WriteSamples gets a count of 16-bit values over both channels, not bytes or frames:
            // 88200 bytes become 44100.
            feed([&](const char* p, qint32 n) { w.WriteSamples(reinterpret_cast<const qint16*>(p), n / 2); });
            w.CloseFile();
        } else {
            CodecFileObject f;
            // The PCM and ADPCM cases leave this id as it is; they differ only in the format set
            // on the object.
            qint32 id = CodecFileObject::codecWave;
            switch (kind) {
            // Mind the argument order: the MP3 and OGG calls take channels before bit rate, the
            // MP2 call bit rate before channels.
            case kMP3: f.SetFormatMP3(CodecFormat{kRate, 2, 128}); id = CodecFileObject::codecMP3; break;
            case kOGG: f.SetFormatOGG(kRate, 2, 128); id = CodecFileObject::codecOGG; break;
            case kMP2: f.SetFormatMP2(kRate, 192, 2); id = CodecFileObject::codecMP2; break;
            case kPCM: f.SetFormatPCM(kRate, 2, 16); break;
            default: f.SetFormatADPCM(kRate, 2); break;
            }
            f.SetArrayFormat(kRate, 2);
            f.CreateForWriting(target, id);
            feed([&](const char* p, qint32 n) { f.WriteSamples(reinterpret_cast<const qint16*>(p), n / 2); });
            f.CloseFile();
        }
    }
    report(state);
}

// One file encoded with libavcodec/libavformat directly: the same encoder and bit rate the kit
// chooses, interleaved 16-bit input converted to the encoder's sample format by libswresample.
bool encodeRaw(Kind kind, const QString& target)
{
    AVCodecID id = AV_CODEC_ID_PCM_S16LE;
    const char* name = nullptr;
    qint64 bitRate = 0;
    switch (kind) {
    case kMP3: name = "libmp3lame"; bitRate = 128000; break;
    case kOGG: name = "libvorbis"; bitRate = 128000; break;
    case kMP2: id = AV_CODEC_ID_MP2; bitRate = 192000; break;
    case kWMA: id = AV_CODEC_ID_WMAV2; bitRate = 128000; break;
    case kADPCM: id = AV_CODEC_ID_ADPCM_IMA_WAV; break;
    default: break;
    }
    // MP3 and OGG ask for a particular library by name; the other formats take FFmpeg's default
    // encoder for their id. An FFmpeg built without the encoder makes the function return false.
    const AVCodec* codec = name ? avcodec_find_encoder_by_name(name) : avcodec_find_encoder(id);
    if (!codec)
        return false;
    const QByteArray path = QFile::encodeName(target);
    AVFormatContext* fmt = nullptr;
    // The container is named for WMA only; for the others FFmpeg guesses it from the file's
    // extension.
    if (avformat_alloc_output_context2(&fmt, nullptr, kind == kWMA ? "asf" : nullptr, path.constData()) < 0)
        return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVStream* stream = avformat_new_stream(fmt, nullptr);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwrContext* swr = nullptr;
    bool ok = false;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // The loop runs once and exists for its breaks: each failure jumps to the shared cleanup with
    // ok still false.
    do {
        ctx->sample_rate = kRate;
        av_channel_layout_copy(&ctx->ch_layout, &stereo);
        // Takes the first sample format the encoder lists, or 16-bit if it lists none; the
        // resampler below is then set up to deliver that format.
        ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        ctx->bit_rate = bitRate;
        ctx->time_base = AVRational{1, kRate};
        // Must be set before the encoder is opened: such containers keep the codec's setup data in
        // the file header instead of in the packets.
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER)
            ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(ctx, codec, nullptr) < 0 || avcodec_parameters_from_context(stream->codecpar, ctx) < 0)
            break;
        stream->time_base = ctx->time_base;
        if (swr_alloc_set_opts2(&swr, &stereo, ctx->sample_fmt, kRate, &stereo, AV_SAMPLE_FMT_S16, kRate, 0, nullptr) < 0
            || swr_init(swr) < 0)
            break;
        if (avio_open(&fmt->pb, path.constData(), AVIO_FLAG_WRITE) < 0)
            break;
        if (avformat_write_header(fmt, nullptr) < 0)
            break;
        // A frame size of 0 means the encoder takes any number of samples, as PCM does, so 1024 is
        // used.
        const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1024;
        // Sends one frame and writes every packet that is ready, which may be none or several. A
        // null frame tells the encoder that the input has ended, so the same code fetches what it
        // still holds back.
        auto drain = [&](AVFrame* f) {
            if (avcodec_send_frame(ctx, f) < 0)
                return false;
            while (avcodec_receive_packet(ctx, packet) == 0) {
                // Writing the header may have changed the stream's time base, so the encoder's
                // time stamps are converted for each packet.
                av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
                packet->stream_index = stream->index;
                // The call takes over the packet's data and leaves the packet blank, so it can be
                // reused without an unref.
                if (av_interleaved_write_frame(fmt, packet) < 0)
                    return false;
            }
            return true;
        };
        const QByteArray& src = programme();
        const qint64 totalFrames = qint64(kSeconds) * kRate;
        qint64 pts = 0;
        bool failed = false;
        for (qint64 done = 0; done < totalFrames && !failed; done += frameSize) {
            // The last frame may be short: with frames of 1152, the 2646000 samples per channel
            // end in one of 1008.
            const int n = int(std::min<qint64>(frameSize, totalFrames - done));
            frame->nb_samples = n;
            frame->format = ctx->sample_fmt;
            av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
            frame->sample_rate = kRate;
            if (av_frame_get_buffer(frame, 0) < 0) {
                failed = true;
                break;
            }
            // The ten-second programme repeats; a frame may straddle its end.
            QByteArray piece(qsizetype(n) * 4, Qt::Uninitialized);
            // Copies up to the programme's end and goes on from its start. With frames of 1152,
            // frame 382 begins at byte 1760256, takes the last 3744 bytes and then 864 from the
            // beginning.
            for (qsizetype at = 0; at < piece.size();) {
                const qsizetype from = (done * 4 + at) % src.size();
                const qsizetype take = std::min(piece.size() - at, src.size() - from);
                std::memcpy(piece.data() + at, src.constData() + from, size_t(take));
                at += take;
            }
            const quint8* in = reinterpret_cast<const quint8*>(piece.constData());
            // Both rates are equal, so n frames in give n frames out; only the sample format and
            // its arrangement change.
            swr_convert(swr, frame->data, n, &in, n);
            // Time stamps count samples, because the encoder's time base is 1 / kRate.
            frame->pts = pts;
            pts += n;
            failed = !drain(frame);
            // Releases the buffer and resets the frame's fields, which is why each pass sets them
            // all again.
            av_frame_unref(frame);
        }
        // The encoder has to be emptied before the trailer is written, or the last packets would
        // miss the file.
        if (failed || !drain(nullptr) || av_write_trailer(fmt) < 0)
            break;
        ok = true;
    } while (false);
    // pb is set only once the file was opened. It must be closed before the context is freed,
    // which does not close it; the free calls below accept pointers that are still null.
    if (fmt && fmt->pb)
        avio_closep(&fmt->pb);
    swr_free(&swr);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    avformat_free_context(fmt);
    return ok;
}

// Encodes the same minute per iteration as BM_Class and BM_Kit, so the counters of the three
// compare directly.
void BM_FFmpeg(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    const QString dir = testsupport::makeTempFolder(QStringLiteral("bench"));
    const QString target = QDir(dir).filePath(QStringLiteral("ffmpeg.") + QLatin1String(extension(kind)));
    for (auto _ : state) {
        if (!encodeRaw(kind, target)) {
            state.SkipWithError("FFmpeg encoding failed");
            break;
        }
    }
    report(state);
}

// The WAV class of the multimedia side, for comparison (PCM and IMA ADPCM).
void BM_WavClass(benchmark::State& state)
{
    // The argument is the format tag itself, 1 or 17 as registered below, and not a Kind.
    const qint32 tag = qint32(state.range(0));
    const QString dir = testsupport::makeTempFolder(QStringLiteral("bench"));
    const QString target = QDir(dir).filePath(QStringLiteral("120000a.wav"));
    auto a = std::make_shared<CAudioACM>();
    a->SetFileFormat(kRate, 2, tag);
    a->setMemFormat(WaveFormatRecord::pcm(kRate, 2));
    for (auto _ : state) {
        if (a->OpenAudioFile(target, fmWrite) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        bool written = true;
        feed([&](const char* p, qint32 n) { written = a->WriteAudioData(p, n) >= 0 && written; });
        if (!written || a->CloseAudioFile() != 0) {
            state.SkipWithError(written ? "close failed" : "write failed");
            break;
        }
    }
    report(state);
}

// Opening a file for its length (the capture program checks every segment this way). Compressed
// streams are measured by walking their packets, so the cost grows with the file: per hour of audio.
void BM_FileLength(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    constexpr int kMinutes = 5;
    const QString path = QDir(testsupport::makeTempFolder(QStringLiteral("len"))).filePath(
        QStringLiteral("len.") + QLatin1String(extension(kind)));
    {
        // The file is written once, before the timed loop, and the block's end releases the writer
        // before measuring starts.
        std::shared_ptr<IAudioFile> a = makeClass(kind);
        a->setMemFormat(WaveFormatRecord::pcm(kRate, 2));
        bool made = a->OpenAudioFile(path, fmWrite) == 0;
        // Five rounds of one minute each. Here made is tested first, so after a failure no further
        // chunk is written.
        for (int i = 0; i < kMinutes * 60 / kSeconds; ++i)
            feed([&](const char* p, qint32 n) { made = made && a->WriteAudioData(p, n) >= 0; });
        if (!(made && a->CloseAudioFile() == 0)) {
            state.SkipWithError("the file to measure could not be written");
            return;
        }
    }
    for (auto _ : state) {
        AudioFileInfo info;
        info.Open(path);
        // Keeps the compiler from dropping a result that nothing else uses.
        benchmark::DoNotOptimize(info.Duration());
    }
    // report() cannot serve here, since it counts kSeconds per iteration; each iteration covers
    // five minutes, so twelve make one hour of audio.
    state.counters["cpu_s_per_audio_hour"] = benchmark::Counter(
        double(state.iterations()) * kMinutes / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void formats(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"format"});
    for (int k = kMP3; k <= kWMA; ++k)
        b->Arg(k);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Class)->Apply(formats);
BENCHMARK(BM_Kit)->Apply(formats);
BENCHMARK(BM_FFmpeg)->Apply(formats);
// Chooses its formats one by one, without Apply(formats), so MP2 and ADPCM are not measured here.
BENCHMARK(BM_FileLength)->ArgNames({"format"})->Arg(kMP3)->Arg(kOGG)->Arg(kWMA)->Arg(kPCM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WavClass)->Arg(1)->Arg(17)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    testsupport::enterSandbox();
    QCoreApplication app(argc, argv);
    // Set before any benchmark runs, because makeClass picks its WMA profile by number without
    // naming a file.
    CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile());
    // Initialize removes the options it knows from argv; whatever is left over is reported next
    // and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
