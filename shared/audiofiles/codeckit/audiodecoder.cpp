// Decodes an audio file into interleaved 16-bit PCM through FFmpeg.
#include "shared/audiofiles/codeckit/audiodecoder.h"

#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/codeckit/ffmpegsupport.h"
#include "shared/audiofiles/codeckit/statedlength.h"
#include "shared/audiofiles/codeckit/vorbischain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libswresample/swresample.h>
}

namespace codeckit {

namespace {

// The MPEG layer II analysis and synthesis filter banks together delay the audio by this many
// frames: an encoder's first frame written is the decoder's frame 481, whichever encoder wrote it
// and at any rate. The stream states nothing of it.
constexpr qint64 kLayer2FilterDelay = 481;

bool isMpegAudio(AVCodecID id)
{
    return id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3;
}

// The sample rate an MPEG audio frame header states, 0 when the data does not start with one.
qint32 mpegAudioRate(const uint8_t* data, int size)
{
    if (!data || size < 4 || data[0] != 0xff || (data[1] & 0xe0) != 0xe0)
        return 0;
    const int version = (data[1] >> 3) & 3;   // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int index = (data[2] >> 2) & 3;
    if (version == 1 || index == 3)
        return 0;
    static const qint32 rates[3] = {44100, 48000, 32000};
    return rates[index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
}

}  // namespace

AudioDecoder::AudioDecoder(const QString& path) : m_path(path)
{
    quietLibraries();
    try {
        m_vorbis = VorbisChain::open(path);
        if (m_vorbis)
            useVorbisChain();
        else
            openContainer();
        // Reading starts at the first frame written: what lies before it is decoded and dropped.
        m_seekTarget = m_lead;
        m_runningPos = 0;
        m_nextPos = m_lead;
        m_base = m_lead;
        while ((!m_haveStartPts || m_seekTarget >= 0) && decodeSome()) {
        }
        m_seekTarget = -1;
        if (m_pending.empty() && !m_haveStartPts)
            throw CodecKitError(ckeOpenFailed, QStringLiteral("No decodable audio in %1").arg(path));
    } catch (...) {
        resetConverter();
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_ctx);
        avformat_close_input(&m_fmt);
        throw;
    }
}

void AudioDecoder::useVorbisChain()
{
    m_fileRate = m_outRate = m_vorbis->sampleRate();
    m_fileChannels = m_outChannels = m_vorbis->channels();
    m_bitRate = m_vorbis->bitRate();
    m_formatTag = 0;
    m_totalSamples = m_vorbis->totalFrames();
    m_frame = av_frame_alloc();
    if (!m_frame)
        throw CodecKitError(ckeOpenFailed, QStringLiteral("Out of memory"));
}

void AudioDecoder::openContainer()
{
    const QString& path = m_path;
    int ret = avformat_open_input(&m_fmt, nativePath(path).constData(), nullptr, nullptr);
    if (ret < 0)
        throw CodecKitError(ckeOpenFailed, QStringLiteral("Cannot open %1: %2").arg(path, ffmpegError(ret)));
    ret = avformat_find_stream_info(m_fmt, nullptr);
    if (ret < 0)
        throw CodecKitError(ckeOpenFailed, QStringLiteral("Cannot read %1: %2").arg(path, ffmpegError(ret)));
    const AVCodec* codec = nullptr;
    m_streamIndex = av_find_best_stream(m_fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (m_streamIndex < 0 || !codec)
        throw CodecKitError(ckeOpenFailed, QStringLiteral("No audio in %1").arg(path));
    for (unsigned i = 0; i < m_fmt->nb_streams; ++i)
        if (int(i) != m_streamIndex)
            m_fmt->streams[i]->discard = AVDISCARD_ALL;
    AVStream* st = m_fmt->streams[m_streamIndex];
    m_ctx = avcodec_alloc_context3(codec);
    if (!m_ctx)
        throw CodecKitError(ckeOpenFailed, QStringLiteral("Out of memory"));
    ret = avcodec_parameters_to_context(m_ctx, st->codecpar);
    // Ogg that VorbisChain does not read (another codec, more channels): the length comes from the
    // last page's granule position when the file is one whole stream; the demuxer's own end
    // trimming is off by the first packet's length when the whole stream fits in one page. Chained
    // or cut files are decoded to their end instead.
    const bool ogg = qstrcmp(m_fmt->iformat->name, "ogg") == 0;
    m_wholeOgg = ogg && StatedLength::oggIsOneCompleteStream(path);
    m_capAtTotal = m_wholeOgg;
    if (ret >= 0) {
        m_ctx->pkt_timebase = st->time_base;
        if (m_wholeOgg)
            m_ctx->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
        ret = avcodec_open2(m_ctx, codec, nullptr);
    }
    if (ret < 0)
        throw CodecKitError(ckeOpenFailed, QStringLiteral("Cannot decode %1: %2").arg(path, ffmpegError(ret)));
    m_fileRate = m_ctx->sample_rate;
    m_fileChannels = m_ctx->ch_layout.nb_channels;
    if (m_fileRate <= 0 || m_fileChannels <= 0)
        throw CodecKitError(ckeOpenFailed, QStringLiteral("No audio format in %1").arg(path));
    m_outRate = m_fileRate;
    m_outChannels = m_fileChannels;
    m_bitRate = st->codecpar->bit_rate > 0 ? st->codecpar->bit_rate : m_fmt->bit_rate;
    switch (st->codecpar->codec_id) {
    case AV_CODEC_ID_PCM_S16LE: case AV_CODEC_ID_PCM_U8: case AV_CODEC_ID_PCM_S24LE: case AV_CODEC_ID_PCM_S32LE:
        m_formatTag = 1;
        break;
    case AV_CODEC_ID_ADPCM_IMA_WAV:
        m_formatTag = 17;
        break;
    default:
        m_formatTag = 0;
    }
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_frame || !m_packet)
        throw CodecKitError(ckeOpenFailed, QStringLiteral("Out of memory"));

    if (st->codecpar->codec_id == AV_CODEC_ID_MP2)
        m_lead = kLayer2FilterDelay;
    // WMA (version 2) decodes to whole frames of a length its rate sets, while ASF stamps its packets
    // in whole milliseconds: a frame's place is the nearest frame boundary to its stamp.
    if (st->codecpar->codec_id == AV_CODEC_ID_WMAV2 && qstrcmp(m_fmt->iformat->name, "asf") == 0)
        m_positionGrid = StatedLength::wmaFrameLength(m_fileRate);
    m_totalSamples = measureLength(ogg);
    st = m_fmt->streams[m_streamIndex];   // measuring may have opened the file again
    // The first decoded frame fixes where sample 0 lies on the stream's time line.
    m_blockAlign = st->codecpar->block_align;
    m_framesPerBlock = m_blockAlign > 0 ? av_get_audio_frame_duration2(st->codecpar, m_blockAlign) : 0;
    if (m_framesPerBlock <= 0)
        m_blockAlign = 0;
}

AudioDecoder::~AudioDecoder()
{
    resetConverter();
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_ctx);
    avformat_close_input(&m_fmt);
}

