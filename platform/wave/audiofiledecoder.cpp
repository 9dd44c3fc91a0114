// FFmpeg decoding for the virtual file player, a packet at a time.
#include "platform/wave/audiofiledecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

namespace {
// Reads packets with FFmpeg one at a time, decodes and converts them to interleaved 16-bit samples
// in held, and copies from there to the caller. open replaces all state and decodes until held has
// samples, so it comes before read. When held runs dry, read calls decodeMore, which at the end of
// the input drains decoder and converter, sets ended, and on its next call goes back to the
// beginning. A pass that yields no frames, or a reopen that fails, sets dead, and read then fills
// the rest with zeros.
QString avError(int rc)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, text, sizeof text);
    return QString::fromLocal8Bit(text);
}
}  // namespace

struct AudioFileDecoder::Private {
    QString path;
    int channels = 2;
    int rate = 44100;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    // What the converter was built for: rebuilt when a frame differs (a stream may change its
    // layout, rate or sample format part way).
    AVChannelLayout swrInLayout {};
    int swrInRate = 0;
    int swrInFormat = -1;

    std::vector<qint16> held;   // decoded, converted frames not yet handed out
    size_t heldStart = 0;       // first sample of held not yet handed out
    bool ended = false;         // the decoder and converter are drained: next comes a restart
    bool dead = false;          // a whole pass gave nothing: silence from now on
    // Counted after conversion. Zero at the end of a pass means another pass would give nothing
    // either, which keeps read from looping forever.
    qint64 framesThisPass = 0;
    qint64 restarts = 0;
    qint64 peakHeld = 0;

    ~Private() { close(); }

    // Each FFmpeg call here also resets what it is given, so close may run on a half-opened state,
    // before a reopen, and again from the destructor. Samples in held and the counters stay.
    void close()
    {
        swr_free(&swr);
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
        av_packet_free(&pkt);
        av_frame_free(&frame);
        av_channel_layout_uninit(&swrInLayout);
    }

    // A failure leaves whatever was already allocated in place; close frees it later. Expects fmt,
    // dec, pkt and frame to be null on entry, as in a new Private or after close.
    bool openInput(QString* error)
    {
        int rc = avformat_open_input(&fmt, path.toLocal8Bit().constData(), nullptr, nullptr);
        if (rc < 0) {
            *error = QStringLiteral("cannot open %1: %2").arg(path, avError(rc));
            return false;
        }
        if ((rc = avformat_find_stream_info(fmt, nullptr)) < 0) {
            *error = QStringLiteral("cannot read %1: %2").arg(path, avError(rc));
            return false;
        }
        const AVCodec* codec = nullptr;
        stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream < 0 || !codec) {
            *error = QStringLiteral("%1 holds no audio").arg(path);
            return false;
        }
        dec = avcodec_alloc_context3(codec);
        if (!dec || avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) < 0
            || avcodec_open2(dec, codec, nullptr) < 0) {
            *error = QStringLiteral("cannot decode %1").arg(path);
            return false;
        }
        pkt = av_packet_alloc();
        frame = av_frame_alloc();
        return pkt && frame;
    }

    bool converterFits(const AVFrame* f) const
    {
        // With no converter nothing fits, so the first frame after open or a restart always builds
        // one.
        return swr && f->sample_rate == swrInRate && f->format == swrInFormat
               && av_channel_layout_compare(&f->ch_layout, &swrInLayout) == 0;
    }

    bool buildConverter(const AVFrame* f)
    {
        swr_free(&swr);
        av_channel_layout_uninit(&swrInLayout);
        AVChannelLayout in {};
        // The converter needs a definite layout: a frame that gives only a channel count gets the
        // default one for it (2 becomes stereo), and a count of 0 is taken as mono.
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels == 0)
            av_channel_layout_default(&in, std::max(f->ch_layout.nb_channels, 1));
        else
            av_channel_layout_copy(&in, &f->ch_layout);
        AVChannelLayout out {};
        av_channel_layout_default(&out, channels);
        const int rc = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, rate, &in, AVSampleFormat(f->format),
                                           f->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&out);
        av_channel_layout_uninit(&in);
        if (rc < 0 || swr_init(swr) < 0) {
            swr_free(&swr);
            return false;
        }
        // Keeps the frame's own layout, not the substitute in. converterFits compares against
        // frames, so storing the substitute would make a stream of unspecified order rebuild its
        // converter at every frame.
        av_channel_layout_copy(&swrInLayout, &f->ch_layout);
        swrInRate = f->sample_rate;
        swrInFormat = f->format;
        return true;
    }

    // Appends converted samples to held. A null in with 0 samples flushes what the resampler still
    // buffers.
    void convert(const uint8_t** in, int inSamples)
    {
        if (!swr)
            return;
        // An upper bound that counts samples buffered from earlier calls. held grows to it and is
        // then cut to what came: with a bound of 1000 stereo frames and 940 delivered, it grows by
        // 2000 samples and ends 1880 longer. An error counts as 0 and leaves held as it was.
        const int outMax = swr_get_out_samples(swr, inSamples);
        if (outMax <= 0)
            return;
        const size_t at = held.size();
        held.resize(at + size_t(outMax) * size_t(channels));
        auto* out = reinterpret_cast<uint8_t*>(held.data() + at);
        const int got = swr_convert(swr, &out, outMax, in, inSamples);
        held.resize(at + size_t(std::max(got, 0)) * size_t(channels));
        framesThisPass += std::max(got, 0);
    }

    void receiveFrames()
    {
        // Stops both when the decoder wants another packet and when it is drained. Emptying it
        // after each packet leaves it ready to accept the next.
        while (avcodec_receive_frame(dec, frame) == 0) {
            if (!converterFits(frame)) {
                convert(nullptr, 0);   // what the old converter still holds belongs before this frame
                if (!buildConverter(frame)) {
                    av_frame_unref(frame);
                    // Only this frame is lost: swr is null now, so the next frame tries to build a
                    // converter again.
                    continue;
                }
            }
            convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            av_frame_unref(frame);
        }
    }

    // Decodes more of the file into held; at the end drains everything, then starts again.
    void decodeMore()
    {
        if (ended) {
            if (framesThisPass == 0) {
                dead = true;
                return;
            }
            // Back to the beginning: a fresh decoder state and converter, so nothing of the end of
            // the file leaks into the start of the next pass.
            framesThisPass = 0;
            ++restarts;
            ended = false;
            // After the null packet sent at the end, the decoder would go on reporting end of
            // stream; flushing lets it accept packets again.
            avcodec_flush_buffers(dec);
            swr_free(&swr);
            if (av_seek_frame(fmt, stream, fmt->streams[stream]->start_time == AV_NOPTS_VALUE ? 0 : fmt->streams[stream]->start_time,
                              AVSEEK_FLAG_BACKWARD)
                < 0) {
                QString error;
                // When the input cannot seek, it is opened anew from path, which also starts at
                // the beginning.
                close();
                if (!openInput(&error)) {
                    dead = true;
                    return;
                }
            }
        }
        for (;;) {
            const int rc = av_read_frame(fmt, pkt);
            // A read error ends the pass just as the end of the file does. The decoder is drained
            // before the converter, because its delayed frames still have to go through it.
            if (rc < 0) {
                avcodec_send_packet(dec, nullptr);
                receiveFrames();
                convert(nullptr, 0);
                ended = true;
                return;
            }
            const bool ours = pkt->stream_index == stream;
            // A packet the decoder refuses is skipped, and the call still returns after it,
            // perhaps with nothing added to held; callers therefore loop.
            if (ours && avcodec_send_packet(dec, pkt) >= 0)
                receiveFrames();
            av_packet_unref(pkt);
            if (ours)
                return;   // one packet's worth at a time
        }
    }
};

