// Silence in an Ogg Vorbis file made from the encoder's own steady silent packet repeated: the file
// decodes whole (this kit's reader and the ffmpeg program), to the length written, silent where
// the silence was asked for and with the audio after it where it belongs (after an earlier
// stream too, exactly where the Vorbis tools' decoder has it).
#include "shared/audiofiles/codeckit/codecfileobject.h"
#include "shared/audiofiles/codeckit/oggpages.h"
#include "shared/audiofiles/codeckit/statedlength.h"
#include "testsupport/oggchain.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

struct Case {
    const char* name;
    int rate;
    int channels;
    int kbps;              // 0: quality-driven
    double silenceSeconds;
    bool continued;        // after an earlier stream (a further chained stream)
    int arrayRate = 0;     // the samples handed over, when not at the file's rate
};

const Case kCases[] = {
    {"Stereo44k", 44100, 2, 128, 120.3, false},
    {"Mono22kQuality", 22050, 1, 0, 30.01, false},
    {"Stereo48kContinued", 48000, 2, 96, 61.7, true},
    {"ShorterThanTheEncoderSettles", 44100, 2, 128, 0.05, false},
    {"Resampled48kTo22k", 22050, 2, 64, 45.5, false, 48000},
    {"Resampled8kTo22kContinued", 22050, 1, 48, 31.3, true, 8000},
};

constexpr double kToneSeconds = 2.0;
constexpr double kToneHz = 440.0;

QList<qint16> tone(qint64 frames, int rate, int channels)
{
    QList<qint16> s(frames * channels);
    for (qint64 i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[i * channels + c] = qint16(9000 * std::sin(2 * M_PI * kToneHz * double(i) / rate));
    return s;
}

QList<qint16> decodeAll(const QString& path, int rate, int channels)
{
    CodecFileObject f;
    f.SetArrayFormat(rate, channels);
    f.OpenForReading(path);
    QList<qint16> all;
    for (QList<qint16> got; !(got = f.ReadSamples(rate)).isEmpty();)
        all += got;
    return all;
}

double rms(const QList<qint16>& s, qint64 from, qint64 to)
{
    double sum = 0;
    for (qint64 i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

qint16 peak(const QList<qint16>& s, qint64 from, qint64 to)
{
    int most = 0;
    for (qint64 i = from; i < to; ++i)
        most = std::max(most, std::abs(int(s[i])));
    return qint16(most);
}

class VorbisSilence : public ::testing::TestWithParam<Case> {};

TEST_P(VorbisSilence, PaddedFileDecodesWholeSilentThenTheTone)
{
    const Case& c = GetParam();
    const QString path = QDir(testsupport::makeTempFolder(QStringLiteral("oggsilence"))).filePath(QStringLiteral("seg.ogg"));
    const qint64 earlierFrames = c.continued ? qint64(c.rate) : 0;
    if (c.continued) {
        CodecFileObject f;
        f.SetFormatOGG(c.rate, c.channels, c.kbps);
        f.SetArrayFormat(c.rate, c.channels);
        f.CreateForWriting(path, CodecFileObject::codecOGG);
        f.WriteSamples(QList<qint16>(earlierFrames * c.channels, 0));
        f.CloseFile();
    }
    // Handed over at the array rate; the file's frames are the same seconds at its own rate.
    const int arrayRate = c.arrayRate ? c.arrayRate : c.rate;
    const qint64 silenceIn = qint64(std::llround(c.silenceSeconds * arrayRate));
    const qint64 silence = silenceIn * c.rate / arrayRate;
    const qint64 toneFrames = qint64(kToneSeconds * c.rate);
    {
        CodecFileObject f;
        f.SetFormatOGG(c.rate, c.channels, c.kbps);
        f.SetArrayFormat(arrayRate, c.channels);
        if (c.continued)
            f.ContinueWriting(path, CodecFileObject::codecOGG);
        else
            f.CreateForWriting(path, CodecFileObject::codecOGG);
        ASSERT_TRUE(f.WriteSilence(silenceIn));
        EXPECT_EQ(f.TotalSamples(), earlierFrames + silence);
        EXPECT_FALSE(f.WriteSilence(arrayRate)) << "silence after audio is encoded";
        f.WriteSamples(tone(qint64(kToneSeconds * arrayRate), arrayRate, c.channels));
        f.CloseFile();
    }
    codeckit::OggChain chain;
    ASSERT_TRUE(codeckit::scanOggChain(path, &chain));
    EXPECT_EQ(chain.serials.size(), c.continued ? 2 : 1);
    EXPECT_EQ(chain.end, QFileInfo(path).size());
    EXPECT_EQ(chain.frames, earlierFrames + silence + toneFrames) << "the streams' granule positions";
    if (!c.continued) {
        EXPECT_TRUE(codeckit::StatedLength::oggIsOneCompleteStream(path));
    }

    const QList<qint16> pcm = decodeAll(path, c.rate, c.channels);
    // Every stream of the chain whole, the tone where it was written.
    ASSERT_EQ(pcm.size() / c.channels, earlierFrames + silence + toneFrames);
    const qint64 start = earlierFrames + silence;   // where the tone begins
    // Silent up to the tone, but for the encoder's spread of the tone's attack into the block before it.
    const qint64 spread = 2048;
    EXPECT_LE(peak(pcm, 0, std::max<qint64>(0, start - spread) * c.channels), 2);
    // The tone where it belongs: the decoded audio follows it sample for sample (a lossy copy).
    const QList<qint16> expected = tone(toneFrames, c.rate, c.channels);
    double error = 0;
    double energy = 0;
    for (qint64 i = 0; i < expected.size(); ++i) {
        const double d = double(pcm[start * c.channels + i]) - expected[i];
        error += d * d;
        energy += double(expected[i]) * expected[i];
    }
    EXPECT_GT(10 * std::log10(energy / std::max(error, 1.0)), 15.0) << "signal to error in dB";
    EXPECT_NEAR(rms(pcm, start * c.channels, pcm.size()), 9000 / std::sqrt(2.0), 600);

    // The Vorbis tools' decoder reads it to the same samples, every stream of a chain; the ffmpeg
    // program reads a file of one stream whole too (a chain's junction it misplaces by a block).
    QString problem;
    const std::vector<qint16> outside = testsupport::oggdecSamples(path, &problem);
    ASSERT_EQ(qsizetype(outside.size()), pcm.size()) << problem.toStdString();
    EXPECT_LE(testsupport::largestDifference(outside, std::vector<qint16>(pcm.begin(), pcm.end())), 1);
    if (!c.continued) {
        const testsupport::OutsideRun ffmpeg = testsupport::ffmpegDecode(path);
        EXPECT_EQ(ffmpeg.exitCode, 0) << ffmpeg.problem.toStdString() << ffmpeg.err.constData();
        EXPECT_EQ(ffmpeg.out.size(), pcm.size() * 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, VorbisSilence, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
