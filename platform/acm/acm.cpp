// Audio compression manager over FFmpeg: adpcm_ima_wav for IMA ADPCM, libswresample for PCM of
// another rate, channel count or sample width.
#include "platform/acm/acm.h"

#include <QByteArray>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace platform {

namespace {

constexpr quint32 maxChannels = 8;
constexpr quint32 maxRate = 768000;

WaveFormatEx readFormat(const void* p)
{
    WaveFormatEx f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

AVSampleFormat pcmSampleFormat(quint16 bits)
{
    switch (bits) {
    case 8: return AV_SAMPLE_FMT_U8;
    case 16: return AV_SAMPLE_FMT_S16;
    case 32: return AV_SAMPLE_FMT_S32;
    default: return AV_SAMPLE_FMT_NONE;
    }
}

bool validPcm(const WaveFormatEx& f)
{
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels >= 1 && f.nChannels <= maxChannels && f.nSamplesPerSec >= 1
        && f.nSamplesPerSec <= maxRate && pcmSampleFormat(f.wBitsPerSample) != AV_SAMPLE_FMT_NONE;
}

int imaSamplesPerBlock(quint16 blockAlign, quint16 channels)
{
    return (int(blockAlign) - 4 * channels) * 8 / (4 * channels) + 1;
}

bool validIma(const WaveFormatEx& f)
{
    return f.wFormatTag == WAVE_FORMAT_IMA_ADPCM && (f.nChannels == 1 || f.nChannels == 2) && f.nSamplesPerSec >= 1
        && f.nSamplesPerSec <= maxRate && f.wBitsPerSample == 4 && f.nBlockAlign > 4 * f.nChannels
        && f.nBlockAlign % (4 * f.nChannels) == 0;
}

AVChannelLayout defaultLayout(int channels)
{
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    return layout;
}

}  // namespace

class AcmStream {
public:
    enum Kind { Pcm, Encode, Decode };

    ~AcmStream()
    {
        avcodec_free_context(&m_codec);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        swr_free(&m_swr);
    }

    MMRESULT init(const WaveFormatEx& src, const WaveFormatEx& dst);
    quint32 sizeFor(quint32 input, bool fromSource) const;
    MMRESULT convert(AcmStreamHeader* h, quint32 flags);

    int m_prepared = 0;

private:
    MMRESULT convertPcm(AcmStreamHeader* h);
    MMRESULT encode(AcmStreamHeader* h, bool padLast);
    MMRESULT decode(AcmStreamHeader* h);