// The length a full decode gives, from what the file states where that is exact and agrees with the
// file's size, else by walking or decoding the whole stream.
qint64 AudioDecoder::measureLength(bool ogg)
{
    AVStream* st = m_fmt->streams[m_streamIndex];
    const qint64 stated = st->duration != AV_NOPTS_VALUE && st->duration > 0
                              ? av_rescale_q(st->duration, st->time_base, AVRational{1, m_fileRate})
                              : -1;
    // WAV headers give it when the data they describe is all there; Ogg the granule position of a
    // whole stream's last page.
    if (m_formatTag != 0)
        return stated > 0 && StatedLength::waveDataIsComplete(m_path) ? stated : decodeLength();
    if (ogg)
        return m_wholeOgg && stated > 0 ? stated : decodeLength();
    const AVCodecID codec = st->codecpar->codec_id;
    const char* container = m_fmt->iformat->name;
    // MP3: the gapless header's frame count less the encoder's delay and padding.
    if (codec == AV_CODEC_ID_MP3 && qstrcmp(container, "mp3") == 0) {
        if (const std::optional<qint64> frames = StatedLength::mpegLayer3(m_path))
            return *frames;
        return decodeLength();
    }
    // WMA (version 2, as written here): the decoder gives whole frames and none for the first one;
    // the ASF play time (in milliseconds) less the preroll names the frame count as long as it lands
    // on a frame boundary. Version 1 has other frame lengths and is decoded to the end.
    if (codec == AV_CODEC_ID_WMAV2 && qstrcmp(container, "asf") == 0) {
        if (const std::optional<StatedLength::AsfTimes> t = StatedLength::asf(m_path)) {
            const int frameLength = StatedLength::wmaFrameLength(m_fileRate);
            const double samples = (double(t->playDuration100ns) / 1e4 - double(t->prerollMs)) * m_fileRate / 1000.0;
            const qint64 frames = std::llround(samples / frameLength);
            const double slack = 1.5 * m_fileRate / 1000.0 + 1;   // the times are whole milliseconds
            if (frames >= 1 && std::abs(samples - double(frames * frameLength)) <= slack) {
                const qint64 decoded = (frames - 1) * frameLength;
                if (const std::optional<qint64> audio = statedAsfAudioFrames(decoded, frameLength)) {
                    m_capAtTotal = true;   // the rest of the last frame and the silence after it are no audio
                    return *audio;
                }
                return decoded;
            }
        }
        return decodeLength();
    }
    // MPEG layer I/II (which states nothing): its packets' durations are what decoding gives.
    if (codec == AV_CODEC_ID_MP2 || codec == AV_CODEC_ID_MP1)
        return scanLength();
    return decodeLength();
}

