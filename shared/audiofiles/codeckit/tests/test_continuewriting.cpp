// An MPEG audio file written on after its last whole frame: the earlier frames stay byte for byte,
// silence costs whole silent frames, and the Info frame states the whole file as the encoder's own
// Info frame would (frame count, length, the checksums of the audio and of the tag as it made them).
#include "shared/audiofiles/codeckit/codecfileobject.h"
#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/codeckit/mpegaudioframes.h"
#include "shared/audiofiles/codeckit/oggpages.h"
#include "shared/audiofiles/codeckit/statedlength.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

extern "C" {
#include <libavutil/crc.h>
}

namespace {

// One row of kCases. Rate and channels are given to both the encoder and the sample arrays by
// setFormat, so the frame counts the tests write, scan and decode are on one scale.
struct Case {
    const char* name;
    qint32 codec;
    const char* ext;
    int rate;
    int channels;
    int kbps;
};

// OnlyAStreamOfTheSameFormatIsContinued picks rows by position: it writes with row 0 and continues
// with row 1, so row 0 must stay an MP3 row and row 1 must differ from it in rate or channels.
const Case kCases[] = {
    {"MP3", CodecFileObject::codecMP3, "mp3", 44100, 2, 128},
    {"MP3Low", CodecFileObject::codecMP3, "mp3", 8000, 1, 32},
    {"MP2", CodecFileObject::codecMP2, "mp2", 16000, 1, 64},
    {"OGG", CodecFileObject::codecOGG, "ogg", 22050, 1, 48},
};

// Interleaved samples of a sine that starts at phase zero on every call, so equal arguments give
// equal samples and a test can compare against a second copy.
QList<qint16> tone(qint64 frames, int channels)
{
    QList<qint16> s(frames * channels);
    // The integer division gives all channels of a frame the same value: in stereo, i = 4 and i =
    // 5 both take the sine at frame 2.
    for (qint64 i = 0; i < s.size(); ++i)
        s[i] = qint16(8000 * std::sin(double(i / channels) * 0.07));
    return s;
}

void setFormat(CodecFileObject& f, const Case& c)
{
    if (c.codec == CodecFileObject::codecMP3)
        f.SetFormatMP3(CodecFormat{c.rate, qint16(c.channels), c.kbps});
    else if (c.codec == CodecFileObject::codecOGG)
        f.SetFormatOGG(c.rate, c.channels, c.kbps);
    else
        f.SetFormatMP2(c.rate, c.kbps, c.channels);
    f.SetArrayFormat(c.rate, c.channels);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty instead of failing the test here.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The Info frame's frame count, and whether its tag's checksum and its checksum of the audio
// frames after it hold (-1: no Info frame).
qint64 infoFrames(const QString& path, bool* checksumHolds, bool* musicChecksumHolds)
{
    codeckit::MpegStream s;
    // A failed scan also gives -1, and both flags are then left as the caller set them.
    if (!codeckit::scanMpegStream(path, &s) || s.infoOffset < 0)
        return -1;
    const QByteArray all = readAll(path);
    // From here on p is the start of the Info frame, and infoTagOffset counts from there, not from
    // the start of the file.
    const auto* p = reinterpret_cast<const uchar*>(all.constData() + s.infoOffset);
    const int tag = s.infoTagOffset;
    const quint32 flags = quint32(p[tag + 4]) << 24 | quint32(p[tag + 5]) << 16 | quint32(p[tag + 6]) << 8 | p[tag + 7];
    const qint64 frames = qint64(quint32(p[tag + 8]) << 24 | quint32(p[tag + 9]) << 16 | quint32(p[tag + 10]) << 8 | p[tag + 11]);
    // The optional fields before the encoder's part are present only when their flag bit is set,
    // so its start has to be added up. With all four bits set they take 4 + 4 + 100 + 4 = 112
    // bytes, which puts it at tag + 120. The checksum of the audio lies 32 bytes into that part
    // and the tag's own 34 bytes in.
    const int lame = tag + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
    const quint16 stored = quint16(p[lame + 34] << 8 | p[lame + 35]);
    QByteArray blank(reinterpret_cast<const char*>(p), 190);
    blank[lame + 34] = blank[lame + 35] = 0;
    *checksumHolds = stored == quint16(av_crc(av_crc_get_table(AV_CRC_16_ANSI_LE), 0,
                                              reinterpret_cast<const uint8_t*>(blank.constData()), 190));
    const quint16 music = quint16(p[lame + 32] << 8 | p[lame + 33]);
    // Only the whole frames the scan found count towards this checksum: the Info frame before them
    // and any bytes past the last whole frame stay out.
    const QByteArray audio = all.mid(s.framesOffset, s.end - s.framesOffset);
    *musicChecksumHolds = music == quint16(av_crc(av_crc_get_table(AV_CRC_16_ANSI_LE), 0,
                                                  reinterpret_cast<const uint8_t*>(audio.constData()), size_t(audio.size())));
    return frames;
}

qint64 decodedFrames(const QString& path, int rate, int channels)
{
    CodecFileObject f;
    f.SetArrayFormat(rate, channels);
    f.OpenForReading(path);
    qint64 frames = 0;
    // Reads until an empty block comes back. A block holds interleaved samples, hence the division
    // by the channel count.
    for (QList<qint16> got; !(got = f.ReadSamples(rate)).isEmpty();)
        frames += got.size() / channels;
    return frames;
}

class ContinueWriting : public ::testing::TestWithParam<Case> {};

TEST_P(ContinueWriting, EarlierFramesStayAndTheLengthIsStatedWhole)
{
    const Case& c = GetParam();
    const bool ogg = c.codec == CodecFileObject::codecOGG;
    const QString path = QDir(testsupport::makeTempFolder(QStringLiteral("continue"))).filePath(QStringLiteral("seg.") + QLatin1String(c.ext));
    {
        CodecFileObject f;
        setFormat(f, c);
        f.CreateForWriting(path, c.codec);
        f.WriteSamples(tone(3 * c.rate, c.channels));
        f.CloseFile();
    }
    const QByteArray earlier = readAll(path);
    // The earlier audio as it lies in the file: from / to.
    qint64 from = 0;
    qint64 to = 0;
    // Taken from the scan and not from the three seconds written, because MPEG audio comes in
    // whole frames: 48000 samples at 16000 Hz are no multiple of 1152.
    qint64 heldFrames = 0;
    codeckit::MpegStream before;
    if (ogg) {
        codeckit::OggChain chain;
        ASSERT_TRUE(codeckit::scanOggChain(path, &chain));
        to = chain.end;
        heldFrames = chain.frames;
    } else {
        ASSERT_TRUE(codeckit::scanMpegStream(path, &before));
        // The comparison starts after the Info frame, whose counts have to change; an Ogg file is
        // compared from its first byte.
        from = before.framesOffset;
        to = before.end;
        heldFrames = before.frames * before.first.samplesPerFrame;
    }
    bool holds = false;
    bool musicHolds = false;
    // Run on the encoder's untouched output first, so that a mismatch after the continuation
    // points at the continuation and not at how infoFrames computes the checksums.
    if (c.codec == CodecFileObject::codecMP3) {
        ASSERT_GT(infoFrames(path, &holds, &musicHolds), 0);
        ASSERT_TRUE(holds) << "the encoder's own checksum is not made as this test makes it";
        ASSERT_TRUE(musicHolds) << "the encoder's own checksum of the audio is not made as this test makes it";
    }
    // A cut-off frame or page at the end, as a killed writer leaves one, is no audio.
    if (!ogg) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // The first 40 bytes of a real frame carry a valid header but not the whole body: the
        // shortest frame among the cases, 32 kbps at 8000 Hz, takes 288 bytes.
        f.write(earlier.mid(from, 40));
    }
    {
        CodecFileObject f;
        setFormat(f, c);
        f.ContinueWriting(path, c.codec);
        // The count starts at what the file already holds, per channel, and the cut-off frame is
        // not in it.
        EXPECT_EQ(f.TotalSamples(), heldFrames);
        EXPECT_TRUE(f.WriteSilence(2 * c.rate));
        EXPECT_FALSE(f.WriteSilence(c.rate)) << "silence after audio is encoded";
        f.WriteSamples(tone(2 * c.rate, c.channels));
        f.CloseFile();
    }
    const QByteArray all = readAll(path);
    // Byte for byte up to the earlier end, but for an Info frame's counts.
    EXPECT_EQ(all.mid(from, to - from), earlier.mid(from, to - from));
    // Without an Info frame both sides are empty and the check below holds by itself; with one,
    // whatever lies before it must be unchanged.
    const qint64 info = before.infoOffset < 0 ? 0 : before.infoOffset;
    EXPECT_EQ(all.left(info), earlier.left(info));
    const qint64 decoded = decodedFrames(path, c.rate, c.channels);
    const double frame = ogg ? 1024 : before.first.samplesPerFrame;
    // Two seconds of silence and two of tone make 4 * rate; the WriteSilence call that returned
    // false must add nothing. The tolerance is for codec delay and padding to whole frames. At
    // 8000 Hz it is 2 * 576 + 1200 = 2352 samples, so a lost or extra second still fails.
    EXPECT_NEAR(double(decoded), double(heldFrames + 4 * c.rate), 2 * frame + 1200);
    if (ogg) {
        codeckit::OggChain after;
        ASSERT_TRUE(codeckit::scanOggChain(path, &after));
        // The continuation is a second logical stream chained after the first, with a serial
        // number of its own, so the earlier pages can stay as they are.
        EXPECT_EQ(after.serials.size(), 2);
        EXPECT_EQ(after.end, all.size());
    } else {
        codeckit::MpegStream after;
        ASSERT_TRUE(codeckit::scanMpegStream(path, &after));
        // Nothing may follow the last whole frame, so the 40 bytes added above cannot still be at
        // the end.
        EXPECT_EQ(after.end, all.size());
        if (c.codec == CodecFileObject::codecMP3) {
            EXPECT_EQ(infoFrames(path, &holds, &musicHolds), after.frames);
            EXPECT_TRUE(holds);
            EXPECT_TRUE(musicHolds) << "the checksum of the audio frames is the first run's";
            // What a reader is told on opening is what decoding gives.
            const auto stated = codeckit::StatedLength::mpegLayer3(path);
            ASSERT_TRUE(stated.has_value());
            // Exact, unlike the tolerance above: the stated length has to match the decoder to the
            // sample.
            EXPECT_EQ(*stated, decoded);
        }
    }
}

// Opening and closing alone must not rewrite an Info frame or chain on an empty Ogg stream.
TEST_P(ContinueWriting, AContinuationWithoutAudioLeavesTheFileAsItWas)
{
    const Case& c = GetParam();
    const QString path = QDir(testsupport::makeTempFolder(QStringLiteral("nothing"))).filePath(QStringLiteral("seg.") + QLatin1String(c.ext));
    {
        CodecFileObject f;
        setFormat(f, c);
        f.CreateForWriting(path, c.codec);
        f.WriteSamples(tone(c.rate, c.channels));
        f.CloseFile();
    }
    const QByteArray earlier = readAll(path);
    {
        CodecFileObject f;
        setFormat(f, c);
        f.ContinueWriting(path, c.codec);
        f.CloseFile();
    }
    EXPECT_EQ(readAll(path), earlier);
}

// The row's name becomes the end of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, ContinueWriting, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ContinueWritingRefusals, OnlyAStreamOfTheSameFormatIsContinued)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("refuse"));
    const QString mp3 = QDir(folder).filePath(QStringLiteral("seg.mp3"));
    {
        CodecFileObject f;
        setFormat(f, kCases[0]);
        f.CreateForWriting(mp3, CodecFileObject::codecMP3);
        f.WriteSamples(tone(44100, 2));
        f.CloseFile();
    }
    const QByteArray bytes = readAll(mp3);
    CodecFileObject other;
    setFormat(other, kCases[1]);   // another rate and channel count
    EXPECT_THROW(other.ContinueWriting(mp3, CodecFileObject::codecMP3), CodecKitError);
    // The refusal has to come before anything in the file is cut or overwritten.
    EXPECT_EQ(readAll(mp3), bytes);
    const QString text = QDir(folder).filePath(QStringLiteral("text.mp3"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The letter x is never 0xFF, the byte an MPEG frame header starts with, so there is no
        // frame to continue after.
        f.write(QByteArray(5000, 'x'));
    }
    CodecFileObject f;
    setFormat(f, kCases[0]);
    EXPECT_THROW(f.ContinueWriting(text, CodecFileObject::codecMP3), CodecKitError);
    EXPECT_EQ(readAll(text), QByteArray(5000, 'x'));
}

}  // namespace