    Kind m_kind = Pcm;
    WaveFormatEx m_src;
    WaveFormatEx m_dst;
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwrContext* m_swr = nullptr;
    int m_samplesPerBlock = 0;
};

MMRESULT AcmStream::init(const WaveFormatEx& src, const WaveFormatEx& dst)
{
    m_src = src;
    m_dst = dst;
    if (validPcm(src) && validPcm(dst)) {
        m_kind = Pcm;
        const bool same = src.nChannels == dst.nChannels && src.nSamplesPerSec == dst.nSamplesPerSec
            && src.wBitsPerSample == dst.wBitsPerSample;
        if (same)
            return mmr::MMSYSERR_NOERROR;
        AVChannelLayout inLayout = defaultLayout(src.nChannels);
        AVChannelLayout outLayout = defaultLayout(dst.nChannels);
        if (swr_alloc_set_opts2(&m_swr, &outLayout, pcmSampleFormat(dst.wBitsPerSample), int(dst.nSamplesPerSec),
                                &inLayout, pcmSampleFormat(src.wBitsPerSample), int(src.nSamplesPerSec), 0, nullptr) < 0
            || swr_init(m_swr) < 0)
            return ACMERR_NOTPOSSIBLE;
        return mmr::MMSYSERR_NOERROR;
    }

    const bool encodeIma = src.wFormatTag == WAVE_FORMAT_PCM && src.wBitsPerSample == 16 && validIma(dst)
        && src.nChannels == dst.nChannels && src.nSamplesPerSec == dst.nSamplesPerSec;
    const bool decodeIma = validIma(src) && dst.wFormatTag == WAVE_FORMAT_PCM && dst.wBitsPerSample == 16
        && src.nChannels == dst.nChannels && src.nSamplesPerSec == dst.nSamplesPerSec;
    if (!encodeIma && !decodeIma)
        return ACMERR_NOTPOSSIBLE;

    const WaveFormatEx& ima = encodeIma ? dst : src;
    m_kind = encodeIma ? Encode : Decode;
    m_samplesPerBlock = imaSamplesPerBlock(ima.nBlockAlign, ima.nChannels);
    const AVCodec* codec = encodeIma ? avcodec_find_encoder(AV_CODEC_ID_ADPCM_IMA_WAV)
                                     : avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_WAV);
    if (!codec)
        return ACMERR_NOTPOSSIBLE;
    m_codec = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_codec || !m_frame || !m_packet)
        return mmr::MMSYSERR_NOMEM;
    m_codec->sample_rate = int(ima.nSamplesPerSec);
    av_channel_layout_default(&m_codec->ch_layout, ima.nChannels);
    m_codec->block_align = ima.nBlockAlign;
    m_codec->bits_per_coded_sample = 4;
    if (encodeIma) {
        m_codec->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        // The encoder takes its block size as an option; it wants a power of two.
        if (ima.nBlockAlign & (ima.nBlockAlign - 1))
            return ACMERR_NOTPOSSIBLE;
        AVDictionary* options = nullptr;
        av_dict_set_int(&options, "block_size", ima.nBlockAlign, 0);
        const int rc = avcodec_open2(m_codec, codec, &options);
        av_dict_free(&options);
        if (rc < 0 || m_codec->frame_size != m_samplesPerBlock)
            return ACMERR_NOTPOSSIBLE;
    } else {
        if (avcodec_open2(m_codec, codec, nullptr) < 0)
            return ACMERR_NOTPOSSIBLE;
    }
    return mmr::MMSYSERR_NOERROR;
}

quint32 AcmStream::sizeFor(quint32 input, bool fromSource) const
{
    const auto blocksUp = [](quint64 bytes, quint64 block) { return (bytes + block - 1) / block; };
    quint64 out = 0;
    switch (m_kind) {
    case Pcm: {
        const WaveFormatEx& a = fromSource ? m_src : m_dst;
        const WaveFormatEx& b = fromSource ? m_dst : m_src;
        const quint64 frames = input / a.nBlockAlign;
        // Resampling keeps a few frames in its filter; leave room for them.
        out = (frames * b.nSamplesPerSec + a.nSamplesPerSec - 1) / a.nSamplesPerSec + 64;
        out *= b.nBlockAlign;
        break;
    }
    case Encode:
    case Decode: {
        const bool fromPcm = (m_kind == Encode) == fromSource;
        const quint64 pcmBlock = quint64(m_samplesPerBlock) * m_src.nChannels * 2;
        const quint64 imaBlock = (m_kind == Encode ? m_dst : m_src).nBlockAlign;
        out = fromPcm ? blocksUp(input, pcmBlock) * imaBlock : blocksUp(input, imaBlock) * pcmBlock;
        break;
    }
    }
    return quint32(qMin<quint64>(out, 0xFFFFFFFFu));
}

MMRESULT AcmStream::convert(AcmStreamHeader* h, quint32 flags)
{
    h->cbSrcLengthUsed = 0;
    h->cbDstLengthUsed = 0;
    MMRESULT rc = mmr::MMSYSERR_NOERROR;
    switch (m_kind) {
    case Pcm: rc = convertPcm(h); break;
    case Encode:
        rc = encode(h, (flags & ACM_STREAMCONVERTF_END) && !(flags & ACM_STREAMCONVERTF_BLOCKALIGN));
        break;
    case Decode: rc = decode(h); break;
    }
    h->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return rc;
}

