// MPEG audio whose channel count or sample rate changes inside the file (two files joined end to end):
// read whole, at the right speed, in the array format asked for.
#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/codeckit/codecfileobject.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace {

QList<qint16> sine(qint64 frames, int rate, int channels, double frequency)
{
    QList<qint16> s(frames * channels);
    for (qint64 i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[i * channels + c] = qint16(10000 * std::sin(2 * M_PI * frequency * double(i) / rate));
    return s;
}

struct Part {
    int rate;
    int channels;
    double seconds;
    double frequency;
};

QByteArray encodePart(const QString& folder, qint32 codecId, const Part& p)
{
    const QString path = QDir(folder).filePath(QStringLiteral("part.bin"));
    QFile::remove(path);
    CodecFileObject f;
    if (codecId == CodecFileObject::codecMP3)
        f.SetFormatMP3(CodecFormat{p.rate, qint16(p.channels), p.rate < 32000 ? 64 : 128});
    else
        f.SetFormatMP2(p.rate, p.rate < 32000 ? 64 : (p.channels == 1 ? 96 : 192), p.channels);
    f.SetArrayFormat(p.rate, p.channels);
    f.CreateForWriting(path, codecId);
    f.WriteSamples(sine(qint64(p.seconds * p.rate), p.rate, p.channels, p.frequency));
    f.CloseFile();
    QFile in(path);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    return in.readAll();
}

// Zero crossings of channel `channel` per second over [from, from + frames).
double crossingsPerSecond(const QList<qint16>& s, int channels, int channel, qint64 from, qint64 frames, int rate)
{
    int crossings = 0;
    for (qint64 i = from + 1; i < from + frames && (i + 1) * channels <= s.size(); ++i) {
        const bool before = s[(i - 1) * channels + channel] >= 0;
        const bool now = s[i * channels + channel] >= 0;
        crossings += before != now;
    }
    return crossings * double(rate) / double(frames);
}

double meanLevel(const QList<qint16>& s, int channels, int channel, qint64 from, qint64 frames)
{
    double sum = 0;
    for (qint64 i = from; i < from + frames; ++i)
        sum += std::abs(s[i * channels + channel]);
    return sum / double(frames);
}

struct ChangeCase {
    const char* name;
    qint32 codecId;
    Part first;
    Part second;
    int arrayRate;
    int arrayChannels;
};

const ChangeCase kChanges[] = {
    {"MP3StereoToMono", CodecFileObject::codecMP3, {44100, 2, 1.0, 440}, {44100, 1, 1.0, 1000}, 44100, 2},
    {"MP3MonoToStereo", CodecFileObject::codecMP3, {44100, 1, 1.0, 440}, {44100, 2, 1.0, 1000}, 44100, 2},
    {"MP3RateHalved", CodecFileObject::codecMP3, {44100, 2, 1.0, 440}, {22050, 2, 1.0, 1000}, 44100, 2},
    {"MP3StereoToMonoReadAsMono", CodecFileObject::codecMP3, {44100, 2, 1.0, 440}, {44100, 1, 1.0, 1000}, 22050, 1},
    {"MP2StereoToMono", CodecFileObject::codecMP2, {44100, 2, 1.0, 440}, {44100, 1, 1.0, 1000}, 44100, 2},
    {"MP2MonoToStereo", CodecFileObject::codecMP2, {44100, 1, 1.0, 440}, {44100, 2, 1.0, 1000}, 44100, 2},
    {"MP2RateHalved", CodecFileObject::codecMP2, {44100, 2, 1.0, 440}, {22050, 1, 1.0, 1000}, 44100, 2},
};

class StreamChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(StreamChange, ReadsBothPartsAtTheirOwnSpeed)
{
    const ChangeCase& c = GetParam();
    const QString folder = testsupport::makeTempFolder();
    const QString joined = QDir(folder).filePath(QStringLiteral("joined.") + (c.codecId == CodecFileObject::codecMP3
                                                                                  ? QStringLiteral("mp3")
                                                                                  : QStringLiteral("mp2")));
    {
        QFile out(joined);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(encodePart(folder, c.codecId, c.first));
        out.write(encodePart(folder, c.codecId, c.second));
    }

    CodecFileObject f;
    f.SetArrayFormat(c.arrayRate, c.arrayChannels);
    f.OpenForReading(joined, 0, 1);
    EXPECT_EQ(f.SampleRate(), c.first.rate);
    EXPECT_EQ(f.Channels(), c.first.channels);
    QList<qint16> all;
    for (QList<qint16> part; !(part = f.ReadSamples(c.arrayRate / 3)).isEmpty();)
        all += part;
    const int ch = c.arrayChannels;
    const qint64 got = all.size() / ch;

    // Each part lasts its own seconds in the array format; a part played at the first part's rate
    // would be off by the ratio of the rates. Codec delays and the joined headers add a few frames.
    const double seconds = c.first.seconds + c.second.seconds;
    const double tolerance = 0.12 * c.arrayRate;
    EXPECT_NEAR(double(got), seconds * c.arrayRate, tolerance) << "decoded " << got;
    // The length the file reports agrees (in frames at its first rate).
    EXPECT_NEAR(double(f.TotalSamples()), seconds * c.first.rate, 0.12 * c.first.rate);

    // The tone of each part at its own pitch, on every channel, at full level.
    const qint64 window = c.arrayRate / 2;
    const qint64 firstMid = qint64(0.25 * c.arrayRate);
    const qint64 secondMid = qint64((c.first.seconds + 0.25) * c.arrayRate);
    ASSERT_GE(got, secondMid + window);
    for (int channel = 0; channel < ch; ++channel) {
        EXPECT_NEAR(crossingsPerSecond(all, ch, channel, firstMid, window, c.arrayRate), 2 * c.first.frequency,
                    0.05 * 2 * c.first.frequency)
            << "channel " << channel;
        EXPECT_NEAR(crossingsPerSecond(all, ch, channel, secondMid, window, c.arrayRate), 2 * c.second.frequency,
                    0.05 * 2 * c.second.frequency)
            << "channel " << channel;
        // A sine of peak 10000 has a mean level of about 6370.
        EXPECT_GT(meanLevel(all, ch, channel, firstMid, window), 5000) << "channel " << channel;
        EXPECT_GT(meanLevel(all, ch, channel, secondMid, window), 5000) << "channel " << channel;
    }

    // Seeking into the second part and back reads on without trouble.
    const qint64 into = qint64((c.first.seconds + 0.5) * c.first.rate);
    EXPECT_NEAR(double(f.Seek(into, CodecFileObject::seekFromStart)), double(into), 0.05 * c.first.rate);
    const QList<qint16> after = f.ReadSamples(c.arrayRate / 10);
    ASSERT_EQ(after.size(), c.arrayRate / 10 * ch);
    EXPECT_NEAR(crossingsPerSecond(after, ch, 0, 0, c.arrayRate / 10, c.arrayRate), 2 * c.second.frequency,
                0.1 * 2 * c.second.frequency);
    f.Seek(0, CodecFileObject::seekFromStart);
    EXPECT_FALSE(f.ReadSamples(1000).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Joined, StreamChange, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