// The audio frames the header states (this system's writer), when the decoded frames fit them: the
// frame the audio ends in completed, then a frame of silence. A count of another meaning, or of a
// file changed since, is not taken.
std::optional<qint64> AudioDecoder::statedAsfAudioFrames(qint64 decoded, int frameLength) const
{
    const AVDictionaryEntry* tag = av_dict_get(m_fmt->metadata, StatedLength::kAsfAudioFramesTag, nullptr, AV_DICT_MATCH_CASE);
    if (!tag || qstrlen(tag->value) != uint(StatedLength::kAsfAudioFramesDigits))
        return std::nullopt;
    bool ok = false;
    const qint64 audio = QByteArray(tag->value).toLongLong(&ok);
    if (!ok || audio <= 0 || audio > decoded - frameLength || audio <= decoded - 2 * frameLength)
        return std::nullopt;
    return audio;
}

// Decodes the whole stream to count its frames (at the file's rate), then goes back to the start.
qint64 AudioDecoder::decodeLength()
{
    m_counted = 0;
    m_countOnly = true;
    try {
        while (decodeSome()) {
        }
    } catch (...) {
        m_countOnly = false;
        throw;
    }
    m_countOnly = false;
    // Open the file again rather than seek: a chained Ogg file cannot go back to its first link.
    reopenAtStart();
    return m_counted;
}

void AudioDecoder::reopenAtStart()
{
    avformat_close_input(&m_fmt);
    int ret = avformat_open_input(&m_fmt, nativePath(m_path).constData(), nullptr, nullptr);
    if (ret >= 0)
        ret = avformat_find_stream_info(m_fmt, nullptr);
    if (ret < 0)
        throw CodecKitError(ckeOpenFailed, QStringLiteral("Cannot open %1 again: %2").arg(m_path, ffmpegError(ret)));
    if (m_streamIndex >= int(m_fmt->nb_streams))
        throw CodecKitError(ckeOpenFailed, QStringLiteral("%1 changed while it was opened").arg(m_path));
    for (unsigned i = 0; i < m_fmt->nb_streams; ++i)
        if (int(i) != m_streamIndex)
            m_fmt->streams[i]->discard = AVDISCARD_ALL;
    avcodec_flush_buffers(m_ctx);
    m_inputDone = false;
    m_drained = false;
    m_readErrors = 0;
}

void AudioDecoder::rewindToFirstPacket()
{
    AVStream* st = m_fmt->streams[m_streamIndex];
    // Back to the very first packet: the container applies the start skip only there.
    const qint64 start = std::min<qint64>(0, st->start_time != AV_NOPTS_VALUE ? st->start_time : 0);
    if (av_seek_frame(m_fmt, m_streamIndex, start, AVSEEK_FLAG_BACKWARD) < 0)
        avformat_seek_file(m_fmt, m_streamIndex, INT64_MIN, start, start, 0);
    avcodec_flush_buffers(m_ctx);
    m_inputDone = false;
    m_drained = false;
    m_readErrors = 0;
}