MMRESULT AcmStream::convertPcm(AcmStreamHeader* h)
{
    const quint32 inAlign = m_src.nBlockAlign ? m_src.nBlockAlign : m_src.nChannels * m_src.wBitsPerSample / 8;
    const quint32 outAlign = m_dst.nBlockAlign ? m_dst.nBlockAlign : m_dst.nChannels * m_dst.wBitsPerSample / 8;
    const quint32 inFrames = h->cbSrcLength / inAlign;
    if (!m_swr) {
        const quint32 frames = qMin(inFrames, h->cbDstLength / outAlign);
        std::memmove(h->pbDst, h->pbSrc, size_t(frames) * inAlign);
        h->cbSrcLengthUsed = frames * inAlign;
        h->cbDstLengthUsed = frames * outAlign;
        return mmr::MMSYSERR_NOERROR;
    }
    quint32 used = 0;
    quint32 produced = 0;
    while (used < inFrames) {
        const int room = int((h->cbDstLength - produced) / outAlign);
        int piece = int(qMin<quint32>(inFrames - used, 4096));
        while (piece > 0 && swr_get_out_samples(m_swr, piece) > room)
            piece /= 2;
        if (piece <= 0)
            break;
        const uint8_t* in[1] = {h->pbSrc + size_t(used) * inAlign};
        uint8_t* out[1] = {h->pbDst + produced};
        const int n = swr_convert(m_swr, out, room, in, piece);
        if (n < 0)
            return mmr::MMSYSERR_ERROR;
        used += quint32(piece);
        produced += quint32(n) * outAlign;
    }
    h->cbSrcLengthUsed = used * inAlign;
    h->cbDstLengthUsed = produced;
    return mmr::MMSYSERR_NOERROR;
}

MMRESULT AcmStream::encode(AcmStreamHeader* h, bool padLast)
{
    const int channels = m_src.nChannels;
    const quint32 pcmBlock = quint32(m_samplesPerBlock) * channels * 2;
    const quint32 imaBlock = m_dst.nBlockAlign;
    quint32 used = 0;
    quint32 produced = 0;
    QByteArray padded;
    while (h->cbDstLength - produced >= imaBlock) {
        const quint32 left = h->cbSrcLength - used;
        const qint16* samples = nullptr;
        quint32 take = pcmBlock;
        if (left >= pcmBlock) {
            samples = reinterpret_cast<const qint16*>(h->pbSrc + used);
        } else if (padLast && left >= quint32(channels) * 2) {
            // The last partial block is completed with silence so that no audio stays behind.
            take = left - left % (channels * 2);
            padded = QByteArray(int(pcmBlock), '\0');
            std::memcpy(padded.data(), h->pbSrc + used, take);
            samples = reinterpret_cast<const qint16*>(padded.constData());
        } else {
            break;
        }
        av_frame_unref(m_frame);
        m_frame->nb_samples = m_samplesPerBlock;
        m_frame->format = m_codec->sample_fmt;
        m_frame->sample_rate = m_codec->sample_rate;
        if (av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout) < 0 || av_frame_get_buffer(m_frame, 0) < 0)
            return mmr::MMSYSERR_NOMEM;
        if (m_codec->sample_fmt == AV_SAMPLE_FMT_S16P) {
            for (int c = 0; c < channels; ++c) {
                auto* plane = reinterpret_cast<qint16*>(m_frame->data[c]);
                for (int i = 0; i < m_samplesPerBlock; ++i)
                    plane[i] = samples[i * channels + c];
            }
        } else {
            std::memcpy(m_frame->data[0], samples, pcmBlock);
        }
        if (avcodec_send_frame(m_codec, m_frame) < 0)
            return mmr::MMSYSERR_ERROR;
        const int rc = avcodec_receive_packet(m_codec, m_packet);
        if (rc < 0 || quint32(m_packet->size) != imaBlock) {
            av_packet_unref(m_packet);
            return mmr::MMSYSERR_ERROR;
        }
        std::memcpy(h->pbDst + produced, m_packet->data, imaBlock);
        av_packet_unref(m_packet);
        produced += imaBlock;
        used += take;
    }
    h->cbSrcLengthUsed = used;
    h->cbDstLengthUsed = produced;
    return mmr::MMSYSERR_NOERROR;
}

