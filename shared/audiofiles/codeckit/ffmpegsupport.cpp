// What the codec kit's FFmpeg wrappers share: error texts, format checks and the one way a converter is built.
#include "shared/audiofiles/codeckit/ffmpegsupport.h"

#include "shared/audiofiles/codeckit/codeckiterror.h"

#include <QFile>

#include <algorithm>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

namespace codeckit {

// Wraps the FFmpeg calls the kit needs, so that errors become readable text and setup failures
// become CodecKitError. The caller of makeConverter owns the SwrContext it gets, passes it to
// convertAppend block by block, and then calls once more with a null input to draw out the delayed
// samples. Setup throws, but convertAppend returns FFmpeg's negative code, so its result has to be
// checked. probeFormat uses no converter: it opens a file, copies three values and closes it.
QString ffmpegError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

AVChannelLayout defaultLayout(int channels)
{
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    return layout;
}

void checkFormat(qint32 rate, qint32 channels)
{
    // Both limits are inclusive: 1000 Hz and 384000 Hz pass, 999 Hz throws.
    if (rate < 1000 || rate > 384000 || channels < 1 || channels > 8)
        throw CodecKitError(ckeBadFormat, QStringLiteral("Unsupported sample format: %1 Hz, %2 channels")
                                              .arg(rate).arg(channels));
}

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

void quietLibraries()
{
    // A static local is initialised once, even with several threads calling. The log level is
    // process-wide, and later calls do not set it again.
    static const bool done = [] {
        av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    Q_UNUSED(done);
}

SwrContext* makeConverter(const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate,
                          const AVChannelLayout& outLayout, AVSampleFormat outFormat, int outRate,
                          qint32 errorNumber)
{
    SwrContext* swr = nullptr;
    // (This FFmpeg takes the layouts through non-const pointers but only reads them.)
    int ret = swr_alloc_set_opts2(&swr, const_cast<AVChannelLayout*>(&outLayout), outFormat, outRate,
                                  const_cast<AVChannelLayout*>(&inLayout), inFormat, inRate, 0, nullptr);
    // Mono to stereo copies the channel at full level (the default would lower it by 3 dB).
    if (ret >= 0 && inLayout.nb_channels == 1 && outLayout.nb_channels == 2) {
        // One weight per output channel for the single input, so left and right each get the
        // sample times 1.0. It has to be set before swr_init, which builds the mix from it.
        const double matrix[2] = {1.0, 1.0};
        ret = swr_set_matrix(swr, matrix, 1);
    }
    if (ret >= 0)
        ret = swr_init(swr);
    if (ret < 0) {
        // swr_free accepts a null context, so this also covers a failed allocation. It must come
        // before the throw, as nobody else holds the pointer.
        swr_free(&swr);
        throw CodecKitError(errorNumber, QStringLiteral("Cannot build the converter: ") + ffmpegError(ret));
    }
    return swr;
}

int convertAppend(SwrContext* swr, const uint8_t* const* in, int frames, int outChannels, std::vector<qint16>& out)
{
    // The converter's own delay comes out on a flush: leave room for it.
    const int maxOut = swr_get_out_samples(swr, in ? frames : 0) + (in ? 0 : 64);
    if (maxOut <= 0)
        return 0;
    const size_t start = out.size();
    // Grows to the upper bound first and trims after: with stereo, maxOut 1100 and 1024 frames
    // delivered, 2200 values are added and 2048 stay.
    out.resize(start + size_t(maxOut) * outChannels);
    // Taken after the resize, which may move the data. One pointer is enough because interleaved
    // output has a single plane.
    uint8_t* outPtr = reinterpret_cast<uint8_t*>(out.data() + start);
    const int got = swr_convert(swr, &outPtr, maxOut, const_cast<const uint8_t**>(in), in ? frames : 0);
    // An error counts as 0 frames here, so out gets its old length back.
    out.resize(start + size_t(std::max(got, 0)) * outChannels);
    return got;
}

void probeFormat(const QString& path, qint32* sampleRate, qint32* channels, qint32* formatTag)
{
    quietLibraries();
    AVFormatContext* fmt = nullptr;
    int ret = avformat_open_input(&fmt, nativePath(path).constData(), nullptr, nullptr);
    if (ret < 0)
        throw CodecKitError(ckeOpenFailed, QStringLiteral("Cannot open %1: %2").arg(path, ffmpegError(ret)));
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&fmt);
        throw CodecKitError(ckeOpenFailed, QStringLiteral("No audio in %1").arg(path));
    }
    // par belongs to fmt, so the results are copied out before the close frees it.
    const AVCodecParameters* par = fmt->streams[index]->codecpar;
    *sampleRate = par->sample_rate;
    *channels = par->ch_layout.nb_channels;
    *formatTag = par->codec_id == AV_CODEC_ID_PCM_S16LE ? 1 : par->codec_id == AV_CODEC_ID_ADPCM_IMA_WAV ? 17 : 0;
    avformat_close_input(&fmt);
}

}  // namespace codeckit