// The exact length of a compressed stream: the packets' durations less what the container
// marks for skipping (encoder priming at the start, padding at the end). Headers only give
// an estimate (MP3 without its gapless tag, MP2, WMA) or count the padding too.
qint64 AudioDecoder::scanLength()
{
    AVStream* st = m_fmt->streams[m_streamIndex];
    qint64 total = 0;
    bool any = false;
    while (av_read_frame(m_fmt, m_packet) >= 0) {
        if (m_packet->stream_index == m_streamIndex) {
            qint64 duration = m_packet->duration;
            if (duration <= 0) {
                const int frames = av_get_audio_frame_duration2(st->codecpar, m_packet->size);
                duration = frames > 0 ? av_rescale_q(frames, AVRational{1, m_fileRate}, st->time_base) : 0;
            }
            // Skips can reach over more than one packet (MPEG-2 layer III at low rates): subtract
            // them from the sum, not from each packet.
            total += av_rescale_q(duration, st->time_base, AVRational{1, m_fileRate});
            size_t skipSize = 0;
            const uint8_t* skip = av_packet_get_side_data(m_packet, AV_PKT_DATA_SKIP_SAMPLES, &skipSize);
            if (skip && skipSize >= 8)
                total -= qint64(AV_RL32(skip)) + qint64(AV_RL32(skip + 4));
            any = true;
        }
        av_packet_unref(m_packet);
    }
    total = std::max<qint64>(total, 0);
    rewindToFirstPacket();
    if (!any && m_fmt->duration != AV_NOPTS_VALUE && m_fmt->duration > 0)
        return av_rescale(m_fmt->duration, m_fileRate, AV_TIME_BASE);
    return total;
}

int AudioDecoder::codecId() const
{
    if (m_vorbis)
        return int(AV_CODEC_ID_VORBIS);
    return m_ctx ? int(m_ctx->codec_id) : 0;
}

QString AudioDecoder::codecName() const
{
    if (m_vorbis)
        return QStringLiteral("vorbis");
    return m_ctx && m_ctx->codec ? QString::fromLatin1(m_ctx->codec->name) : QString();
}

void AudioDecoder::setOutputFormat(qint32 sampleRate, qint32 channels)
{
    checkFormat(sampleRate, channels);
    if (sampleRate == m_outRate && channels == m_outChannels)
        return;
    // Start again from the current position so that pending audio takes the new format.
    const qint64 pos = decodedPosition();
    m_outRate = sampleRate;
    m_outChannels = channels;
    seekDecoded(pos);
}

void AudioDecoder::resetConverter()
{
    swr_free(&m_swr);
    av_channel_layout_uninit(&m_swrInLayout);
    m_swrInRate = 0;
    m_swrInFormat = -1;
}

// What the converter still holds (its filter's delay) goes to the pending audio.
void AudioDecoder::drainConverter()
{
    if (m_swr)
        convertAppend(m_swr, nullptr, 0, m_outChannels, m_pending);
}

qint64 AudioDecoder::position() const
{
    return decodedPosition() - m_lead;
}

qint64 AudioDecoder::decodedPosition() const
{
    if (m_outRate == m_fileRate)
        return m_base + m_delivered;
    // The file's frame the next output frame comes from: at the end only once all is delivered.
    return m_base + av_rescale_rnd(m_delivered, m_fileRate, m_outRate, AV_ROUND_DOWN);
}

qint64 AudioDecoder::framePosition(AVFrame* frame) const
{
    if (m_vorbis)
        return frame->pts;   // the chain's own exact position
    // WAV: the byte position is exact, while the demuxer's stamps after a seek are derived from
    // a rounded byte rate (IMA ADPCM).
    if (m_formatTag != 0 && m_dataStart >= 0 && frame->pkt_pos >= m_dataStart && m_blockAlign > 0)
        return (frame->pkt_pos - m_dataStart) / m_blockAlign * m_framesPerBlock;
    qint64 pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        pts = frame->pts;
    if (pts == AV_NOPTS_VALUE)
        return -1;
    const qint64 at = av_rescale_q(pts - m_startPts, m_fmt->streams[m_streamIndex]->time_base, AVRational{1, m_fileRate});
    if (m_positionGrid > 0)
        return (at + m_positionGrid / 2) / m_positionGrid * m_positionGrid;
    return at;
}