MMRESULT AcmStream::decode(AcmStreamHeader* h)
{
    const int channels = m_src.nChannels;
    const quint32 imaBlock = m_src.nBlockAlign;
    const quint32 pcmBlock = quint32(m_samplesPerBlock) * channels * 2;
    quint32 used = 0;
    quint32 produced = 0;
    while (h->cbSrcLength - used >= imaBlock && h->cbDstLength - produced >= pcmBlock) {
        av_packet_unref(m_packet);
        if (av_new_packet(m_packet, int(imaBlock)) < 0)
            return mmr::MMSYSERR_NOMEM;
        std::memcpy(m_packet->data, h->pbSrc + used, imaBlock);
        used += imaBlock;
        if (avcodec_send_packet(m_codec, m_packet) < 0) {
            // A damaged block becomes silence of its length: the audio around it keeps its place.
            std::memset(h->pbDst + produced, 0, pcmBlock);
            produced += pcmBlock;
            continue;
        }
        while (avcodec_receive_frame(m_codec, m_frame) == 0) {
            const quint32 bytes = quint32(m_frame->nb_samples) * channels * 2;
            if (bytes > h->cbDstLength - produced) {
                av_frame_unref(m_frame);
                return mmr::MMSYSERR_ERROR;
            }
            auto* out = reinterpret_cast<qint16*>(h->pbDst + produced);
            if (m_frame->format == AV_SAMPLE_FMT_S16P) {
                for (int c = 0; c < channels; ++c) {
                    const auto* plane = reinterpret_cast<const qint16*>(m_frame->extended_data[c]);
                    for (int i = 0; i < m_frame->nb_samples; ++i)
                        out[i * channels + c] = plane[i];
                }
            } else if (m_frame->format == AV_SAMPLE_FMT_S16) {
                std::memcpy(out, m_frame->data[0], bytes);
            } else {
                av_frame_unref(m_frame);
                return ACMERR_NOTPOSSIBLE;
            }
            produced += bytes;
            av_frame_unref(m_frame);
        }
    }
    av_packet_unref(m_packet);
    h->cbSrcLengthUsed = used;
    h->cbDstLengthUsed = produced;
    return mmr::MMSYSERR_NOERROR;
}

quint16 imaAdpcmBlockAlign(quint32 samplesPerSec, quint16 channels)
{
    const quint32 perChannel = 256 * qMax<quint32>(1, samplesPerSec / 11025);
    return quint16(qMin<quint32>(perChannel * channels, 0x8000));
}

MMRESULT acmFormatTagDetails(AcmFormatTagDetails& details, quint32 flags)
{
    if (flags != ACM_FORMATTAGDETAILSF_FORMATTAG)
        return mmr::MMSYSERR_INVALFLAG;
    switch (details.dwFormatTag) {
    case WAVE_FORMAT_PCM:
        details.cbFormatSize = 16;
        details.szFormatTag = QStringLiteral("PCM");
        return mmr::MMSYSERR_NOERROR;
    case WAVE_FORMAT_IMA_ADPCM:
        details.cbFormatSize = sizeof(ImaAdpcmWaveFormat);
        details.szFormatTag = QStringLiteral("IMA ADPCM");
        return mmr::MMSYSERR_NOERROR;
    default:
        return ACMERR_NOTPOSSIBLE;
    }
}

