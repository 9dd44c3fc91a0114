// Round trips, seeking, lengths and bad input of the codec kit's file objects over real FFmpeg.
#include "shared/audiofiles/codeckit/audiofileinfo.h"
#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/codeckit/codecfileobject.h"
#include "shared/audiofiles/codeckit/wmafileobject.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A sweep on the left and a different sweep on the right: no period, so a shift shows up.
QList<qint16> makeSignal(qint64 frames, int rate, int channels)
{
    QList<qint16> s(frames * channels);
    for (qint64 i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        s[i * channels] = qint16(9000 * std::sin(2 * M_PI * (220 + 150 * t) * t));
        if (channels == 2)
            s[i * channels + 1] = qint16(7000 * std::sin(2 * M_PI * (530 + 90 * t) * t + 0.3));
    }
    return s;
}

// The shift (in frames) of b against a within +-range that fits best, and the mean absolute difference there.
std::pair<int, double> bestShift(const QList<qint16>& a, qint64 aStart, const QList<qint16>& b, int channels,
                                 int range, qint64 compareFrames)
{
    int best = 0;
    double bestErr = std::numeric_limits<double>::max();
    const qint64 aFrames = a.size() / channels;
    const qint64 bFrames = b.size() / channels;
    for (int d = -range; d <= range; ++d) {
        double err = 0;
        qint64 n = 0;
        for (qint64 i = 0; i < compareFrames && i < bFrames; i += 3) {
            const qint64 j = aStart + i + d;
            if (j < 0 || j >= aFrames)
                continue;
            err += std::abs(int(a[j * channels]) - int(b[i * channels]));
            ++n;
        }
        if (n > compareFrames / 6 && err / n < bestErr) {
            bestErr = err / n;
            best = d;
        }
    }
    return {best, bestErr};
}

QList<qint16> readAll(CodecFileObject& f)
{
    QList<qint16> all;
    for (;;) {
        const QList<qint16> part = f.ReadSamples(44100);
        if (part.isEmpty())
            break;
        all += part;
    }
    return all;
}

struct FormatCase {
    const char* name;
    const char* ext;
    qint32 codecId;
    int kind;              // which SetFormat call
    qint64 countTolerance; // frames the decoded length may exceed or fall short of what was written
    bool exactAlignment;   // the first sample read is the first sample written
    double maxMeanError;   // mean absolute difference to the signal (lossy formats)
};

enum { kPCM, kADPCM, kMP3, kOGG, kMP2, kWMA };

void setFormat(CodecFileObject& f, const FormatCase& c, int rate, int channels)
{
    switch (c.kind) {
    case kPCM: f.SetFormatPCM(rate, channels, 16); break;
    case kADPCM: f.SetFormatADPCM(rate, channels); break;
    case kMP3: f.SetFormatMP3(CodecFormat{rate, qint16(channels), 128}); break;
    case kOGG: f.SetFormatOGG(rate, channels, 128, 0, 0, true); break;
    case kMP2: f.SetFormatMP2(rate, 192, channels); break;
    case kWMA: f.SetFormatWMA(rate, channels, 128000); break;
    }
}

// Tolerances: IMA ADPCM pads its last block (up to 1016 frames in stereo); MP2 and WMA pad their
// end (MP2: a 512-frame tail of silence and the padding of the last 1152-frame frame, less the
// filter banks' 481-frame delay that reading leaves out at the start; WMA: its last 2048-frame frame
// is padded, two frames in all).
const FormatCase kFormats[] = {
    {"PCM", "wav", CodecFileObject::codecWave, kPCM, 0, true, 0},
    {"ADPCM", "wav", CodecFileObject::codecWave, kADPCM, 1017, true, 400},
    {"MP3", "mp3", CodecFileObject::codecMP3, kMP3, 0, true, 400},
    {"OGG", "ogg", CodecFileObject::codecOGG, kOGG, 0, true, 400},
    {"MP2", "mp2", CodecFileObject::codecMP2, kMP2, 1152 + 512 - 481, true, 600},
    {"WMA", "wma", CodecFileObject::codecWMA, kWMA, 4096, true, 1500},
};