bool AudioDecoder::decodeSome()
{
    if (m_drained)
        return false;
    if (m_vorbis)
        return decodeVorbis();
    for (;;) {
        int ret = avcodec_receive_frame(m_ctx, m_frame);
        if (ret >= 0) {
            // The MPEG audio decoders label the first frame after a change of rate with the rate
            // before it; the frame's own header knows better (each packet is one frame there).
            if (m_packetRate > 0 && isMpegAudio(m_ctx->codec_id))
                m_frame->sample_rate = m_packetRate;
            if (m_countOnly) {
                const int rate = m_frame->sample_rate > 0 ? m_frame->sample_rate : m_fileRate;
                m_counted += rate == m_fileRate ? m_frame->nb_samples : av_rescale(m_frame->nb_samples, m_fileRate, rate);
            } else {
                takeFrame(m_frame);
            }
            av_frame_unref(m_frame);
            return true;
        }
        if (ret == AVERROR_EOF) {
            if (!m_countOnly)
                drainConverter();
            m_drained = true;
            return false;
        }
        if (ret != AVERROR(EAGAIN)) {
            // A damaged unit: go on with the next one; a decoder that keeps failing ends the data.
            if (++m_readErrors < 10000)
                continue;
            m_drained = true;
            return false;
        }
        if (m_inputDone) {
            m_drained = true;
            return false;
        }
        ret = av_read_frame(m_fmt, m_packet);
        if (ret < 0 && ret != AVERROR_EOF && !avio_feof(m_fmt->pb) && ++m_readErrors < 10000)
            continue;   // damaged data: the demuxer resynchronises on the next readable unit
        if (ret < 0) {
            // End of file, or a truncated or unreadable rest: drain what the decoder holds.
            m_inputDone = true;
            avcodec_send_packet(m_ctx, nullptr);
            continue;
        }
        if (m_packet->stream_index == m_streamIndex) {
            m_packetRate = mpegAudioRate(m_packet->data, m_packet->size);
            ret = avcodec_send_packet(m_ctx, m_packet);
            // A corrupt packet is skipped; the next one may decode again.
            Q_UNUSED(ret);
        }
        av_packet_unref(m_packet);
    }
}

// The chain's next planes as a frame of planar floats, stamped with their exact position.
bool AudioDecoder::decodeVorbis()
{
    constexpr int kReadFrames = 4096;
    const qint64 at = m_vorbis->position();
    float** planes = nullptr;
    long got = m_vorbis->read(&planes, kReadFrames);
    // Damaged data is skipped; a file that keeps failing ends there.
    while (got < 0 && ++m_readErrors < 10000)
        got = m_vorbis->read(&planes, kReadFrames);
    if (got <= 0) {
        drainConverter();
        m_drained = true;
        return false;
    }
    m_frame->nb_samples = int(got);
    m_frame->format = AV_SAMPLE_FMT_FLTP;
    m_frame->sample_rate = m_fileRate;
    m_frame->ch_layout = defaultLayout(m_fileChannels);
    for (int c = 0; c < m_fileChannels; ++c)
        m_frame->data[c] = reinterpret_cast<uint8_t*>(planes[c]);
    m_frame->extended_data = m_frame->data;
    m_frame->pts = m_frame->best_effort_timestamp = at;
    m_frame->pkt_pos = -1;
    takeFrame(m_frame);
    av_frame_unref(m_frame);   // the planes stay the library's
    return true;
}