MMRESULT acmFormatSuggest(const void* src, void* dst, quint32 cbDst, quint32 flags)
{
    if (!src || !dst)
        return mmr::MMSYSERR_INVALPARAM;
    const WaveFormatEx in = readFormat(src);
    if (!validPcm(in) && !validIma(in))
        return ACMERR_NOTPOSSIBLE;
    WaveFormatEx fixed;
    std::memcpy(&fixed, dst, qMin<quint32>(cbDst, sizeof fixed));
    WaveFormatEx out;
    out.wFormatTag = (flags & ACM_FORMATSUGGESTF_WFORMATTAG) ? fixed.wFormatTag : WAVE_FORMAT_PCM;
    out.nChannels = (flags & ACM_FORMATSUGGESTF_NCHANNELS) ? fixed.nChannels : in.nChannels;
    out.nSamplesPerSec = (flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) ? fixed.nSamplesPerSec : in.nSamplesPerSec;
    // Conversions between tags keep rate and channels; PCM may change both.
    const bool fromPcm = in.wFormatTag == WAVE_FORMAT_PCM;
    if (out.wFormatTag == WAVE_FORMAT_PCM) {
        out.wBitsPerSample = (flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) ? fixed.wBitsPerSample : 16;
        if (!fromPcm && (out.nChannels != in.nChannels || out.nSamplesPerSec != in.nSamplesPerSec || out.wBitsPerSample != 16))
            return ACMERR_NOTPOSSIBLE;
        out.nBlockAlign = quint16(out.nChannels * out.wBitsPerSample / 8);
        out.nAvgBytesPerSec = out.nSamplesPerSec * out.nBlockAlign;
        out.cbSize = 0;
        if (!validPcm(out))
            return ACMERR_NOTPOSSIBLE;
        if (cbDst < 16)
            return mmr::MMSYSERR_INVALPARAM;
        std::memcpy(dst, &out, qMin<quint32>(cbDst, sizeof out));
        return mmr::MMSYSERR_NOERROR;
    }
    if (out.wFormatTag == WAVE_FORMAT_IMA_ADPCM) {
        if (!fromPcm || in.wBitsPerSample != 16 || out.nChannels != in.nChannels || out.nSamplesPerSec != in.nSamplesPerSec)
            return ACMERR_NOTPOSSIBLE;
        if (out.nChannels < 1 || out.nChannels > 2)
            return ACMERR_NOTPOSSIBLE;
        if (cbDst < sizeof(ImaAdpcmWaveFormat))
            return mmr::MMSYSERR_INVALPARAM;
        ImaAdpcmWaveFormat ima;
        ima.wfx = out;
        ima.wfx.wBitsPerSample = 4;
        ima.wfx.nBlockAlign = imaAdpcmBlockAlign(out.nSamplesPerSec, out.nChannels);
        ima.wSamplesPerBlock = quint16(imaSamplesPerBlock(ima.wfx.nBlockAlign, out.nChannels));
        ima.wfx.nAvgBytesPerSec = quint32(quint64(out.nSamplesPerSec) * ima.wfx.nBlockAlign / ima.wSamplesPerBlock);
        ima.wfx.cbSize = 2;
        std::memcpy(dst, &ima, sizeof ima);
        return mmr::MMSYSERR_NOERROR;
    }
    return ACMERR_NOTPOSSIBLE;
}

MMRESULT acmStreamOpen(HACMSTREAM* stream, const void* src, const void* dst, quint32 flags)
{
    if (!stream || !src || !dst)
        return mmr::MMSYSERR_INVALPARAM;
    *stream = nullptr;
    if (flags != 0)
        return mmr::MMSYSERR_INVALFLAG;
    auto s = std::make_unique<AcmStream>();
    const MMRESULT rc = s->init(readFormat(src), readFormat(dst));
    if (rc != mmr::MMSYSERR_NOERROR)
        return rc;
    *stream = s.release();
    return mmr::MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, quint32 input, quint32* output, quint32 flags)
{
    if (!stream)
        return mmr::MMSYSERR_INVALHANDLE;
    if (!output)
        return mmr::MMSYSERR_INVALPARAM;
    *output = stream->sizeFor(input, flags == ACM_STREAMSIZEF_SOURCE);
    return mmr::MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, AcmStreamHeader* header, quint32 flags)
{
    if (!stream)
        return mmr::MMSYSERR_INVALHANDLE;
    if (!header || header->cbStruct < 84 || !header->pbSrc || !header->pbDst)
        return mmr::MMSYSERR_INVALPARAM;
    if (flags != 0)
        return mmr::MMSYSERR_INVALFLAG;
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
    ++stream->m_prepared;
    return mmr::MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, AcmStreamHeader* header, quint32 flags)
{
    if (!stream)
        return mmr::MMSYSERR_INVALHANDLE;
    if (!header || header->cbStruct < 84)
        return mmr::MMSYSERR_INVALPARAM;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
        return ACMERR_UNPREPARED;
    if (flags & ~(ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END))
        return mmr::MMSYSERR_INVALFLAG;
    header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
    return stream->convert(header, flags);
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, AcmStreamHeader* header, quint32 flags)
{
    if (!stream)
        return mmr::MMSYSERR_INVALHANDLE;
    if (!header)
        return mmr::MMSYSERR_INVALPARAM;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
        return ACMERR_UNPREPARED;
    header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
    --stream->m_prepared;
    return mmr::MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, quint32 flags)
{
    if (!stream)
        return mmr::MMSYSERR_INVALHANDLE;
    if (stream->m_prepared > 0)
        return ACMERR_BUSY;
    delete stream;
    return mmr::MMSYSERR_NOERROR;
}

QString waveInGetErrorText(MMRESULT code)
{
    return mmErrorText(code);
}

}  // namespace platform