class CodecRoundTrip : public ::testing::TestWithParam<FormatCase> {
protected:
    QString writeFile(qint64 frames, int rate = 44100, int channels = 2)
    {
        const FormatCase& c = GetParam();
        const QString path = QDir(testsupport::makeTempFolder()).filePath(QStringLiteral("sig.") + QLatin1String(c.ext));
        CodecFileObject f;
        setFormat(f, c, rate, channels);
        f.SetArrayFormat(rate, channels);
        f.CreateForWriting(path, c.codecId);
        EXPECT_EQ(f.FileState(), CodecFileObject::stateWriting);
        m_signal = makeSignal(frames, rate, channels);
        // Odd buffer sizes, so the encoders' frame boundaries never line up with the writes.
        for (qint64 at = 0; at < frames;) {
            const qint64 n = std::min<qint64>(3001, frames - at);
            f.WriteSamples(m_signal.constData() + at * channels, n * channels);
            at += n;
        }
        f.CloseFile();
        EXPECT_EQ(f.FileState(), CodecFileObject::stateClosed);
        return path;
    }
    QList<qint16> m_signal;
};

TEST_P(CodecRoundTrip, ReadsBackEveryFrameWritten)
{
    const FormatCase& c = GetParam();
    // Just short of a whole number of MP2 frames: the filter bank delay must not push the end
    // of the audio out of the last frame.
    const qint64 frames = 1152 * 116 - 100;
    const QString path = writeFile(frames);

    CodecFileObject f;
    f.SetArrayFormat(44100, 2);
    f.OpenForReading(path, 0, 1);
    ASSERT_EQ(f.FileState(), CodecFileObject::stateReading);
    EXPECT_EQ(f.SampleRate(), 44100);
    EXPECT_EQ(f.Channels(), 2);
    const QList<qint16> back = readAll(f);
    const qint64 got = back.size() / 2;
    if (c.kind == kADPCM) {
        EXPECT_GE(got, frames);
        EXPECT_LT(got, frames + c.countTolerance);
    } else {
        EXPECT_LE(std::abs(got - frames), c.countTolerance) << "decoded " << got << " of " << frames;
        EXPECT_GE(got, frames) << "frames missing";
    }
    // The file's own length agrees with what decodes.
    EXPECT_LE(std::abs(f.TotalSamples() - got), c.countTolerance) << f.TotalSamples();
    AudioFileInfo info;
    info.Open(path);
    EXPECT_NEAR(info.Duration(), got * 1000.0 / 44100, 1 + c.countTolerance * 1000.0 / 44100);

    if (c.maxMeanError == 0) {
        EXPECT_TRUE(std::equal(m_signal.begin(), m_signal.end(), back.begin()));
    } else {
        const auto [shift, err] = bestShift(back, 0, m_signal, 2, 2400, 20000);
        if (c.exactAlignment) {
            EXPECT_EQ(shift, 0) << "priming samples not stripped";
        }
        EXPECT_LE(std::abs(shift), 2400);
        EXPECT_LT(err, c.maxMeanError);
        // The end of the signal is there too (the encoder was flushed).
        const qint64 tailAt = frames - 8000;
        const QList<qint16> tail = m_signal.mid(tailAt * 2, 6000 * 2);
        const auto [tshift, terr] = bestShift(back, tailAt, tail, 2, 2400, 6000);
        EXPECT_EQ(tshift, shift);
        EXPECT_LT(terr, c.maxMeanError);
    }
    EXPECT_TRUE(f.ReadSamples(1000).isEmpty());
}

