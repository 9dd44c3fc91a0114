// Tests of the compression manager: suggested formats, stream sizes, IMA ADPCM and PCM conversions.
#include "platform/acm/acm.h"

#include <QVector>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

using namespace platform;

namespace {

// Fills in the derived fields but checks nothing, so tests can also build formats that must be
// refused, such as a rate of 0.
WaveFormatEx pcm(quint32 rate, quint16 channels, quint16 bits = 16)
{
    WaveFormatEx f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = quint16(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// The wanted fields travel in the destination record and the flags mark them as fixed. EXPECT is
// used because the ASSERT macros need a function that returns void.
ImaAdpcmWaveFormat suggestIma(quint32 rate, quint16 channels)
{
    const WaveFormatEx src = pcm(rate, channels);
    ImaAdpcmWaveFormat ima;
    ima.wfx.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
    ima.wfx.nChannels = channels;
    ima.wfx.nSamplesPerSec = rate;
    EXPECT_EQ(acmFormatSuggest(&src, &ima, sizeof ima,
                               ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS | ACM_FORMATSUGGESTF_NSAMPLESPERSEC),
              mmr::MMSYSERR_NOERROR);
    return ima;
}

// Interleaved tone with an amplitude of 8000. Each channel has its own multiple of hz, so swapped
// or mixed channels would show up in a comparison.
QVector<qint16> sine(int frames, int channels, double hz, int rate)
{
    QVector<qint16> v(frames * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[i * channels + c] = qint16(std::lround(8000 * std::sin(2 * M_PI * hz * (c + 1) * i / rate)));
    return v;
}

// Runs bytes through a stream in one header, the way the audio classes do.
QByteArray convertAll(HACMSTREAM s, const QByteArray& in, quint32 flags, quint32* used = nullptr)
{
    // The destination gets the size the stream itself asks for plus 16 bytes, so an estimate that
    // is far too small shows as missing output in the tests that check sizes.
    quint32 dstLen = 0;
    EXPECT_EQ(acmStreamSize(s, quint32(in.size()), &dstLen, ACM_STREAMSIZEF_SOURCE), mmr::MMSYSERR_NOERROR);
    // The header takes a pointer to writable bytes, so the input is copied first.
    QByteArray src = in;
    QByteArray dst(int(dstLen) + 16, '\0');
    AcmStreamHeader h;
    h.pbSrc = reinterpret_cast<quint8*>(src.data());
    h.cbSrcLength = quint32(src.size());
    h.pbDst = reinterpret_cast<quint8*>(dst.data());
    h.cbDstLength = quint32(dst.size());
    EXPECT_EQ(acmStreamPrepareHeader(s, &h), mmr::MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamConvert(s, &h, flags), mmr::MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamUnprepareHeader(s, &h), mmr::MMSYSERR_NOERROR);
    if (used)
        *used = h.cbSrcLengthUsed;
    // The buffer is larger than the result; only the bytes the conversion reported are returned.
    return dst.left(int(h.cbDstLengthUsed));
}

}  // namespace

// The sizes are 16 bytes for PCM, which can do without cbSize, and 20 for IMA ADPCM, which adds
// cbSize and the samples per block. Tag 0x55 stands for one the manager does not handle.
TEST(Acm, FormatTagDetails)
{
    AcmFormatTagDetails d;
    d.dwFormatTag = WAVE_FORMAT_PCM;
    ASSERT_EQ(acmFormatTagDetails(d), mmr::MMSYSERR_NOERROR);
    EXPECT_EQ(d.cbFormatSize, 16u);
    d.dwFormatTag = WAVE_FORMAT_IMA_ADPCM;
    ASSERT_EQ(acmFormatTagDetails(d), mmr::MMSYSERR_NOERROR);
    EXPECT_EQ(d.cbFormatSize, 20u);
    d.dwFormatTag = 0x55;
    EXPECT_EQ(acmFormatTagDetails(d), ACMERR_NOTPOSSIBLE);
}

// Pins the derived fields over several rates. For 44100 Hz stereo the block is 4 * 256 * 2 = 2048
// bytes, it holds (2048 - 8) * 8 / 8 + 1 = 2041 samples per channel, and 44100 * 2048 / 2041 gives
// 44251 bytes per second. The 8000 Hz row covers a rate below 11025, where the block stays at its
// minimum of 256.
TEST(Acm, SuggestsImaAdpcmFormats)
{
    struct Case {
        quint32 rate;
        quint16 channels;
        quint16 blockAlign;
        quint16 samplesPerBlock;
        quint32 avgBytes;
    };
    const Case cases[] = {
        {22050, 1, 512, 1017, 11100},
        {22050, 2, 1024, 1017, 22201},
        {44100, 2, 2048, 2041, 44251},
        {44100, 1, 1024, 2041, 22125},
        {11025, 1, 256, 505, 5588},
        {8000, 1, 256, 505, 4055},
        {48000, 2, 2048, 2041, 48164},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << "/" << c.channels);
        const ImaAdpcmWaveFormat f = suggestIma(c.rate, c.channels);
        // The unary plus makes a temporary int of each packed field, because EXPECT_EQ binds its
        // arguments by reference.
        EXPECT_EQ(+f.wfx.wFormatTag, WAVE_FORMAT_IMA_ADPCM);
        EXPECT_EQ(+f.wfx.nBlockAlign, c.blockAlign);
        EXPECT_EQ(+f.wSamplesPerBlock, c.samplesPerBlock);
        EXPECT_EQ(+f.wfx.nAvgBytesPerSec, c.avgBytes);
        EXPECT_EQ(+f.wfx.wBitsPerSample, 4);
        EXPECT_EQ(+f.wfx.cbSize, 2);
    }
}

TEST(Acm, SuggestRefusesWhatCannotBeConverted)
{
    const WaveFormatEx src = pcm(44100, 2);
    ImaAdpcmWaveFormat small;
    small.wfx.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
    // 18 bytes hold the plain header but not the 20 bytes of an IMA ADPCM record, so the size is
    // refused and not the format.
    EXPECT_EQ(acmFormatSuggest(&src, &small, 18, ACM_FORMATSUGGESTF_WFORMATTAG), mmr::MMSYSERR_INVALPARAM);
    WaveFormatEx other;
    other.wFormatTag = 0x55;
    EXPECT_EQ(acmFormatSuggest(&src, &other, sizeof other, ACM_FORMATSUGGESTF_WFORMATTAG), ACMERR_NOTPOSSIBLE);
    const WaveFormatEx bad = pcm(0, 2);
    WaveFormatEx out;
    EXPECT_EQ(acmFormatSuggest(&bad, &out, sizeof out, 0), ACMERR_NOTPOSSIBLE);
    EXPECT_EQ(acmFormatSuggest(nullptr, &out, sizeof out, 0), mmr::MMSYSERR_INVALPARAM);
}

// Encodes three blocks and a remainder in two calls, as a recorder would at the end of its stream,
// then decodes everything and compares it with the input. Mono and stereo both run because the
// code groups are interleaved by channel.
TEST(Acm, ImaAdpcmRoundTripKeepsWholeBlocksAndLeavesPartialOne)
{
    for (quint16 channels : {quint16(1), quint16(2)}) {
        SCOPED_TRACE(channels);
        const quint32 rate = 22050;
        const ImaAdpcmWaveFormat ima = suggestIma(rate, channels);
        const WaveFormatEx p = pcm(rate, channels);
        HACMSTREAM enc = nullptr;
        HACMSTREAM dec = nullptr;
        ASSERT_EQ(acmStreamOpen(&enc, &p, &ima), mmr::MMSYSERR_NOERROR);
        ASSERT_EQ(acmStreamOpen(&dec, &ima, &p), mmr::MMSYSERR_NOERROR);
        // In mono that is 3 * 1017 + 100 = 3151 frames: three full blocks and 100 frames over.
        const int frames = ima.wSamplesPerBlock * 3 + 100;
        const QVector<qint16> in = sine(frames, channels, 440, int(rate));
        const QByteArray bytes(reinterpret_cast<const char*>(in.constData()), in.size() * 2);

        quint32 used = 0;
        // With BLOCKALIGN the odd frames must stay unread: used is 3 * 1017 * 2 = 6102 bytes in
        // mono, and the next call starts from there.
        const QByteArray encoded = convertAll(enc, bytes, ACM_STREAMCONVERTF_BLOCKALIGN, &used);
        EXPECT_EQ(encoded.size(), 3 * ima.wfx.nBlockAlign);
        EXPECT_EQ(used, quint32(3 * ima.wSamplesPerBlock * channels * 2));
        // The end of the stream completes the last block with silence.
        const QByteArray tail = convertAll(enc, bytes.mid(int(used)), ACM_STREAMCONVERTF_END);
        EXPECT_EQ(tail.size(), ima.wfx.nBlockAlign);

        // The padded tail counts as a full block, so four blocks come back although the input
        // ended inside the fourth.
        const QByteArray decoded = convertAll(dec, encoded + tail, ACM_STREAMCONVERTF_BLOCKALIGN);
        ASSERT_EQ(decoded.size(), 4 * ima.wSamplesPerBlock * channels * 2);
        const auto* out = reinterpret_cast<const qint16*>(decoded.constData());
        double err = 0;
        double sig = 0;
        // Runs over the original samples only, not the padding. err and sig are sums of squares,
        // so 20 dB means the error has less than a hundredth of the signal's energy.
        for (int i = 0; i < in.size(); ++i) {
            err += double(out[i] - in[i]) * (out[i] - in[i]);
            sig += double(in[i]) * in[i];
        }
        EXPECT_GT(10 * std::log10(sig / err), 20.0);   // IMA ADPCM of a clean tone stays well above 20 dB
        // The padding decodes to silence once the step size has settled after the tone.
        for (int i = in.size() + 64 * channels; i < decoded.size() / 2; ++i)
            EXPECT_LE(std::abs(out[i]), 64) << i;

        EXPECT_EQ(acmStreamClose(enc), mmr::MMSYSERR_NOERROR);
        EXPECT_EQ(acmStreamClose(dec), mmr::MMSYSERR_NOERROR);
    }
}

// The same three blocks are decoded twice by one stream, intact and then with the middle one
// damaged. This works because each block's header sets the predictor and step index again, so the
// second run does not depend on the first.
TEST(Acm, DamagedImaBlockDecodesAsSilenceInItsPlace)
{
    const ImaAdpcmWaveFormat ima = suggestIma(22050, 1);
    const WaveFormatEx p = pcm(22050, 1);
    HACMSTREAM enc = nullptr;
    HACMSTREAM dec = nullptr;
    ASSERT_EQ(acmStreamOpen(&enc, &p, &ima), mmr::MMSYSERR_NOERROR);
    ASSERT_EQ(acmStreamOpen(&dec, &ima, &p), mmr::MMSYSERR_NOERROR);
    const QVector<qint16> in = sine(ima.wSamplesPerBlock * 3, 1, 440, 22050);
    QByteArray encoded = convertAll(enc, QByteArray(reinterpret_cast<const char*>(in.constData()), in.size() * 2),
                                    ACM_STREAMCONVERTF_BLOCKALIGN);
    ASSERT_EQ(encoded.size(), 3 * 512);
    const QByteArray good = convertAll(dec, encoded, ACM_STREAMCONVERTF_BLOCKALIGN);
    // Byte 2 of a mono block is where encodeBlock writes the step index, and 88 is the highest the
    // table has. FFmpeg's decoder refuses the block, and decode() writes silence instead.
    encoded[512 + 2] = char(100);   // the middle block's step index, far out of range
    const QByteArray damaged = convertAll(dec, encoded, ACM_STREAMCONVERTF_BLOCKALIGN);
    ASSERT_EQ(damaged.size(), good.size());
    const int blockBytes = ima.wSamplesPerBlock * 2;
    EXPECT_EQ(damaged.left(blockBytes), good.left(blockBytes));
    EXPECT_EQ(damaged.mid(blockBytes, blockBytes), QByteArray(blockBytes, '\0'));
    // The last block matches too: the silence has kept its place, and the damage has not reached
    // beyond its own block.
    EXPECT_EQ(damaged.right(blockBytes), good.right(blockBytes));
    EXPECT_EQ(acmStreamClose(enc), mmr::MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamClose(dec), mmr::MMSYSERR_NOERROR);
}

// The cases cover fewer and more channels with a rate change, a width change alone, and equal
// formats, which take the plain copy. Only silence is sent, so this checks the amount of output
// and not its sound.
TEST(Acm, PcmConversionChangesRateChannelsAndWidth)
{
    struct Case {
        WaveFormatEx src;
        WaveFormatEx dst;
    };
    const Case cases[] = {
        {pcm(44100, 2), pcm(22050, 1)},
        {pcm(22050, 1), pcm(44100, 2)},
        {pcm(8000, 1, 8), pcm(8000, 1)},
        {pcm(48000, 2), pcm(48000, 2)},
    };
    for (const Case& c : cases) {
        // Packed fields are copied out first: streaming takes a reference, and a reference to a
        // misaligned field is undefined.
        const quint32 srcRate = c.src.nSamplesPerSec, dstRate = c.dst.nSamplesPerSec;
        const quint16 srcChannels = c.src.nChannels, dstChannels = c.dst.nChannels;
        SCOPED_TRACE(testing::Message() << srcRate << "/" << srcChannels << " -> " << dstRate << "/" << dstChannels);
        HACMSTREAM s = nullptr;
        ASSERT_EQ(acmStreamOpen(&s, &c.src, &c.dst), mmr::MMSYSERR_NOERROR);
        const int frames = int(c.src.nSamplesPerSec);   // one second
        // Silence in unsigned 8-bit PCM is the middle value 0x80; in the 16-bit formats it is 0.
        const QByteArray in(frames * c.src.nBlockAlign, char(c.src.wBitsPerSample == 8 ? 0x80 : 0));
        quint32 used = 0;
        const QByteArray out = convertAll(s, in, ACM_STREAMCONVERTF_BLOCKALIGN, &used);
        EXPECT_EQ(used, quint32(in.size()));
        const int outFrames = out.size() / c.dst.nBlockAlign;
        // One second of input should give as many frames as the destination rate. No END is
        // passed, so the resampler may still hold some; the tolerance of 64 is the same number of
        // frames that sizeFor adds.
        EXPECT_NEAR(outFrames, int(c.dst.nSamplesPerSec), 64);
        EXPECT_EQ(out.size() % c.dst.nBlockAlign, 0);
        EXPECT_EQ(acmStreamClose(s), mmr::MMSYSERR_NOERROR);
    }
}

// Walks through the refusals first, then one stream through its full order of calls: open,
// prepare, convert, unprepare, close. Convert before prepare and close before unprepare must both
// fail and leave the stream usable.
TEST(Acm, StreamRefusesBadFormatsAndUnpreparedHeaders)
{
    const WaveFormatEx p = pcm(22050, 1);
    ImaAdpcmWaveFormat ima = suggestIma(22050, 1);
    HACMSTREAM s = nullptr;

    ImaAdpcmWaveFormat zeroAlign = ima;
    // A block of 0 bytes cannot hold even the channel header, so validIma turns it down before any
    // block arithmetic runs.
    zeroAlign.wfx.nBlockAlign = 0;
    EXPECT_NE(acmStreamOpen(&s, &zeroAlign, &p), mmr::MMSYSERR_NOERROR);
    EXPECT_EQ(s, nullptr);
    ImaAdpcmWaveFormat rateChange = ima;
    // The rate now differs from the PCM side, and a conversion between tags cannot resample.
    rateChange.wfx.nSamplesPerSec = 44100;
    EXPECT_EQ(acmStreamOpen(&s, &rateChange, &p), ACMERR_NOTPOSSIBLE);
    WaveFormatEx unknown = p;
    unknown.wFormatTag = 0x55;
    EXPECT_EQ(acmStreamOpen(&s, &p, &unknown), ACMERR_NOTPOSSIBLE);
    EXPECT_EQ(acmStreamOpen(&s, nullptr, &p), mmr::MMSYSERR_INVALPARAM);

    ASSERT_EQ(acmStreamOpen(&s, &ima, &p), mmr::MMSYSERR_NOERROR);
    // One mono block at 22050 Hz is 512 bytes. All zero it is still a valid block, with predictor
    // 0 and step index 0, and it decodes to 1017 samples, or 2034 bytes, which fit the 4096.
    quint8 src[512] = {};
    quint8 dst[4096] = {};
    AcmStreamHeader h;
    h.pbSrc = src;
    h.cbSrcLength = sizeof src;
    h.pbDst = dst;
    h.cbDstLength = sizeof dst;
    EXPECT_EQ(acmStreamConvert(s, &h, 0), ACMERR_UNPREPARED);
    ASSERT_EQ(acmStreamPrepareHeader(s, &h), mmr::MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamClose(s), ACMERR_BUSY);   // a prepared header keeps the stream
    ASSERT_EQ(acmStreamConvert(s, &h, ACM_STREAMCONVERTF_BLOCKALIGN), mmr::MMSYSERR_NOERROR);
    EXPECT_EQ(h.cbDstLengthUsed, 1017u * 2);
    ASSERT_EQ(acmStreamUnprepareHeader(s, &h), mmr::MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamClose(s), mmr::MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamClose(nullptr), mmr::MMSYSERR_INVALHANDLE);
}

// A known code has a text, and a number outside the codes gives an empty string.
TEST(Acm, ErrorTexts)
{
    EXPECT_FALSE(waveInGetErrorText(mmr::MMSYSERR_NOMEM).isEmpty());
    EXPECT_TRUE(waveInGetErrorText(99999).isEmpty());
}

namespace {

// The same blocks through FFmpeg's own IMA ADPCM WAV encoder.
QByteArray encodeWithFFmpeg(const QVector<qint16>& interleaved, int channels, int rate, int blockAlign, int blocks)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_ADPCM_IMA_WAV);
    if (!codec)
        return {};
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = rate;
    av_channel_layout_default(&ctx->ch_layout, channels);
    // The encoder's own first sample format is used, so the copy loop below handles both planar
    // and interleaved frames.
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    AVDictionary* options = nullptr;
    // The encoder works out its frame size from this option when it is opened. With the same block
    // size as ours, frame_size should equal the samples per block.
    av_dict_set_int(&options, "block_size", blockAlign, 0);
    QByteArray out;
    if (avcodec_open2(ctx, codec, &options) == 0) {
        AVFrame* frame = av_frame_alloc();
        AVPacket* packet = av_packet_alloc();
        const int perBlock = ctx->frame_size;
        for (int b = 0; b < blocks; ++b) {
            // av_frame_unref at the end of each pass resets the frame, so its size, format and
            // layout are set again before a buffer is requested.
            frame->nb_samples = perBlock;
            frame->format = ctx->sample_fmt;
            av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
            if (av_frame_get_buffer(frame, 0) < 0)
                break;
            for (int i = 0; i < perBlock; ++i)
                for (int c = 0; c < channels; ++c) {
                    // Frame i of block b starts at (b * perBlock + i) * channels in the
                    // interleaved input.
                    const qint16 v = interleaved[(b * perBlock + i) * channels + c];
                    if (ctx->sample_fmt == AV_SAMPLE_FMT_S16P)
                        reinterpret_cast<qint16*>(frame->data[c])[i] = v;
                    else
                        reinterpret_cast<qint16*>(frame->data[0])[i * channels + c] = v;
                }
            if (avcodec_send_frame(ctx, frame) < 0)
                break;
            while (avcodec_receive_packet(ctx, packet) == 0) {
                out.append(reinterpret_cast<const char*>(packet->data), packet->size);
                av_packet_unref(packet);
            }
            av_frame_unref(frame);
        }
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
    av_dict_free(&options);
    avcodec_free_context(&ctx);
    return out;
}

}  // namespace

TEST(Acm, ImaEncoderWritesTheBlocksFFmpegWrites)
{
    // The encoder here allocates nothing per block; its blocks are those of FFmpeg's encoder, bit
    // for bit, so files read the same whoever decodes them.
    struct Case {
        quint32 rate;
        quint16 channels;
        double hz;
    } cases[] = {{22050, 1, 440}, {44100, 2, 330}, {8000, 2, 1000}, {48000, 1, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << "/" << c.channels);
        const ImaAdpcmWaveFormat ima = suggestIma(c.rate, c.channels);
        const WaveFormatEx p = pcm(c.rate, c.channels);
        const int perBlock = ima.wSamplesPerBlock;
        const int blockAlign = ima.wfx.nBlockAlign;
        // Five blocks of tone, of which the third is overwritten with a square wave of 30000 and
        // -30000 that flips every 37 frames. The two tone blocks after it then start from the step
        // index the loud part left behind, which checks that the index runs on between blocks.
        QVector<qint16> in = sine(perBlock * 5, c.channels, c.hz, int(c.rate));
        // Loud steps as well as a tone: the step index must follow them the same way.
        for (int i = perBlock * 2; i < perBlock * 3; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                in[i * c.channels + ch] = qint16((i / 37) % 2 ? 30000 : -30000);
        HACMSTREAM enc = nullptr;
        ASSERT_EQ(acmStreamOpen(&enc, &p, &ima), mmr::MMSYSERR_NOERROR);
        const QByteArray ours =
            convertAll(enc, QByteArray(reinterpret_cast<const char*>(in.constData()), in.size() * 2),
                       ACM_STREAMCONVERTF_BLOCKALIGN);
        EXPECT_EQ(acmStreamClose(enc), mmr::MMSYSERR_NOERROR);
        const QByteArray theirs = encodeWithFFmpeg(in, c.channels, int(c.rate), blockAlign, 5);
        // The size is asserted first, so a missing or failed reference encoder is reported as such
        // and not as a difference in content.
        ASSERT_EQ(theirs.size(), 5 * blockAlign);
        EXPECT_EQ(ours, theirs);
    }
}
