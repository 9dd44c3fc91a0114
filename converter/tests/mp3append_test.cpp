// The conversion tool's /APPEND: a continued segment's WAV (the segment from its start, the part the
// MP3 holds as silence) onto the MP3 its earlier recording became. The earlier frames stay byte for
// byte, the Info frame states the whole file, and the file decodes to the earlier audio and then
// the WAV's audio past it, where it lies in the WAV.
#include "converter/reencodeexitcode.h"
#include "converter/tests/reencodetestutil.h"
#include "shared/audiofiles/codeckit/codecfileobject.h"
#include "shared/audiofiles/codeckit/mpegaudioframes.h"
#include "shared/audiofiles/codeckit/statedlength.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

using namespace reencodetest;

namespace {

struct Case {
    const char* name;
    int rate;        // the MP3's
    int channels;
    int kbps;
    int wavRate;     // the WAV's (the recorder's capture rate)
};

const Case kCases[] = {
    {"Stereo44k", 44100, 2, 128, 44100},
    {"Mono22kFrom44k", 22050, 1, 64, 44100},
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<qint16> sine(qint64 frames, int rate, int channels, double hz, qint16 level)
{
    QList<qint16> s(frames * channels);
    for (qint64 i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[i * channels + c] = qint16(level * std::sin(2 * M_PI * hz * double(i) / rate));
    return s;
}

// The segment as the recorder's WAV holds it: silence for what the MP3 holds (heldFrames at the
// WAV's rate), then the new audio.
void writeContinuationWav(const QString& path, const Case& c, qint64 heldFrames, qint64 newFrames)
{
    CodecFileObject f;
    f.SetFormatPCM(c.wavRate, c.channels);
    f.SetArrayFormat(c.wavRate, c.channels);
    f.CreateForWriting(path, CodecFileObject::codecWave);
    ASSERT_TRUE(f.WriteSilence(heldFrames));
    f.WriteSamples(sine(newFrames, c.wavRate, c.channels, 1000, 12000));
    f.CloseFile();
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

// Where the 1 kHz tone begins: the first frame past a level, in frames.
qint64 onset(const QList<qint16>& s, int channels, qint64 from)
{
    for (qint64 i = from; i * channels < s.size(); ++i)
        if (std::abs(int(s[i * channels])) > 3000)
            return i;
    return -1;
}

class Mp3Append : public ::testing::TestWithParam<Case> {};

TEST_P(Mp3Append, EarlierFramesStayAndTheNewAudioFollows)
{
    const Case& c = GetParam();
    const QString folder = testsupport::makeTempFolder(QStringLiteral("append"));
    const QString mp3 = QDir(folder).filePath(QStringLiteral("100000a.mp3"));
    const QString wav = QDir(folder).filePath(QStringLiteral(".100000a.mp3.wav"));
    {
        CodecFileObject f;
        f.SetFormatMP3(CodecFormat{c.rate, qint16(c.channels), c.kbps});
        f.SetArrayFormat(c.rate, c.channels);
        f.CreateForWriting(mp3, CodecFileObject::codecMP3);
        f.WriteSamples(sine(5 * c.rate, c.rate, c.channels, 300, 8000));
        f.CloseFile();
    }
    const QByteArray earlier = readAll(mp3);
    codeckit::MpegStream before;
    ASSERT_TRUE(codeckit::scanMpegStream(mp3, &before));
    const qint64 heldFrames = before.frames * before.first.samplesPerFrame;   // at the MP3's rate
    const qint64 heldWav = heldFrames * c.wavRate / c.rate;
    const qint64 newWav = 3 * c.wavRate;
    writeContinuationWav(wav, c, heldWav, newWav);

    const CommonFormat format = makeFormat(4, c.rate, qint16(c.channels), c.kbps);
    const QStringList arguments{QStringLiteral("/SRCFILE=") + wav, QStringLiteral("/DSTFILE=") + mp3, formatArgument(format),
                                QStringLiteral("/APPEND")};
    const RunResult run = runReencode(arguments);
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, ReencodeCopied) << run.errorOutput.toStdString();

    const QByteArray all = readAll(mp3);
    // Byte for byte up to the earlier end, but for the Info frame's counts.
    EXPECT_EQ(all.left(before.infoOffset), earlier.left(before.infoOffset));
    EXPECT_EQ(all.mid(before.framesOffset, before.end - before.framesOffset),
              earlier.mid(before.framesOffset, before.end - before.framesOffset));
    codeckit::MpegStream after;
    ASSERT_TRUE(codeckit::scanMpegStream(mp3, &after));
    EXPECT_EQ(after.end, all.size());
    EXPECT_GT(after.frames, before.frames);
    // The length a reader is told on opening is what decoding gives: the earlier frames and the
    // WAV's audio past them.
    const QList<qint16> pcm = decodeAll(mp3, c.rate, c.channels);
    const auto stated = codeckit::StatedLength::mpegLayer3(mp3);
    ASSERT_TRUE(stated.has_value());
    EXPECT_EQ(*stated, pcm.size() / c.channels);
    const qint64 expected = heldFrames + newWav * c.rate / c.wavRate;
    EXPECT_NEAR(double(pcm.size() / c.channels), double(expected), 2 * 1152 + 1);
    // The new tone lies where the WAV holds it: right after the earlier frames.
    EXPECT_NEAR(double(onset(pcm, c.channels, heldFrames - 1152)), double(heldFrames), 1152 / 2);
    // Nothing is left beside it but the WAV, which the caller deletes.
    EXPECT_EQ(filesIn(folder), QStringList({QStringLiteral(".100000a.mp3.wav"), QStringLiteral("100000a.mp3")}));

    // A second run (the conversion's end cut off by a kill before the WAV was deleted) finds
    // nothing past the MP3 and changes nothing.
    const RunResult again = runReencode(arguments);
    ASSERT_TRUE(again.finished);
    EXPECT_EQ(again.exitCode, ReencodeCopied) << again.errorOutput.toStdString();
    EXPECT_EQ(readAll(mp3), all);
}

INSTANTIATE_TEST_SUITE_P(Formats, Mp3Append, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What cannot be appended to leaves the destination as it was: another format, or no MP3 at all.
TEST(Mp3AppendRefusals, TheDestinationStaysAsItWas)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("refuse"));
    const QString mp3 = QDir(folder).filePath(QStringLiteral("100000a.mp3"));
    const QString wav = QDir(folder).filePath(QStringLiteral(".100000a.mp3.wav"));
    ASSERT_TRUE(writeToneFile(mp3, makeFormat(4, 44100, 2, 128), 2));
    writeToneWav(wav, 4, 44100, 2);
    const QByteArray earlier = readAll(mp3);
    for (const CommonFormat& format : {makeFormat(4, 22050, 2, 64), makeFormat(4, 44100, 1, 128)}) {
        const RunResult run = runReencode({QStringLiteral("/SRCFILE=") + wav, QStringLiteral("/DSTFILE=") + mp3,
                                           formatArgument(format), QStringLiteral("/APPEND")});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(readAll(mp3), earlier);
    }
    const QString text = QDir(folder).filePath(QStringLiteral("text.mp3"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, 'x'));
    }
    const RunResult run = runReencode({QStringLiteral("/SRCFILE=") + wav, QStringLiteral("/DSTFILE=") + text,
                                       formatArgument(makeFormat(4, 44100, 2, 128)), QStringLiteral("/APPEND")});
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(readAll(text), QByteArray(5000, 'x'));
    EXPECT_EQ(filesIn(folder), QStringList({QStringLiteral(".100000a.mp3.wav"), QStringLiteral("100000a.mp3"),
                                            QStringLiteral("text.mp3")}));
}

}  // namespace
