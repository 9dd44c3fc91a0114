// Audio compression manager: IMA ADPCM encoded here (block by block into the caller's buffer, with
// nothing allocated per block) and decoded by FFmpeg's adpcm_ima_wav, libswresample for PCM of
// another rate, channel count or sample width.
#include "platform/acm/acm.h"

#include <QByteArray>
#include <algorithm>
#include <cstdlib>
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

// Both PCM sides must keep to these limits. The IMA ADPCM check shares only the rate limit, since
// it takes no more than two channels. Rates up to 768000 fit an int, so the casts for FFmpeg lose
// nothing.
constexpr quint32 maxChannels = 8;
constexpr quint32 maxRate = 768000;

// Copies the first 18 bytes, so the caller's record needs no alignment and may be longer, such as
// the 20-byte IMA ADPCM one. The extra fields are not read.
WaveFormatEx readFormat(const void* p)
{
    WaveFormatEx f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

// AV_SAMPLE_FMT_NONE doubles as the mark of an unsupported width: validPcm refuses 24 bits, for
// example, because of it. The formats are the interleaved ones, so one buffer pointer per side is
// enough in convertPcm.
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

// Samples per channel in one block: the 4-byte header of each channel holds one sample, and each
// further byte holds two codes. A mono block of 512 bytes gives (512 - 4) * 8 / 4 + 1 = 1017; a
// stereo block of 1024 bytes gives the same.
int imaSamplesPerBlock(quint16 blockAlign, quint16 channels)
{
    return (int(blockAlign) - 4 * channels) * 8 / (4 * channels) + 1;
}

// The block must hold the headers and at least one 4-byte group per channel, and be a multiple of
// 4 * channels so that no group is cut. The channel test comes first, which keeps the remainder
// from dividing by zero. Two channels are also all that ImaEncoder has state for.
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

// IMA ADPCM as WAV files hold it: per block and channel a 4-byte header (the first sample and the
// step index), then groups of 8 four-bit codes per channel, low nibble first. The step index runs
// on from block to block. Codes are chosen as FFmpeg's encoder chooses them, and the predictor
// follows the standard decoder exactly, so what is read back is what the encoder heard.
class ImaEncoder {
public:
    // samples is interleaved and holds samplesPerBlock * channels values; out must take a whole
    // block. 1017 mono samples make 4 header bytes and 127 groups of 4 bytes, 512 in all.
    void encodeBlock(const qint16* samples, int samplesPerBlock, int channels, quint8* out)
    {
        for (int c = 0; c < channels; ++c) {
            Channel& ch = m_channels[c];
            // The predictor restarts from the exact sample in each block, so coding error does not
            // pass from one block to the next. Only the step index is carried over.
            ch.predictor = samples[c];
            out[0] = quint8(ch.predictor & 0xFF);
            out[1] = quint8((ch.predictor >> 8) & 0xFF);
            out[2] = quint8(ch.index);
            out[3] = 0;
            out += 4;
        }
        const int groups = (samplesPerBlock - 1) / 8;
        for (int g = 0; g < groups; ++g) {
            for (int c = 0; c < channels; ++c) {
                Channel& ch = m_channels[c];
                // The 1 skips the frame already stored in the headers. In stereo, group 1 of
                // channel 1 starts at value (1 + 8) * 2 + 1 = 19, the second channel of frame 9.
                const qint16* s = samples + (1 + g * 8) * channels + c;
                for (int j = 0; j < 8; j += 2) {
                    // The two codes are made in separate statements because code() changes the
                    // channel's state: the earlier sample must be coded first, whatever order an
                    // expression would be evaluated in.
                    const quint8 low = code(ch, s[j * channels]);
                    const quint8 high = code(ch, s[(j + 1) * channels]);
                    *out++ = quint8(low | (high << 4));
                }
            }
        }
    }

private:
    // The state a decoder would have at the same point: the last value it put out, within 16 bits,
    // and its place in the step table, from 0 to 88.
    struct Channel {
        int predictor = 0;
        int index = 0;
    };

    // Codes one sample as a sign bit and three bits of magnitude in quarters of the step, then
    // moves the state as a decoder will. From predictor 0 and index 0 (step 7), sample 10 gives
    // magnitude 40 / 7 = 5, a difference of 11 * 7 >> 3 = 9, predictor 9 and index 4.
    static quint8 code(Channel& ch, int sample)
    {
        static constexpr int steps[89] = {
            7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80, 88, 97,
            107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658, 724,
            796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026,
            4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500,
            20350, 22385, 24623, 27086, 29794, 32767};
        // Magnitudes 0 to 3 move one place down the step table and 4 to 7 move 2 to 8 places up,
        // so the step shrinks slowly in quiet passages and grows fast at a jump.
        static constexpr int indexStep[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
        const int step = steps[ch.index];
        const int delta = sample - ch.predictor;
        // A jump too large for three bits is held at 7; the following samples catch up as the step
        // grows.
        const int magnitude = std::min(7, std::abs(delta) * 4 / step);
        const quint8 nibble = quint8(magnitude | (delta < 0 ? 8 : 0));
        // The predictor takes the value rebuilt from the code, not the sample itself. Using the
        // sample would let encoder and decoder drift apart within a block.
        const int diff = ((2 * magnitude + 1) * step) >> 3;
        ch.predictor = std::clamp(delta < 0 ? ch.predictor - diff : ch.predictor + diff, -32768, 32767);
        ch.index = std::clamp(ch.index + indexStep[magnitude], 0, 88);
        return nibble;
    }

    Channel m_channels[2];
};

// One open conversion, the object behind an HACMSTREAM. Its state lasts from one convert call to
// the next, so a long stream can be passed in pieces, in order: the resampler's filter, the
// encoder's step index and the decoder context all depend on what came before.
class AcmStream {
public:
    enum Kind { Pcm, Encode, Decode };

    // The FFmpeg free functions accept pointers that are still null, so this also serves a stream
    // whose init stopped halfway.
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

    // Headers prepared and not yet unprepared; acmStreamClose refuses while this is above zero.
    int m_prepared = 0;

private:
    MMRESULT convertPcm(AcmStreamHeader* h, bool drain);
    MMRESULT encode(AcmStreamHeader* h, bool padLast);
    MMRESULT decode(AcmStreamHeader* h);

    Kind m_kind = Pcm;
    WaveFormatEx m_src;
    WaveFormatEx m_dst;
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    // Stays null for PCM of identical format, which convertPcm takes as the sign to copy.
    SwrContext* m_swr = nullptr;
    // Counted per channel, with the header's sample included; set for Encode and Decode only.
    int m_samplesPerBlock = 0;
    ImaEncoder m_ima;
    QByteArray m_padded;   // a last partial block completed with silence
};

// Picks the kind from the two formats and makes what that kind needs. Two PCM formats may differ
// in everything validPcm allows; otherwise one side must be IMA ADPCM and the other 16-bit PCM of
// the same rate and channel count. After a failure the object is not usable, and acmStreamOpen
// destroys it.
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

    // The PCM side is not put through validPcm here: validIma bounds the channels and rate of the
    // other side, and the equality tests carry those bounds over.
    const bool encodeIma = src.wFormatTag == WAVE_FORMAT_PCM && src.wBitsPerSample == 16 && validIma(dst)
        && src.nChannels == dst.nChannels && src.nSamplesPerSec == dst.nSamplesPerSec;
    const bool decodeIma = validIma(src) && dst.wFormatTag == WAVE_FORMAT_PCM && dst.wBitsPerSample == 16
        && src.nChannels == dst.nChannels && src.nSamplesPerSec == dst.nSamplesPerSec;
    if (!encodeIma && !decodeIma)
        return ACMERR_NOTPOSSIBLE;

    const WaveFormatEx& ima = encodeIma ? dst : src;
    m_kind = encodeIma ? Encode : Decode;
    m_samplesPerBlock = imaSamplesPerBlock(ima.nBlockAlign, ima.nChannels);
    if (encodeIma) {
        // Blocks of any whole number of 8-sample groups; the silence for a last partial block is
        // made here, once.
        if ((m_samplesPerBlock - 1) % 8 != 0)
            return ACMERR_NOTPOSSIBLE;
        // One block of PCM in bytes: 1017 samples in mono take 2034.
        m_padded = QByteArray(qsizetype(m_samplesPerBlock) * ima.nChannels * 2, '\0');
        m_ima = ImaEncoder();
        return mmr::MMSYSERR_NOERROR;
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_WAV);
    if (!codec)
        return ACMERR_NOTPOSSIBLE;
    m_codec = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_codec || !m_frame || !m_packet)
        return mmr::MMSYSERR_NOMEM;
    // Bare blocks come with no container to describe them, so the decoder is told the rate,
    // layout, block size and code width by hand, before it is opened.
    m_codec->sample_rate = int(ima.nSamplesPerSec);
    av_channel_layout_default(&m_codec->ch_layout, ima.nChannels);
    m_codec->block_align = ima.nBlockAlign;
    m_codec->bits_per_coded_sample = 4;
    if (avcodec_open2(m_codec, codec, nullptr) < 0)
        return ACMERR_NOTPOSSIBLE;
    return mmr::MMSYSERR_NOERROR;
}