TEST_P(CodecRoundTrip, SeekThenReadEqualsReadFromStart)
{
    const FormatCase& c = GetParam();
    const QString path = writeFile(3 * 44100);
    CodecFileObject f;
    f.SetArrayFormat(44100, 2);
    f.OpenForReading(path, 0, 1);
    const QList<qint16> all = readAll(f);
    const bool lossy = c.maxMeanError != 0 && c.kind != kADPCM;
    const int frameTolerance = c.kind == kWMA ? 2048 : 1152;
    for (const double fraction : {0.0, 0.37, 0.5, 0.9}) {
        const qint64 target = qint64(std::llround(fraction * f.TotalSamples()));
        const qint64 pos = f.Seek(target, CodecFileObject::seekFromStart);
        const QList<qint16> part = f.ReadSamples(8000);
        ASSERT_FALSE(part.isEmpty()) << fraction;
        if (!lossy) {
            ASSERT_EQ(pos, target);
            EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin() + pos * 2)) << fraction;
        } else {
            // The seek lands on the frame asked for, and what it reads is what a reading from the
            // start has there (a lossy decoder settles before it: the same audio, not the same bits).
            EXPECT_EQ(pos, target) << fraction;
            const auto [shift, err] = bestShift(all, pos, part, 2, frameTolerance, 6000);
            EXPECT_EQ(shift, 0) << fraction;
            EXPECT_LT(err, 30) << fraction << " shift " << shift;
        }
    }
    // From the end: nothing more to read.
    f.Seek(0, CodecFileObject::seekFromEnd);
    EXPECT_TRUE(f.ReadSamples(1000).size() <= 2 * 2048);
}

TEST_P(CodecRoundTrip, ReadsInAnotherArrayFormat)
{
    const qint64 frames = 2 * 44100;
    const QString path = writeFile(frames);
    CodecFileObject f;
    f.SetArrayFormat(22050, 1);
    f.OpenForReading(path, 0, 1);
    EXPECT_EQ(f.ArraySampleRate(), 22050);
    EXPECT_EQ(f.ArrayChannels(), 1);
    const QList<qint16> back = readAll(f);
    EXPECT_NEAR(double(back.size()), frames / 2.0, GetParam().countTolerance / 2.0 + 64);
}

TEST_P(CodecRoundTrip, WritesFromAnotherArrayFormat)
{
    const FormatCase& c = GetParam();
    const QString path = QDir(testsupport::makeTempFolder()).filePath(QStringLiteral("mono.") + QLatin1String(c.ext));
    {
        CodecFileObject f;
        setFormat(f, c, 44100, 2);
        f.SetArrayFormat(22050, 1);
        f.CreateForWriting(path, c.codecId);
        f.WriteSamples(makeSignal(22050, 22050, 1));
        f.CloseFile();
    }
    CodecFileObject f;
    f.OpenForReading(path, 0, 1);
    EXPECT_EQ(f.SampleRate(), 44100);
    EXPECT_EQ(f.Channels(), 2);
    EXPECT_NEAR(double(f.TotalSamples()), 44100.0, c.countTolerance + 64);
}

TEST_P(CodecRoundTrip, TruncatedFileReadsWhatIsThere)
{
    const FormatCase& c = GetParam();
    const QString path = writeFile(3 * 44100);
    QFile file(path);
    const qint64 size = file.size();
    ASSERT_TRUE(file.resize(size / 2));
    CodecFileObject f;
    try {
        f.OpenForReading(path, 0, 1);
    } catch (const CodecKitError& e) {
        // Only a container that needs its end (the WMA index) may refuse; every other format must
        // give back what the file still holds.
        if (c.kind != kWMA)
            ADD_FAILURE() << c.name << " refused a file cut short: " << e.Description.toStdString();
        return;
    }
    const QList<qint16> back = readAll(f);
    EXPECT_GT(back.size() / 2, 44100 / 2) << c.name;
    EXPECT_LE(back.size() / 2, 3 * 44100 + c.countTolerance);
}