void AudioDecoder::takeFrame(AVFrame* frame)
{
    if (!m_haveStartPts) {
        qint64 pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        m_startPts = pts != AV_NOPTS_VALUE ? pts : 0;
        m_dataStart = frame->pkt_pos;
        m_haveStartPts = true;
        adoptFirstFrameFormat(frame);
    }
    // Positions count frames at the file's (first) rate; a frame at another rate is measured in those.
    const int rate = frame->sample_rate > 0 ? frame->sample_rate : m_fileRate;
    const auto toFileRate = [&](qint64 n) { return rate == m_fileRate ? n : av_rescale(n, m_fileRate, rate); };
    const auto toFrameRate = [&](qint64 n) { return rate == m_fileRate ? n : av_rescale(n, rate, m_fileRate); };
    const qint64 length = toFileRate(frame->nb_samples);
    int offset = 0;
    if (m_seekTarget >= 0) {
        // Containers stamp only some packets (Ogg: the last of each page); between stamps
        // the position runs on from the previous frame.
        qint64 at = framePosition(frame);
        if (at < 0)
            at = m_runningPos;
        if (at < 0)
            return;   // no stamp seen yet since the seek
        m_runningPos = at + length;
        if (at + length <= m_seekTarget)
            return;   // still before the target
        if (at < m_seekTarget)
            offset = int(std::min<qint64>(toFrameRate(m_seekTarget - at), frame->nb_samples));
        else
            m_base = at;   // the seek landed behind the target
        m_nextPos = std::max(at, m_seekTarget);
        m_seekTarget = -1;
    }
    int frames = frame->nb_samples - offset;
    if (m_capAtTotal && m_totalSamples > 0)
        frames = int(std::clamp<qint64>(toFrameRate(m_totalSamples - m_nextPos), 0, frames));
    m_nextPos += toFileRate(frames);
    if (frames <= 0)
        return;
    if (frame->ch_layout.nb_channels > kMaxChannels)
        throw CodecKitError(ckeReadFailed, QStringLiteral("Too many channels (%1) in %2")
                                               .arg(frame->ch_layout.nb_channels).arg(m_path));
    // A stream may change its channels, rate or sample format between frames (MPEG audio files
    // joined end to end do): the converter is rebuilt for each new input format.
    AVChannelLayout inLayout{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels == 0)
        inLayout = defaultLayout(frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : m_fileChannels);
    else
        av_channel_layout_copy(&inLayout, &frame->ch_layout);
    if (m_swr && (frame->sample_rate != m_swrInRate || frame->format != m_swrInFormat
                  || av_channel_layout_compare(&inLayout, &m_swrInLayout) != 0)) {
        drainConverter();
        resetConverter();
    }
    if (!m_swr) {
        try {
            m_swr = makeConverter(inLayout, AVSampleFormat(frame->format), frame->sample_rate,
                                  defaultLayout(m_outChannels), AV_SAMPLE_FMT_S16, m_outRate, ckeReadFailed);
        } catch (...) {
            av_channel_layout_uninit(&inLayout);
            throw;
        }
        av_channel_layout_uninit(&m_swrInLayout);
        av_channel_layout_copy(&m_swrInLayout, &inLayout);
        m_swrInRate = frame->sample_rate;
        m_swrInFormat = frame->format;
    }
    av_channel_layout_uninit(&inLayout);
    const uint8_t* in[kMaxChannels] = {nullptr};
    const int bps = av_get_bytes_per_sample(AVSampleFormat(frame->format));
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
    const int chans = frame->ch_layout.nb_channels;
    for (int p = 0; p < (planar ? chans : 1); ++p)
        in[p] = frame->extended_data[p] + size_t(offset) * bps * (planar ? 1 : chans);
    convertAppend(m_swr, in, frames, m_outChannels, m_pending);
}

// The stream's header may describe a later part of a joined file (the demuxer looks ahead): the
// first frame decides the file's format. This runs while the object is being made, when the
// output format is still the file's own.
void AudioDecoder::adoptFirstFrameFormat(AVFrame* frame)
{
    const qint32 rate = frame->sample_rate;
    const qint32 channels = frame->ch_layout.nb_channels;
    if (rate > 0 && rate != m_fileRate) {
        if (m_totalSamples > 0)
            m_totalSamples = av_rescale(m_totalSamples, rate, m_fileRate);
        if (m_outRate == m_fileRate)
            m_outRate = rate;
        m_fileRate = rate;
    }
    if (channels > 0 && channels <= kMaxChannels && channels != m_fileChannels) {
        if (m_outChannels == m_fileChannels)
            m_outChannels = channels;
        m_fileChannels = channels;
    }
}

