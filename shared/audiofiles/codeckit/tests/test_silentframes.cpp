// MPEG audio frames of silence keep the stream's bit rate as encoded frames do: each takes the
// padding byte when the bytes so far fall a byte behind, so a file continued with a long silence
// states (to readers that take its length from its size and bit rate) the length it decodes to.
#include "shared/audiofiles/codeckit/codecfileobject.h"
#include "shared/audiofiles/codeckit/mpegaudioframes.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/testsandbox.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Case {
    const char* name;
    int layer;
    int rate;
    int channels;
    int kbps;
};

const Case kCases[] = {
    {"Mp2Stereo44k192", 2, 44100, 2, 192},   // 626.94 bytes a frame
    {"Mp2Mono22k64", 2, 22050, 1, 64},       // MPEG-2: 417.96
    {"Mp2Mono16k64", 2, 16000, 1, 64},       // 576 exactly: never padded
    {"Mp3Stereo44k128", 3, 44100, 2, 128},   // 417.96
    {"Mp3Mono8k32", 3, 8000, 1, 32},         // MPEG-2.5, 576 samples a frame: 288 exactly
};

class SilentFrames : public ::testing::TestWithParam<Case> {};

TEST_P(SilentFrames, ARunOfThemKeepsTheBitRate)
{
    const Case& c = GetParam();
    const codeckit::SilentMpegFrames silent(c.layer, c.rate, c.channels, c.kbps * 1000);
    ASSERT_TRUE(silent.valid());
    qint64 bytes = 0;
    int samplesPerFrame = 0;
    constexpr qint64 kFrames = 10000;
    for (qint64 i = 0; i < kFrames; ++i) {
        const QByteArray& frame = silent.frame(i);
        codeckit::MpegFrameHeader h;
        ASSERT_TRUE(codeckit::parseMpegHeader(reinterpret_cast<const uchar*>(frame.constData()), &h)) << i;
        ASSERT_EQ(h.length, frame.size()) << "the header's padding bit says the frame's length";
        ASSERT_EQ(h.bitRate, c.kbps * 1000);
        samplesPerFrame = h.samplesPerFrame;
        bytes += frame.size();
    }
    // What the bit rate gives for the run's duration, to the byte.
    const double exact = double(kFrames) * samplesPerFrame / c.rate * c.kbps * 1000 / 8;
    EXPECT_NEAR(double(bytes), exact, 1.0);
}

TEST_P(SilentFrames, AFileContinuedWithALongSilenceStatesTheLengthItDecodesTo)
{
    const Case& c = GetParam();
    const QString path = QDir(testsupport::makeTempFolder(QStringLiteral("silent")))
                             .filePath(QStringLiteral("seg.") + QLatin1String(c.layer == 2 ? "mp2" : "mp3"));
    const qint32 codec = c.layer == 2 ? CodecFileObject::codecMP2 : CodecFileObject::codecMP3;
    const auto open = [&](CodecFileObject& f) {
        if (c.layer == 2)
            f.SetFormatMP2(c.rate, c.kbps, c.channels);
        else
            f.SetFormatMP3(CodecFormat{c.rate, qint16(c.channels), c.kbps});
        f.SetArrayFormat(c.rate, c.channels);
    };
    {
        CodecFileObject f;
        open(f);
        f.CreateForWriting(path, codec);
        f.WriteSamples(QList<qint16>(qsizetype(c.rate) * c.channels, qint16(2000)));
        f.CloseFile();
    }
    {
        CodecFileObject f;
        open(f);
        f.ContinueWriting(path, codec);
        ASSERT_TRUE(f.WriteSilence(qint64(c.rate) * 120));
        f.WriteSamples(QList<qint16>(qsizetype(c.rate) * c.channels, qint16(2000)));
        f.CloseFile();
    }
    codeckit::MpegStream stream;
    ASSERT_TRUE(codeckit::scanMpegStream(path, &stream));
    const double framesSeconds = double(stream.frames) * stream.first.samplesPerFrame / c.rate;
    // ffprobe takes an MP2's length from its size and bit rate (an MP3's from its Info frame).
    const std::optional<double> probed = testsupport::ffprobeDuration(path);
    ASSERT_TRUE(probed.has_value());
    EXPECT_NEAR(*probed, framesSeconds, 0.05);
    const testsupport::OutsideRun info = testsupport::runOutside(
        QStringLiteral("mediainfo"), {QStringLiteral("--Inform=Audio;%Duration%"), path});
    ASSERT_TRUE(info.ran) << info.problem.toStdString();
    EXPECT_NEAR(QString::fromUtf8(info.out).trimmed().toDouble() / 1000, framesSeconds, 0.05) << info.out.constData();
}

INSTANTIATE_TEST_SUITE_P(Formats, SilentFrames, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