namespace {

// A 16-bit PCM WAV (an indirect write's temporary) written on after its last whole frame: the
// earlier samples stay, silence is a hole, and the header's sizes state the whole file.
TEST(ContinueWritingWav, PcmSamplesFollowTheEarlierOnesAndTheSizesAreBroughtUpToDate)
{
    const QString path = QDir(testsupport::makeTempFolder(QStringLiteral("wav"))).filePath(QStringLiteral(".seg.mp3.wav"));
    const int rate = 8000;
    const QList<qint16> first = tone(rate, 1);
    {
        CodecFileObject f;
        f.SetFormatPCM(rate, 1);
        f.SetArrayFormat(rate, 1);
        f.CreateForWriting(path, CodecFileObject::codecWave);
        f.WriteSamples(first);
        f.CloseFile();
    }
    const QByteArray earlier = readAll(path);
    // Skips the four-byte chunk name and the four-byte size. If the name is not found, indexOf
    // gives -1 and data becomes 7, which the next check catches.
    const qsizetype data = earlier.indexOf("data") + 8;
    ASSERT_GT(data, 8);
    const QList<qint16> second = tone(rate / 2, 1);
    {
        CodecFileObject f;
        f.SetFormatPCM(rate, 1);
        f.SetArrayFormat(rate, 1);
        f.ContinueWriting(path, CodecFileObject::codecWave);
        EXPECT_EQ(f.TotalSamples(), rate);
        EXPECT_TRUE(f.WriteSilence(rate / 4));
        f.WriteSamples(second);
        f.CloseFile();
    }
    const QByteArray all = readAll(path);
    // Compared from the samples on, since the sizes in the header change.
    EXPECT_EQ(all.mid(data, earlier.size() - data), earlier.mid(data));
    // Two bytes for each mono sample: 2 * (8000 + 2000 + 4000) = 28000 bytes after the header.
    EXPECT_EQ(all.size(), data + 2 * (rate + rate / 4 + rate / 2));
    EXPECT_TRUE(codeckit::StatedLength::waveDataIsComplete(path));
    CodecFileObject f;
    f.SetArrayFormat(rate, 1);
    f.OpenForReading(path);
    QList<qint16> read;
    for (QList<qint16> got; !(got = f.ReadSamples(rate)).isEmpty();)
        read += got;
    ASSERT_EQ(read.size(), rate + rate / 4 + rate / 2);
    // PCM loses nothing, so the three parts are compared sample by sample, each at its exact
    // place.
    EXPECT_EQ(read.mid(0, rate), first);
    EXPECT_EQ(read.mid(rate, rate / 4), QList<qint16>(rate / 4, 0));
    EXPECT_EQ(read.mid(rate + rate / 4), second);
}

}  // namespace