// Answers in either direction: the destination bytes that input source bytes need, or the source
// bytes that belong to input destination bytes. The sums run in 64 bits.
quint32 AcmStream::sizeFor(quint32 input, bool fromSource) const
{
    // Rounds up to whole blocks: 2035 bytes of 2034-byte blocks count as 2.
    const auto blocksUp = [](quint64 bytes, quint64 block) { return (bytes + block - 1) / block; };
    quint64 out = 0;
    switch (m_kind) {
    case Pcm: {
        const WaveFormatEx& a = fromSource ? m_src : m_dst;
        const WaveFormatEx& b = fromSource ? m_dst : m_src;
        // Going from 44100 Hz stereo to 22050 Hz mono, both 16-bit, 176400 bytes are 44100 frames;
        // they become 22050 + 64 = 22114 frames, or 44228 bytes.
        const quint64 frames = input / a.nBlockAlign;
        // Resampling keeps a few frames in its filter; leave room for them.
        out = (frames * b.nSamplesPerSec + a.nSamplesPerSec - 1) / a.nSamplesPerSec + 64;
        out *= b.nBlockAlign;
        break;
    }
    case Encode:
    case Decode: {
        // The input is PCM when an encoder is asked by source or a decoder by destination; in the
        // other two cases it is IMA ADPCM.
        const bool fromPcm = (m_kind == Encode) == fromSource;
        const quint64 pcmBlock = quint64(m_samplesPerBlock) * m_src.nChannels * 2;
        const quint64 imaBlock = (m_kind == Encode ? m_dst : m_src).nBlockAlign;
        out = fromPcm ? blocksUp(input, pcmBlock) * imaBlock : blocksUp(input, imaBlock) * pcmBlock;
        break;
    }
    }
    // A size beyond 32 bits is held at the largest value instead of wrapping to a small one.
    return quint32(qMin<quint64>(out, 0xFFFFFFFFu));
}

