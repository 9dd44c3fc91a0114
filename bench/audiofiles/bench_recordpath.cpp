// Allocations and minor page faults of the recording path: buffers as the record control hands
// them over, through each audio class to the bytes on disk, beside FFmpeg called directly.
// allocs_per_write counts every malloc/new (ours, Qt's and FFmpeg's) inside WriteAudioData once a
// segment is warm; minflt_per_audio_hour is getrusage's minor faults over whole segments.
#include "shared/audiofiles/caudioacm.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudiowma.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>

// ---- a counting allocator hook -------------------------------------------------------------------

extern "C" {
// glibc's own entry points to its allocator. The replacements below forward to these names,
// because calling malloc from inside the replacement malloc would recurse without end. This ties
// the program to glibc.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
// Both are per thread, so an allocation is counted only when it happens on the thread that raised
// the flag; work an encoder does on a thread of its own does not show in the count. Plain constant
// initialisers keep them usable from the very first malloc, before main.
thread_local bool t_counting = false;
thread_local long t_allocations = 0;
inline void counted()
{
    if (t_counting)
        ++t_allocations;
}
}  // namespace

extern "C" {
// Defining the C allocation functions in the executable makes them replace the library's for the
// whole process, shared libraries included. The standard operator new ends in malloc, so it is
// counted here without a hook of its own.
void* malloc(size_t n)
{
    counted();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t s)
{
    counted();
    return __libc_calloc(n, s);
}
// One call counts as one allocation, whether the block moves, grows in place or shrinks.
void* realloc(void* p, size_t n)
{
    counted();
    return __libc_realloc(p, n);
}
// Not counted, but replaced with the rest so that a block goes back to the allocator it came from.
void free(void* p)
{
    __libc_free(p);
}
void* memalign(size_t a, size_t n)
{
    counted();
    return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n)
{
    counted();
    return __libc_memalign(a, n);
}
// Failure is reported through the return value, not through errno as the other allocation
// functions do.
int posix_memalign(void** p, size_t a, size_t n)
{
    counted();
    *p = __libc_memalign(a, n);
    return *p ? 0 : ENOMEM;
}
}

namespace {

constexpr int kRate = 44100;
// 4410 frames, which is 17640 bytes of 16-bit stereo.
constexpr int kBlockFrames = kRate / 10;     // the record control's tenth-of-a-second buffers
constexpr int kSegmentSeconds = 30;          // 120 segments an hour
constexpr int kWarmWrites = 5;               // writes of a segment before counting starts

// Ten seconds of 16-bit stereo, built once on the first call and shared by the cases, so they
// encode the same audio. The left tone sweeps from 200 to 1800 Hz and the right from 450 to 1050
// Hz, since the slope of the phase (200 + 80t)t is 200 + 160t.
const QByteArray& programme()
{
    static const QByteArray bytes = [] {
        QByteArray b(qsizetype(10) * kRate * 4, '\0');
        auto* s = reinterpret_cast<qint16*>(b.data());
        quint32 seed = 12345;
        for (int i = 0; i < 10 * kRate; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double t = double(i) / kRate;
            // Ranges from -1000 to 999. Added to a peak of 8000 on the left and taken from 6000 on
            // the right, it stays well inside a qint16.
            const double noise = (int(seed >> 16) % 2000 - 1000);
            s[2 * i] = qint16(8000 * std::sin(2 * M_PI * (200 + 80 * t) * t) + noise);
            s[2 * i + 1] = qint16(6000 * std::sin(2 * M_PI * (450 + 30 * t) * t + 1) - noise);
        }
        return b;
    }();
    return bytes;
}

// A writer as the benchmark sees it: open a segment, write buffers, close.
struct Writer {
    // The closures share ownership of the object behind them, so copies of a Writer drive the same
    // file object, which lives as long as any copy does. One Writer is opened and closed many
    // times in turn.
    std::function<bool(const QString&)> open;
    std::function<bool(const char*, qint32)> write;
    std::function<bool()> close;
    QString extension;
};

// ---- FFmpeg called directly: one frame buffer, one staging buffer, both made at open --------------

class DirectWriter {
public:
    DirectWriter(const char* encoder, AVCodecID id, qint64 bitRate, const char* muxer)
        : m_encoder(encoder), m_id(id), m_bitRate(bitRate), m_muxer(muxer)
    {
    }
    ~DirectWriter() { release(); }