// Damage in the middle: the audio before it is read back and nothing crashes. (The Ogg
// demuxer may give up at the damaged page, the others read on behind it.)
TEST_P(CodecRoundTrip, CorruptMiddleKeepsTheAudioBeforeIt)
{
    const QString path = writeFile(3 * 44100);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(file.size() / 2);
    file.write(QByteArray(2000, '\x5a'));
    file.close();
    CodecFileObject f;
    f.OpenForReading(path, 0, 1);
    const QList<qint16> back = readAll(f);
    EXPECT_GT(back.size() / 2, GetParam().kind == kOGG ? 44100 * 2 / 3 : 44100 * 3 / 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, CodecRoundTrip, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CodecFileObjectErrors, BadFilesRaiseAndLeaveTheObjectClosed)
{
    const QString dir = testsupport::makeTempFolder();
    struct Bad { const char* name; QByteArray content; };
    const Bad cases[] = {
        {"empty.mp3", QByteArray()},
        {"text.mp3", QByteArray("this is not audio at all, just some text\n").repeated(50)},
        {"noise.ogg", QByteArray(4096, '\x13')},
        {"header.wav", QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16)},
        {"missing.wav", QByteArray()},
    };
    for (const Bad& b : cases) {
        const QString path = QDir(dir).filePath(QLatin1String(b.name));
        if (QLatin1String(b.name) != QLatin1String("missing.wav")) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(b.content);
        }
        CodecFileObject f;
        try {
            f.OpenForReading(path, 0, 1);
            ADD_FAILURE() << b.name << " opened";
        } catch (const CodecKitError& e) {
            EXPECT_EQ(e.Number, ckeOpenFailed) << b.name;
        }
        EXPECT_EQ(f.FileState(), CodecFileObject::stateClosed);
        AudioFileInfo info;
        EXPECT_THROW(info.Open(path), CodecKitError) << b.name;
        EXPECT_FALSE(info.IsOpen());
    }
}

TEST(CodecFileObjectErrors, ContentDecidesOverExtension)
{
    // An Ogg file under an MP3 name is still read as what it is.
    const QString path = QDir(testsupport::makeTempFolder()).filePath(QStringLiteral("really-ogg.mp3"));
    {
        CodecFileObject f;
        f.SetFormatOGG(44100, 2, 128);
        f.CreateForWriting(path, CodecFileObject::codecOGG);
        f.WriteSamples(makeSignal(44100, 44100, 2));
        f.CloseFile();
    }
    CodecFileObject f;
    f.OpenForReading(path, 0, 1);
    EXPECT_EQ(readAll(f).size(), 2 * 44100);
}

TEST(CodecFileObjectErrors, MisuseRaises)
{
    CodecFileObject f;
    EXPECT_THROW(f.ReadSamples(10), CodecKitError);
    EXPECT_THROW(f.WriteSamples(QList<qint16>(10)), CodecKitError);
    EXPECT_THROW(f.Seek(0, 3), CodecKitError);
    EXPECT_THROW(f.CreateForWriting(QDir(testsupport::makeTempFolder()).filePath("x.bin"), 99), CodecKitError);
    EXPECT_THROW(f.CreateForWriting(QStringLiteral("/nonexistent-folder/x.wav"), CodecFileObject::codecWave),
                 CodecKitError);
    EXPECT_EQ(f.FileState(), CodecFileObject::stateClosed);
    f.SetFormatMP2(44100, 123, 2);   // not an MP2 bit rate
    EXPECT_THROW(f.CreateForWriting(QDir(testsupport::makeTempFolder()).filePath("x.mp2"), CodecFileObject::codecMP2),
                 CodecKitError);
}

TEST(CodecFileObjectFormats, OutputFormatQueries)
{
    CodecFileObject f;
    f.SetFormatMP3(CodecFormat{22050, 1, 64});
    EXPECT_EQ(f.SampleRate(), 22050);
    EXPECT_EQ(f.Channels(), 1);
    EXPECT_EQ(f.BitRate(), 64000);
    f.SetFormatPCM(44100, 2, 16);
    EXPECT_EQ(f.BitRate(), 44100 * 2 * 16);
    EXPECT_EQ(f.FormatTag(), 1);
    f.SetFormatADPCM(44100, 2);
    EXPECT_EQ(f.FormatTag(), 17);

    // Like a sample file: takes its tag, rate and channels.
    const QString sample = QDir(testsupport::makeTempFolder()).filePath(QStringLiteral("sample.wav"));
    {
        CodecFileObject w;
        w.SetFormatADPCM(22050, 1);
        w.SetArrayFormat(22050, 1);
        w.CreateForWriting(sample, CodecFileObject::codecWave);
        w.WriteSamples(QList<qint16>(4000));
        w.CloseFile();
    }
    CodecFileObject g;
    g.SetFormatLikeSample(sample);
    EXPECT_EQ(g.FormatTag(), 17);
    EXPECT_EQ(g.SampleRate(), 22050);
    EXPECT_EQ(g.Channels(), 1);
    // A sample that holds no audio yet (header only) serves as well.
    const QString headerOnly = QDir(testsupport::makeTempFolder()).filePath(QStringLiteral("h.wav"));
    {
        CodecFileObject w;
        w.SetFormatPCM(32000, 2);
        w.SetArrayFormat(32000, 2);
        w.CreateForWriting(headerOnly, CodecFileObject::codecWave);
        w.CloseFile();
    }
    g.SetFormatLikeSample(headerOnly);
    EXPECT_EQ(g.FormatTag(), 1);
    EXPECT_EQ(g.SampleRate(), 32000);
    EXPECT_THROW(g.SetFormatLikeSample(QDir(testsupport::makeTempFolder()).filePath(QStringLiteral("none.wav"))),
                 CodecKitError);
}

}  // namespace

