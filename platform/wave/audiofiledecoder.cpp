// FFmpeg decoding for the virtual file player.
#include "platform/wave/audiofiledecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <memory>

namespace platform {

namespace {
QString avError(int rc)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, text, sizeof text);
    return QString::fromLocal8Bit(text);
}
}  // namespace

bool decodeAudioFile(const QString& path, int channels, int sampleRate, QByteArray* pcm, QString* error,
                     int maxSeconds)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    AVFormatContext* fmtRaw = nullptr;
    int rc = avformat_open_input(&fmtRaw, path.toLocal8Bit().constData(), nullptr, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("cannot open %1: %2").arg(path, avError(rc)));
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> fmt(fmtRaw, [](AVFormatContext* f) {
        avformat_close_input(&f);
    });
    if ((rc = avformat_find_stream_info(fmt.get(), nullptr)) < 0)
        return fail(QStringLiteral("cannot read %1: %2").arg(path, avError(rc)));
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        return fail(QStringLiteral("%1 holds no audio").arg(path));
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> dec(avcodec_alloc_context3(codec),
                                                                   [](AVCodecContext* c) { avcodec_free_context(&c); });
    if (!dec || avcodec_parameters_to_context(dec.get(), fmt->streams[stream]->codecpar) < 0
        || avcodec_open2(dec.get(), codec, nullptr) < 0)
        return fail(QStringLiteral("cannot decode %1").arg(path));

    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, channels);
    AVChannelLayout inLayout;
    if (dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || dec->ch_layout.nb_channels == 0)
        av_channel_layout_default(&inLayout, std::max(dec->ch_layout.nb_channels, 1));
    else
        av_channel_layout_copy(&inLayout, &dec->ch_layout);
    SwrContext* swrRaw = nullptr;
    rc = swr_alloc_set_opts2(&swrRaw, &outLayout, AV_SAMPLE_FMT_S16, sampleRate, &inLayout, dec->sample_fmt,
                             dec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    std::unique_ptr<SwrContext, void (*)(SwrContext*)> swr(swrRaw, [](SwrContext* s) { swr_free(&s); });
    if (rc < 0 || swr_init(swr.get()) < 0)
        return fail(QStringLiteral("cannot convert the audio of %1").arg(path));

    const qint64 maxBytes = qint64(maxSeconds) * sampleRate * channels * 2;
    pcm->clear();
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> pkt(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    auto convert = [&](const uint8_t** in, int inSamples) {
        const int outMax = swr_get_out_samples(swr.get(), inSamples);
        if (outMax <= 0)
            return;
        const qint64 at = pcm->size();
        pcm->resize(at + qint64(outMax) * channels * 2);
        uint8_t* out = reinterpret_cast<uint8_t*>(pcm->data() + at);
        const int got = swr_convert(swr.get(), &out, outMax, in, inSamples);
        pcm->resize(at + qint64(std::max(got, 0)) * channels * 2);
    };
    auto drain = [&]() {
        while (avcodec_receive_frame(dec.get(), frame.get()) == 0) {
            convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            av_frame_unref(frame.get());
        }
    };
    while (pcm->size() < maxBytes && av_read_frame(fmt.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == stream && avcodec_send_packet(dec.get(), pkt.get()) >= 0)
            drain();
        av_packet_unref(pkt.get());
    }
    avcodec_send_packet(dec.get(), nullptr);
    drain();
    convert(nullptr, 0);
    if (pcm->size() > maxBytes)
        pcm->truncate(maxBytes);
    if (pcm->isEmpty())
        return fail(QStringLiteral("%1 holds no decodable audio").arg(path));
    return true;
}

}  // namespace platform