AudioFileDecoder::AudioFileDecoder()
    : d(std::make_unique<Private>())
{
}

AudioFileDecoder::~AudioFileDecoder() = default;

bool AudioFileDecoder::open(const QString& path, int channels, int sampleRate, QString* error)
{
    // A new Private frees any file opened before and resets the counters and flags.
    d = std::make_unique<Private>();
    d->path = path;
    d->channels = std::max(channels, 1);
    d->rate = std::max(sampleRate, 1);
    QString why;
    if (!d->openInput(&why)) {
        if (error)
            *error = why;
        return false;
    }
    // The file must yield audio before the device counts as opened.
    while (d->held.empty() && !d->ended)
        d->decodeMore();
    if (d->held.empty()) {
        if (error)
            *error = QStringLiteral("%1 holds no decodable audio").arg(path);
        return false;
    }
    d->peakHeld = qint64(d->held.size()) / d->channels;
    return true;
}

void AudioFileDecoder::read(qint16* out, qint64 frames)
{
    const size_t ch = size_t(d->channels);
    qint64 done = 0;
    while (done < frames) {
        // Whole frames, all channels together: 600 stereo samples left are 300 frames.
        const size_t available = (d->held.size() - d->heldStart) / ch;
        if (available == 0) {
            // Clearing only when everything was handed out avoids moving samples and keeps held
            // from growing from pass to pass.
            d->held.clear();
            d->heldStart = 0;
            if (d->dead || !d->fmt)
                break;
            d->decodeMore();
            d->peakHeld = std::max<qint64>(d->peakHeld, qint64(d->held.size() / ch));
            continue;
        }
        // A request may span several packets: for 1000 frames with 300 held, this copies 300, then
        // the loop decodes more for the other 700.
        const size_t take = size_t(std::min<qint64>(frames - done, qint64(available)));
        std::memcpy(out + size_t(done) * ch, d->held.data() + d->heldStart, take * ch * sizeof(qint16));
        d->heldStart += take * ch;
        done += qint64(take);
    }
    if (done < frames)
        std::fill(out + size_t(done) * ch, out + size_t(frames) * ch, qint16(0));
}

qint64 AudioFileDecoder::restarts() const
{
    return d->restarts;
}

qint64 AudioFileDecoder::peakHeldFrames() const
{
    return d->peakHeld;
}

}  // namespace platform