QList<qint16> AudioDecoder::read(qint64 frames)
{
    QList<qint16> result;
    if (frames <= 0)
        return result;
    const size_t wanted = size_t(frames) * m_outChannels;
    while (m_pending.size() - m_pendingOffset < wanted && decodeSome()) {
    }
    const size_t avail = std::min(wanted, m_pending.size() - m_pendingOffset);
    const size_t whole = avail - avail % m_outChannels;
    result.resize(qsizetype(whole));
    if (whole)
        std::memcpy(result.data(), m_pending.data() + m_pendingOffset, whole * sizeof(qint16));
    m_pendingOffset += whole;
    m_delivered += qint64(whole / m_outChannels);
    if (m_pendingOffset > 65536 && m_pendingOffset * 2 > m_pending.size()) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + qsizetype(m_pendingOffset));
        m_pendingOffset = 0;
    }
    return result;
}

qint64 AudioDecoder::seek(qint64 target)
{
    seekDecoded(std::max<qint64>(0, target) + m_lead);
    return position();
}

qint64 AudioDecoder::seekDecoded(qint64 target)
{
    if (target < m_lead)
        target = m_lead;
    if (m_totalSamples > 0 && target > m_totalSamples)
        target = m_totalSamples;
    if (m_vorbis) {
        if (!m_vorbis->seek(target))
            throw CodecKitError(ckeSeekFailed, QStringLiteral("Cannot seek in %1 to frame %2").arg(m_path).arg(target));
        afterSeek(target, target);
        return decodedPosition();
    }
    AVStream* st = m_fmt->streams[m_streamIndex];
    // Lossy decoders need some audio before the target to settle (bit reservoir, overlap). In Ogg
    // the stamps of the first page read after a seek can be off, so start more than a page earlier.
    const bool exactContainer = m_formatTag != 0;
    const qint64 preroll = exactContainer ? 0 : (m_wholeOgg ? m_fileRate * 3 / 2 : m_fileRate / 2);
    const qint64 from = std::max<qint64>(0, target - preroll);
    qint64 ts = m_startPts + av_rescale_q(from, AVRational{1, m_fileRate}, st->time_base);
    if (from == 0)   // the very first packet, where the container applies its start skip
        ts = std::min<qint64>({qint64(0), m_startPts, st->start_time != AV_NOPTS_VALUE ? st->start_time : 0});
    if (exactContainer && m_dataStart >= 0 && m_blockAlign > 0) {
        // WAV: straight to the block that holds the target.
        const qint64 block = target / m_framesPerBlock;
        const qint64 pos = m_dataStart + block * m_blockAlign;
        if (av_seek_frame(m_fmt, m_streamIndex, pos, AVSEEK_FLAG_BYTE) >= 0) {
            afterSeek(target, block * m_framesPerBlock);
            return decodedPosition();
        }
    }
    int ret = av_seek_frame(m_fmt, m_streamIndex, ts, AVSEEK_FLAG_BACKWARD);
    if (ret < 0)
        ret = avformat_seek_file(m_fmt, m_streamIndex, INT64_MIN, ts, ts, 0);
    if (ret < 0)
        ret = av_seek_frame(m_fmt, m_streamIndex, ts, AVSEEK_FLAG_ANY | AVSEEK_FLAG_BACKWARD);
    if (ret < 0)
        throw CodecKitError(ckeSeekFailed, QStringLiteral("Cannot seek in %1: %2").arg(m_path, ffmpegError(ret)));
    afterSeek(target, from == 0 ? 0 : -1);
    return decodedPosition();
}

void AudioDecoder::afterSeek(qint64 target, qint64 knownPos)
{
    if (m_ctx)
        avcodec_flush_buffers(m_ctx);
    resetConverter();
    m_pending.clear();
    m_pendingOffset = 0;
    m_inputDone = false;
    m_drained = false;
    m_seekTarget = target;
    m_runningPos = knownPos;
    m_base = target;
    m_delivered = 0;
    m_nextPos = target;
    m_readErrors = 0;
    // Decode up to the target now, so that the position reported is where reading goes on.
    while (m_seekTarget >= 0 && decodeSome()) {
    }
    m_seekTarget = -1;   // the end came before the target
}

}  // namespace codeckit