    // Builds the whole encoder chain afresh for a segment. The raw pointers are overwritten
    // without being freed, so an open has to be followed by close() before the next one; after a
    // failed open the destructor frees what was made so far.
    bool open(const QString& path)
    {
        // A name picks one particular encoder and the id is then not used for the search; with a
        // null name, libavcodec's default encoder for the id is taken.
        const AVCodec* codec = m_encoder ? avcodec_find_encoder_by_name(m_encoder) : avcodec_find_encoder(m_id);
        if (!codec)
            return false;
        const QByteArray native = QFile::encodeName(path);
        // With a null muxer name libavformat picks the container from the extension of the path.
        if (avformat_alloc_output_context2(&m_fmt, nullptr, m_muxer, native.constData()) < 0)
            return false;
        m_ctx = avcodec_alloc_context3(codec);
        m_stream = avformat_new_stream(m_fmt, nullptr);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        m_ctx->sample_rate = kRate;
        av_channel_layout_copy(&m_ctx->ch_layout, &stereo);
        // The encoder's first listed sample format, which need not be interleaved 16-bit; m_swr
        // converts to it.
        m_ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        m_ctx->bit_rate = m_bitRate;
        m_ctx->time_base = AVRational{1, kRate};
        if (m_id == AV_CODEC_ID_ADPCM_IMA_WAV)
            m_ctx->block_align = 2048;
        // Has to be set before avcodec_open2: such containers want the codec headers in the
        // stream's parameters, which are copied from the context right after it opens, and not in
        // the packets.
        if (m_fmt->oformat->flags & AVFMT_GLOBALHEADER)
            m_ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(m_ctx, codec, nullptr) < 0 || avcodec_parameters_from_context(m_stream->codecpar, m_ctx) < 0)
            return false;
        // Only a request: avformat_write_header may replace it with a time base the container
        // prefers, which is why drain() rescales the timestamps.
        m_stream->time_base = m_ctx->time_base;
        if (swr_alloc_set_opts2(&m_swr, &stereo, m_ctx->sample_fmt, kRate, &stereo, AV_SAMPLE_FMT_S16, kRate, 0, nullptr) < 0
            || swr_init(m_swr) < 0)
            return false;
        if (avio_open(&m_fmt->pb, native.constData(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(m_fmt, nullptr) < 0)
            return false;
        // Encoders that take frames of any length, such as PCM, report 0 here; 1024 is then used
        // as the step.
        m_frameSize = m_ctx->frame_size > 0 ? m_ctx->frame_size : 1024;
        m_frame->nb_samples = m_frameSize;
        m_frame->format = m_ctx->sample_fmt;
        m_frame->sample_rate = kRate;
        av_channel_layout_copy(&m_frame->ch_layout, &m_ctx->ch_layout);
        if (av_frame_get_buffer(m_frame, 0) < 0)
            return false;
        // Exactly one encoder frame of 16-bit stereo in bytes: 1152 samples make 4608 bytes.
        m_staging.resize(qsizetype(m_frameSize) * 4);
        m_staged = 0;
        m_pts = 0;
        return true;
    }

    bool write(const char* p, qint32 n)
    {
        // Cuts the incoming buffers into encoder frames. With 4608 bytes of staging, a 17640-byte
        // buffer gives three frames and leaves 3816 bytes; the next buffer then gives four and
        // leaves 3024. encode() sets m_staged back to 0, so the loop always has room to copy into.
        while (n > 0) {
            const qint32 take = qMin<qint32>(n, qint32(m_staging.size()) - m_staged);
            std::memcpy(m_staging.data() + m_staged, p, size_t(take));
            m_staged += take;
            p += take;
            n -= take;
            if (m_staged == m_staging.size() && !encode(m_frameSize))
                return false;
        }
        return true;
    }

    bool close()
    {
        // The order matters: the last short frame goes in first, then the null frame makes the
        // encoder give up what it holds back, and the trailer comes after the last packet. A
        // failure skips the later steps, but release() runs either way, so the object can be
        // opened again.
        bool ok = (m_staged == 0 || encode(m_staged / 4)) && drain(nullptr) && av_write_trailer(m_fmt) >= 0;
        release();
        return ok;
    }

private:
    bool encode(int frames)
    {
        // The encoder may still hold a reference to the buffer of the previous frame. This call
        // then gives the frame a new buffer, where writing in place would change audio not yet
        // encoded.
        if (av_frame_make_writable(m_frame) < 0)
            return false;
        const quint8* in = reinterpret_cast<const quint8*>(m_staging.constData());
        m_frame->nb_samples = frames;
        // Input and output rates are equal, so the number of frames going in is the number coming
        // out and nothing waits in the converter for the next call.
        swr_convert(m_swr, m_frame->data, frames, &in, frames);
        // Counted in samples, matching the codec's time base of 1/44100 s.
        m_frame->pts = m_pts;
        m_pts += frames;
        m_staged = 0;
        return drain(m_frame);
    }

    // Sends one frame, or null to begin the final flush, and writes out the packets that are
    // ready. One frame may give no packet or several; the loop ends when the encoder wants more
    // input or, after a flush, has no more to give.
    bool drain(AVFrame* f)
    {
        if (avcodec_send_frame(m_ctx, f) < 0)
            return false;
        while (avcodec_receive_packet(m_ctx, m_packet) == 0) {
            av_packet_rescale_ts(m_packet, m_ctx->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            // Takes over the packet's data and leaves m_packet blank, so the same packet serves
            // the next receive.
            if (av_interleaved_write_frame(m_fmt, m_packet) < 0)
                return false;
        }
        return true;
    }

    void release()
    {
        // The output file is closed first, because freeing the format context does not close it.
        // The other calls accept null and reset their pointers, while avformat_free_context takes
        // its argument by value, hence the reset by hand. That makes a second run, from the
        // destructor after close(), harmless. m_stream belongs to the format context and goes with
        // it.
        if (m_fmt && m_fmt->pb)
            avio_closep(&m_fmt->pb);
        swr_free(&m_swr);
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_ctx);
        avformat_free_context(m_fmt);
        m_fmt = nullptr;
    }

    const char* m_encoder;
    AVCodecID m_id;
    qint64 m_bitRate;
    const char* m_muxer;
    AVFormatContext* m_fmt = nullptr;
    AVCodecContext* m_ctx = nullptr;
    AVStream* m_stream = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwrContext* m_swr = nullptr;
    QByteArray m_staging;
    qint32 m_staged = 0;
    int m_frameSize = 0;
    qint64 m_pts = 0;
};

// Turns the audio classes' return codes into plain success: open and close succeed with 0, a write
// with anything not negative. The memory format is set once, before the first open, and describes
// the buffers handed in, not the file.
Writer classWriter(std::shared_ptr<IAudioFile> file, const QString& extension, quint32 memRate = kRate)
{
    file->setMemFormat(WaveFormatRecord::pcm(memRate, 2));
    return Writer{[file](const QString& path) { return file->OpenAudioFile(path, fmWrite) == 0; },
                  [file](const char* p, qint32 n) { return file->WriteAudioData(p, n) >= 0; },
                  [file] { return file->CloseAudioFile() == 0; }, extension};
}

Writer directWriter(const char* encoder, AVCodecID id, qint64 bitRate, const char* muxer, const QString& extension)
{
    auto w = std::make_shared<DirectWriter>(encoder, id, bitRate, muxer);
    return Writer{[w](const QString& path) { return w->open(path); },
                  [w](const char* p, qint32 n) { return w->write(p, n); }, [w] { return w->close(); }, extension};
}

std::shared_ptr<CAudioACM> acm(qint32 rate, qint32 channels, qint32 tag)
{
    auto a = std::make_shared<CAudioACM>();
    a->SetFileFormat(rate, channels, tag);
    return a;
}

std::shared_ptr<CAudioNCT> nct(qint32 type, qint32 rate, qint32 bitRate, qint32 channels, qint32 tag, bool indirect = false)
{
    auto a = std::make_shared<CAudioNCT>();
    a->SetFileFormat(type, rate, bitRate, channels, tag);
    a->setWriteIndirect(indirect);
    return a;
}

struct Case {
    const char* name;
    std::function<Writer()> make;
};

// The position in this list is the benchmark's argument, so inserting an entry renumbers those
// after it. Each entry is a factory, so listing the cases opens no file and creates no encoder.
// The "converting" ones store 22050 Hz mono from the same 44100 Hz stereo buffers.
const std::vector<Case>& cases()
{
    static const std::vector<Case> list = {
        {"ACM_PCM", [] { return classWriter(acm(kRate, 2, 1), "wav"); }},
        {"ACM_IMA", [] { return classWriter(acm(kRate, 2, 17), "wav"); }},
        {"ACM_PCM_converting", [] { return classWriter(acm(22050, 1, 1), "wav"); }},
        {"ACM_IMA_converting", [] { return classWriter(acm(22050, 1, 17), "wav"); }},
        {"NCT_MP3", [] { return classWriter(nct(4, kRate, 128, 2, 0), "mp3"); }},
        {"NCT_MP3_converting", [] { return classWriter(nct(4, 22050, 64, 1, 0), "mp3"); }},
        {"NCT_MP3_indirect", [] { return classWriter(nct(4, kRate, 128, 2, 0, true), "mp3"); }},
        {"NCT_OGG", [] { return classWriter(nct(8, kRate, 128, 2, 0), "ogg"); }},
        {"NCT_MP2", [] { return classWriter(nct(32, kRate, 192, 2, 0), "mp2"); }},
        {"NCT_WAV_PCM", [] { return classWriter(nct(2, kRate, 0, 2, 1), "wav"); }},
        {"NCT_WAV_IMA", [] { return classWriter(nct(2, kRate, 0, 2, 17), "wav"); }},
        {"WMA", [] {
             auto w = std::make_shared<CAudioWMA>();
             w->setProfileNum(23);
             return classWriter(w, "wma");
         }},
        {"FFmpeg_MP3", [] { return directWriter("libmp3lame", AV_CODEC_ID_NONE, 128000, nullptr, "mp3"); }},
        {"FFmpeg_OGG", [] { return directWriter("libvorbis", AV_CODEC_ID_NONE, 128000, nullptr, "ogg"); }},
        {"FFmpeg_MP2", [] { return directWriter(nullptr, AV_CODEC_ID_MP2, 192000, nullptr, "mp2"); }},
        {"FFmpeg_WMA", [] { return directWriter(nullptr, AV_CODEC_ID_WMAV2, 128000, "asf", "wma"); }},
        {"FFmpeg_WAV_PCM", [] { return directWriter(nullptr, AV_CODEC_ID_PCM_S16LE, 0, nullptr, "wav"); }},
        {"FFmpeg_WAV_IMA", [] { return directWriter(nullptr, AV_CODEC_ID_ADPCM_IMA_WAV, 0, nullptr, "wav"); }},
    };
    return list;
}

// Covers all threads of the process, unlike the allocation count, but no child processes.
long minorFaults()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Records segments over and over to the same path through one Writer. The faults are taken over
// the whole timed loop, opens and closes included, while allocations are taken around single
// writes.
void BM_RecordPath(benchmark::State& state)
{
    const Case& c = cases().at(size_t(state.range(0)));
    state.SetLabel(c.name);
    Writer w = c.make();
    const QString dir = testsupport::makeTempFolder(QStringLiteral("rec"));
    const QString target = QDir(dir).filePath(QStringLiteral("120000a.") + w.extension);
    const QByteArray& src = programme();
    const qint32 block = kBlockFrames * 4;
    long counted = 0;
    long writes = 0;
    qint64 seconds = 0;
    // One segment; allocations counted in the writes after the first few when count is set.
    const auto segment = [&](bool count) {
        if (!w.open(target))
            return false;
        for (int i = 0; i < kSegmentSeconds * 10; ++i) {
            // The programme holds exactly 100 blocks (1764000 / 17640), so the offset wraps to 0
            // at block 100 and a block never runs past the end. A segment plays it three times.
            const qsizetype at = (qsizetype(i) * block) % src.size();
            t_allocations = 0;
            // The flag is up for the write alone, so the benchmark's own bookkeeping stays out of
            // the count. Of the 300 writes in a segment, 295 are counted.
            t_counting = count && i >= kWarmWrites;
            const bool ok = w.write(src.constData() + at, block);
            t_counting = false;
            if (count && i >= kWarmWrites) {
                counted += t_allocations;
                ++writes;
            }
            if (!ok)
                return false;
        }
        return w.close();
    };
    // First-use costs (codec tables, file system caches) are not per hour: one segment before.
    if (!segment(false)) {
        state.SkipWithError("warm-up segment failed");
        return;
    }
    const long faults = minorFaults();
    for (auto _ : state) {
        if (!segment(true)) {
            state.SkipWithError("segment failed");
            return;
        }
        seconds += kSegmentSeconds;
    }
    state.counters["allocs_per_write"] = double(counted) / double(qMax<long>(writes, 1));
    // Scales to an hour of audio: six segments are 180 s, so the faults seen are multiplied by 20.
    state.counters["minflt_per_audio_hour"] = double(minorFaults() - faults) * 3600.0 / double(qMax<qint64>(seconds, 1));
}

// Runs while the benchmark is registered, before main; cases() builds its list on first use, so it
// does not depend on the order of static initialisation. The fixed iteration count gives each case
// the same amount of audio.
void allCases(benchmark::internal::Benchmark* b)
{
    for (size_t i = 0; i < cases().size(); ++i)
        b->Arg(int(i));
    b->Unit(benchmark::kMillisecond)->Iterations(6);
}

BENCHMARK(BM_RecordPath)->Apply(allCases);

}  // namespace

int main(int argc, char** argv)
{
    testsupport::enterSandbox();
    QCoreApplication app(argc, argv);
    CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile());
    // Takes the library's own options out of argv; whatever is left is reported as unrecognised
    // and ends the run with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