// The counts are cleared first and the converters set them only on success, so a header that comes
// back with an error reports nothing used. DONE is set in either case.
MMRESULT AcmStream::convert(AcmStreamHeader* h, quint32 flags)
{
    h->cbSrcLengthUsed = 0;
    h->cbDstLengthUsed = 0;
    MMRESULT rc = mmr::MMSYSERR_NOERROR;
    switch (m_kind) {
    case Pcm: rc = convertPcm(h, (flags & ACM_STREAMCONVERTF_END) && !(flags & ACM_STREAMCONVERTF_BLOCKALIGN)); break;
    case Encode:
        rc = encode(h, (flags & ACM_STREAMCONVERTF_END) && !(flags & ACM_STREAMCONVERTF_BLOCKALIGN));
        break;
    case Decode: rc = decode(h); break;
    }
    h->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return rc;
}

MMRESULT AcmStream::convertPcm(AcmStreamHeader* h, bool drain)
{
    // validPcm does not look at the block alignment, so a zero is replaced by the computed frame
    // size: two channels of 16 bits give 4 bytes.
    const quint32 inAlign = m_src.nBlockAlign ? m_src.nBlockAlign : m_src.nChannels * m_src.wBitsPerSample / 8;
    const quint32 outAlign = m_dst.nBlockAlign ? m_dst.nBlockAlign : m_dst.nChannels * m_dst.wBitsPerSample / 8;
    const quint32 inFrames = h->cbSrcLength / inAlign;
    if (!m_swr) {
        const quint32 frames = qMin(inFrames, h->cbDstLength / outAlign);
        // memmove, because with equal formats the caller may pass overlapping buffers or the same
        // one twice.
        std::memmove(h->pbDst, h->pbSrc, size_t(frames) * inAlign);
        h->cbSrcLengthUsed = frames * inAlign;
        h->cbDstLengthUsed = frames * outAlign;
        return mmr::MMSYSERR_NOERROR;
    }
    // used counts frames while produced counts bytes, so only used is multiplied when the header
    // is filled in.
    quint32 used = 0;
    quint32 produced = 0;
    while (used < inFrames) {
        const int room = int((h->cbDstLength - produced) / outAlign);
        int piece = int(qMin<quint32>(inFrames - used, 4096));
        // swr_get_out_samples gives an upper bound for the output of a piece. Halving until it
        // fits keeps the resampler from taking input whose output has no room; at zero the loop
        // ends and the rest of the source stays with the caller.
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
    // At the end of a stream the frames the resampler's filter still holds come out too.
    while (drain && used == inFrames) {
        const int room = int((h->cbDstLength - produced) / outAlign);
        if (room <= 0)
            break;
        uint8_t* out[1] = {h->pbDst + produced};
        // A null input asks for the buffered frames. This is reached only when all whole source
        // frames have gone in; otherwise the held frames would be flushed ahead of audio still
        // waiting.
        const int n = swr_convert(m_swr, out, room, nullptr, 0);
        if (n < 0)
            return mmr::MMSYSERR_ERROR;
        if (n == 0)
            break;
        produced += quint32(n) * outAlign;
    }
    h->cbSrcLengthUsed = used * inAlign;
    h->cbDstLengthUsed = produced;
    return mmr::MMSYSERR_NOERROR;
}

MMRESULT AcmStream::encode(AcmStreamHeader* h, bool padLast)
{
    // Whole blocks straight from the caller's buffer into the destination: nothing is allocated
    // per block (the last partial block is completed with silence in a buffer made at open).
    const int channels = m_src.nChannels;
    const quint32 pcmBlock = quint32(m_samplesPerBlock) * channels * 2;
    const quint32 imaBlock = m_dst.nBlockAlign;
    quint32 used = 0;
    quint32 produced = 0;
    // produced grows by one block only after this test has passed, so the unsigned subtraction
    // cannot wrap.
    while (h->cbDstLength - produced >= imaBlock) {
        const quint32 left = h->cbSrcLength - used;
        const qint16* samples = nullptr;
        quint32 take = pcmBlock;
        if (left >= pcmBlock) {
            samples = reinterpret_cast<const qint16*>(h->pbSrc + used);
        } else if (padLast && left >= quint32(channels) * 2) {
            // The last partial block is completed with silence so that no audio stays behind.
            take = left - left % (channels * 2);
            // The buffer is kept between calls and may still hold an earlier tail, so all of it is
            // cleared before the copy.
            std::memset(m_padded.data(), 0, pcmBlock);
            std::memcpy(m_padded.data(), h->pbSrc + used, take);
            samples = reinterpret_cast<const qint16*>(m_padded.constData());
        } else {
            break;
        }
        m_ima.encodeBlock(samples, m_samplesPerBlock, channels, h->pbDst + produced);
        produced += imaBlock;
        // After a padded block less than one frame is left, so the padding branch runs at most
        // once per call.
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
    // Both a whole source block and room for its full PCM are required, which is also what lets a
    // damaged block be filled with silence without another check.
    while (h->cbSrcLength - used >= imaBlock && h->cbDstLength - produced >= pcmBlock) {
        av_packet_unref(m_packet);
        // The packet is allocated by FFmpeg because its decoders may read past the data and need
        // the padding that av_new_packet adds; the caller's buffer promises none.
        if (av_new_packet(m_packet, int(imaBlock)) < 0)
            return mmr::MMSYSERR_NOMEM;
        std::memcpy(m_packet->data, h->pbSrc + used, imaBlock);
        // Counted before the decoder sees it, so a refused block is passed over and not offered
        // again.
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
                // Planar output has one array per channel; sample i of channel c goes to i *
                // channels + c.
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

// 256 bytes per channel for each whole 11025 Hz of rate, and at least 256: 8000 Hz gives 256,
// 22050 Hz gives 512, 48000 Hz stereo gives 1024 * 2 = 2048. The cap matters at the top: 768000 Hz
// stereo would be 35328 and becomes 32768.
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
        // A PCM record may end before cbSize, which leaves 18 - 2 = 16 bytes.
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

// dst is read before it is written: the fields named by flags are kept, the others come from src
// or defaults, and the derived fields are computed anew. The combinations accepted across tags
// follow those AcmStream::init can open.
MMRESULT acmFormatSuggest(const void* src, void* dst, quint32 cbDst, quint32 flags)
{
    if (!src || !dst)
        return mmr::MMSYSERR_INVALPARAM;
    const WaveFormatEx in = readFormat(src);
    if (!validPcm(in) && !validIma(in))
        return ACMERR_NOTPOSSIBLE;
    WaveFormatEx fixed;
    // Never reads past cbDst; fields a short buffer does not reach stay zero.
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
        // A 16-byte destination gets the record without cbSize, a larger one all 18 bytes.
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
        // The block size must be settled first, as both other values follow from it. At 22050 Hz
        // mono this is 22050 * 512 / 1017 = 11100, rounded down. The product needs 64 bits at high
        // rates.
        ima.wfx.nAvgBytesPerSec = quint32(quint64(out.nSamplesPerSec) * ima.wfx.nBlockAlign / ima.wSamplesPerBlock);
        ima.wfx.cbSize = 2;
        std::memcpy(dst, &ima, sizeof ima);
        return mmr::MMSYSERR_NOERROR;
    }
    return ACMERR_NOTPOSSIBLE;
}

// On success the caller owns the stream and gives it back through acmStreamClose. When the flags
// or formats are refused, the handle has already been set to null.
MMRESULT acmStreamOpen(HACMSTREAM* stream, const void* src, const void* dst, quint32 flags)
{
    if (!stream || !src || !dst)
        return mmr::MMSYSERR_INVALPARAM;
    *stream = nullptr;
    if (flags != 0)
        return mmr::MMSYSERR_INVALFLAG;
    // Held by a unique_ptr until init succeeds, so an early return destroys a half-built stream.
    auto s = std::make_unique<AcmStream>();
    const MMRESULT rc = s->init(readFormat(src), readFormat(dst));
    if (rc != mmr::MMSYSERR_NOERROR)
        return rc;
    *stream = s.release();
    return mmr::MMSYSERR_NOERROR;
}

// Any flag value other than ACM_STREAMSIZEF_SOURCE is taken as a question from the destination
// side.
MMRESULT acmStreamSize(HACMSTREAM stream, quint32 input, quint32* output, quint32 flags)
{
    if (!stream)
        return mmr::MMSYSERR_INVALHANDLE;
    if (!output)
        return mmr::MMSYSERR_INVALPARAM;
    *output = stream->sizeFor(input, flags == ACM_STREAMSIZEF_SOURCE);
    return mmr::MMSYSERR_NOERROR;
}

// Allocates nothing: it checks the buffers, marks the header and counts it. Each successful call
// needs its unprepare before the stream can be closed.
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
    // The buffer pointers are checked when a header is prepared and not again here, so an
    // unprepared header must not get through.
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
    // Also keeps a second unprepare of the same header from lowering the count twice.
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
