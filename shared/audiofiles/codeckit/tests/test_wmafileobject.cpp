// WMA profiles, the shipped profile file and the PCM converter of the codec kit.
#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/codeckit/wavefileobject.h"
#include "shared/audiofiles/codeckit/wmafileobject.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The macro must be a plain string literal, because the compiler joins it to the rest of the path
// before QStringLiteral sees it.
const QString kShippedProfiles = QStringLiteral(ARVO_DEFAULT_COMMON_FILES "/Brindle Shared/Arvo v4/bdav4.prx");

// The file closes when f goes out of scope on return, so the text is on disk before the caller
// opens the path.
QString writeText(const QString& name, const QByteArray& text)
{
    const QString path = QDir(testsupport::makeTempFolder()).filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

TEST(WmaProfiles, ShippedFileHasTheDefaultProfile)
{
    WmaFileObject w;
    w.LoadProfileFile(kShippedProfiles);
    w.SelectProfile(23);
    EXPECT_EQ(w.ProfileSampleRate(), 44100);
    EXPECT_EQ(w.ProfileChannels(), 2);
    EXPECT_EQ(w.ProfileBitRate(), 128000);
}

// Each profile gets the same second of 44100 Hz stereo, whatever its own format, so the writer has
// to convert. The expected length is therefore one second at the profile's rate: 22050 frames for
// a 22050 Hz profile.
TEST(WmaProfiles, EveryShippedProfileEncodesAndDecodes)
{
    WmaFileObject w;
    w.LoadProfileFile(kShippedProfiles);
    const QString dir = testsupport::makeTempFolder();
    for (const codeckit::WmaProfile& p : w.Profiles().profiles()) {
        const QString path = QDir(dir).filePath(QStringLiteral("p%1.wma").arg(p.number));
        w.SelectProfile(p.number);
        w.SetArrayFormat(44100, 2);
        ASSERT_NO_THROW(w.CreateForWriting(path)) << p.number;
        QList<qint16> tone(44100 * 2);
        for (int i = 0; i < 44100; ++i)
            tone[2 * i] = tone[2 * i + 1] = qint16(8000 * std::sin(i * 0.05));
        w.WriteSamples(tone);
        w.CloseFile();
        WmaFileObject r;
        // The reader needs the profile list here because it is asked for the file's profile
        // number. The seek test below opens its file without one.
        r.LoadProfileFile(kShippedProfiles);
        ASSERT_NO_THROW(r.OpenForReading(path)) << p.number;
        EXPECT_EQ(r.FileSampleRate(), p.sampleRate) << p.number;
        EXPECT_EQ(r.FileChannels(), p.channels) << p.number;
        EXPECT_EQ(r.FileProfileNum(), p.number) << p.number;
        EXPECT_NEAR(double(r.TotalSamples()), double(p.sampleRate), 4096) << p.number;
        qint64 frames = 0;
        // An empty list marks the end of the file. No array format is set on the reader, so the
        // samples are counted by the profile's channels.
        for (QList<qint16> part; !(part = r.ReadSamples(p.sampleRate)).isEmpty();)
            frames += part.size() / p.channels;
        EXPECT_NEAR(double(frames), double(p.sampleRate), 4096) << p.number;
    }
}

TEST(WmaProfiles, MissingOrBadProfileFileIsAClearError)
{
    struct Case { const char* name; QByteArray text; const char* mentions; };
    const Case cases[] = {
        {"missing", QByteArray(), "Cannot open"},
        {"empty", "# nothing\n", "no profiles"},
        {"short", "1, 44100, 2\n", "line 1"},
        {"notnumber", "# c\n1, 44100, two, 64000, x\n", "line 2"},
        {"badrate", "1, 96000, 2, 64000, x\n", "sample rate"},
        {"twice", "1, 44100, 2, 64000, a\n1, 44100, 2, 96000, b\n", "twice"},
    };
    for (const Case& c : cases) {
        // The "missing" case writes nothing and names a path in a fresh folder, so its text is
        // unused.
        const QString path = QLatin1String(c.name) == QLatin1String("missing")
                                 ? QDir(testsupport::makeTempFolder()).filePath("none.prx")
                                 : writeText(QStringLiteral("p.prx"), c.text);
        WmaFileObject w;
        try {
            w.LoadProfileFile(path);
            // Reached only when the load returns without throwing.
            ADD_FAILURE() << c.name;
        } catch (const CodecKitError& e) {
            EXPECT_EQ(e.Number, ckeProfileFile) << c.name;
            EXPECT_TRUE(e.Description.contains(QLatin1String(c.mentions))) << c.name << ": " << e.what();
        }
        // With no list loaded, both selecting a profile and starting a file must throw.
        EXPECT_FALSE(w.HasProfiles());
        EXPECT_THROW(w.SelectProfile(23), CodecKitError);
        EXPECT_THROW(w.CreateForWriting(QDir(testsupport::makeTempFolder()).filePath("x.wma")), CodecKitError);
    }
}

TEST(WmaProfiles, UnknownProfileKeepsTheSelection)
{
    WmaFileObject w;
    w.LoadProfileFile(kShippedProfiles);
    w.SelectProfile(23);
    try {
        w.SelectProfile(999);
        ADD_FAILURE();
    } catch (const CodecKitError& e) {
        EXPECT_EQ(e.Number, ckeNoProfile);
    }
    EXPECT_EQ(w.SelectedProfile(), 23);
    // Loading a null path raises nothing, unlike a path that does not exist. It drops the list,
    // and the selected rate then reads 0.
    w.LoadProfileFile(QString());
    EXPECT_FALSE(w.HasProfiles());
    EXPECT_EQ(w.ProfileSampleRate(), 0);
}

TEST(WmaFile, SeekFromCurrentReportsThePosition)
{
    const QString path = QDir(testsupport::makeTempFolder()).filePath("s.wma");
    WmaFileObject w;
    w.LoadProfileFile(kShippedProfiles);
    w.SelectProfile(23);
    w.SetArrayFormat(44100, 2);
    w.CreateForWriting(path);
    // Two seconds of 44100 frames with two channels, 176400 samples of constant value.
    w.WriteSamples(QList<qint16>(2 * 44100 * 2, 100));
    w.CloseFile();
    WmaFileObject r;
    r.OpenForReading(path);
    EXPECT_EQ(r.Seek(0, WmaFileObject::seekCurrent), 0);
    r.ReadSamples(1000);
    // Positions count frames, not samples: reading 1000 stereo frames moves on by 1000, not 2000.
    EXPECT_EQ(r.Seek(0, WmaFileObject::seekCurrent), 1000);
    // A seek may land up to 2048 frames from the target. The position reported afterwards must
    // equal the value Seek returned, not the one asked for.
    const qint64 at = r.Seek(44100, WmaFileObject::seekFromStart);
    EXPECT_NEAR(double(at), 44100.0, 2048);
    EXPECT_EQ(r.Seek(0, WmaFileObject::seekCurrent), at);
}

struct ConvCase { int srcRate, srcCh, dstRate, dstCh; };

class WaveConverter : public ::testing::TestWithParam<ConvCase> {};

// Converts one second forward in ten pieces, then feeds the whole result back through the reverse
// direction of the same object. Formats are set before either direction is prepared.
TEST_P(WaveConverter, ForwardAndReverseKeepLengthAndLevel)
{
    const ConvCase c = GetParam();
    WaveFileObject w;
    w.SetSourceFormat(c.srcRate, c.srcCh);
    w.SetDestinationFormat(c.dstRate, c.dstCh, 16);
    w.PrepareForward(1);
    w.PrepareReverse(1);
    const int frames = c.srcRate;   // one second, in ten pieces
    QByteArray forward;
    // All channels carry the same sine, so averaging them to mono keeps the peak of 10000, while
    // adding two would double it.
    QList<qint16> source(frames * c.srcCh);
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < c.srcCh; ++ch)
            source[i * c.srcCh + ch] = qint16(10000 * std::sin(2 * M_PI * 440 * i / c.srcRate));
    // The source rates in use all divide by ten, so the pieces cover the second with no frames
    // left over.
    for (int p = 0; p < 10; ++p)
        forward += w.ConvertForward(source.constData() + p * frames / 10 * c.srcCh, frames / 10 * c.srcCh);
    // The flush hands out what the converter still holds and must come before the length is taken.
    // At two bytes a sample, 22050 Hz mono should give about 44100 bytes.
    forward += w.FlushForward();
    const double dstFrames = forward.size() / 2.0 / c.dstCh;
    EXPECT_NEAR(dstFrames, double(c.dstRate), 2);
    // Peak level survives a change of channels and rate.
    const qint16* d = reinterpret_cast<const qint16*>(forward.constData());
    int peak = 0;
    for (int i = 0; i < forward.size() / 2; ++i)
        peak = std::max(peak, std::abs(int(d[i])));
    EXPECT_NEAR(peak, 10000, 600);

    QList<qint16> back = w.ConvertReverse(forward);
    back += w.FlushReverse();
    EXPECT_NEAR(back.size() / double(c.srcCh), double(frames), 2);
}

// The formats cover no change, rate and channels falling or rising together, and a change of rate
// alone in stereo and in mono.
INSTANTIATE_TEST_SUITE_P(Formats, WaveConverter,
                         ::testing::Values(ConvCase{44100, 2, 44100, 2}, ConvCase{44100, 2, 22050, 1},
                                           ConvCase{22050, 1, 44100, 2}, ConvCase{48000, 2, 44100, 2},
                                           ConvCase{8000, 1, 11025, 1}));

TEST(WaveConverterErrors, MisuseRaises)
{
    WaveFileObject w;
    // Converting before the matching Prepare call must throw in both directions.
    EXPECT_THROW(w.ConvertForward(QList<qint16>(4)), CodecKitError);
    EXPECT_THROW(w.ConvertReverse(QByteArray(8, 0)), CodecKitError);
    EXPECT_THROW(w.SetDestinationFormat(44100, 2, 8), CodecKitError);
    // The setter takes a rate of 0 without complaint; the error is due only when the conversion is
    // prepared.
    w.SetSourceFormat(0, 2);
    EXPECT_THROW(w.PrepareForward(1), CodecKitError);
}

}  // namespace