#include <sys/wait.h>
#include <unistd.h>

namespace {

// A writer that dies without closing leaves a file that opens with nearly all it was given.
TEST_P(CodecRoundTrip, FileOfAWriterThatDiedStillReads)
{
    const FormatCase& c = GetParam();
    const QString path = QDir(testsupport::makeTempFolder()).filePath(QStringLiteral("died.") + QLatin1String(c.ext));
    const QList<qint16> signal = makeSignal(3 * 44100, 44100, 2);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CodecFileObject f;
        setFormat(f, c, 44100, 2);
        f.CreateForWriting(path, c.codecId);
        for (int i = 0; i < 6; ++i)
            f.WriteSamples(signal.constData() + i * 22050 * 2, 22050 * 2);
        _exit(0);   // no close, no destructors
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    CodecFileObject f;
    f.OpenForReading(path, 0, 1);
    const qint64 frames = readAll(f).size() / 2;
    // What the encoder and the muxer held is all that may be missing: the encoder's look-ahead and
    // frame being filled; the Ogg page and the WMA data packet being filled (a quarter second).
    const qint64 mayLose = (c.kind == kOGG || c.kind == kWMA) ? 44100 / 2 : 8192;
    EXPECT_GT(frames, 3 * 44100 - mayLose) << c.name;
}

}  // namespace

namespace {

// MP3 and Ogg give back exactly what was written at other rates and channel counts too
// (MPEG-2 layer III at 22.05 kHz has frames of half the size).
TEST(CodecExactLength, OtherRatesAndChannels)
{
    struct Case { int kind; int rate; int channels; int kbps; };
    const Case cases[] = {
        {kMP3, 22050, 1, 64}, {kMP3, 48000, 2, 192}, {kMP3, 32000, 1, 56},
        {kOGG, 22050, 1, 64}, {kOGG, 48000, 2, 160},
    };
    const QString dir = testsupport::makeTempFolder();
    for (const Case& c : cases) {
        const QString path = QDir(dir).filePath(QStringLiteral("x%1.%2").arg(c.rate).arg(c.kind == kMP3 ? "mp3" : "ogg"));
        const qint64 frames = 2 * c.rate + 333;
        {
            CodecFileObject f;
            if (c.kind == kMP3)
                f.SetFormatMP3(CodecFormat{c.rate, qint16(c.channels), c.kbps});
            else
                f.SetFormatOGG(c.rate, c.channels, c.kbps);
            f.SetArrayFormat(c.rate, c.channels);
            f.CreateForWriting(path, c.kind == kMP3 ? CodecFileObject::codecMP3 : CodecFileObject::codecOGG);
            f.WriteSamples(makeSignal(frames, c.rate, c.channels));
            f.CloseFile();
        }
        CodecFileObject f;
        f.SetArrayFormat(c.rate, c.channels);
        f.OpenForReading(path, 0, 1);
        EXPECT_EQ(f.TotalSamples(), frames) << path.toStdString();
        qint64 got = 0;
        for (QList<qint16> part; !(part = f.ReadSamples(c.rate)).isEmpty();)
            got += part.size() / c.channels;
        EXPECT_EQ(got, frames) << path.toStdString();
        // And again after going back to the start.
        EXPECT_EQ(f.Seek(0, CodecFileObject::seekFromStart), 0);
        got = 0;
        for (QList<qint16> part; !(part = f.ReadSamples(c.rate)).isEmpty();)
            got += part.size() / c.channels;
        EXPECT_EQ(got, frames) << path.toStdString();
    }
}

}  // namespace
