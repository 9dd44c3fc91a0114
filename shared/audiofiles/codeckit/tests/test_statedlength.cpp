// The length a file reports on opening is exactly what decoding it to the end gives: for every
// format the kit writes, whether the length came from the file's header or from the stream, and for
// files cut short, joined or chained, whose headers must not be believed.
#include "shared/audiofiles/codeckit/codecfileobject.h"
#include "shared/audiofiles/codeckit/statedlength.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

using codeckit::StatedLength;

namespace {

enum Kind { kPCM, kADPCM, kMP3, kOGG, kMP2, kWMA };

struct FormatCase {
    const char* name;
    Kind kind;
    const char* ext;
    int rate;
    int channels;
    bool stated;   // the written file states its length (the fast path applies)
    bool exact;    // and it gives exactly the frames written, nothing of its codec's padding
};

const FormatCase kFormats[] = {
    {"PCM", kPCM, "wav", 44100, 2, true, true},         {"ADPCM", kADPCM, "wav", 22050, 1, true, false},
    {"MP3", kMP3, "mp3", 44100, 2, true, true},         {"MP3Low", kMP3, "mp3", 22050, 1, true, true},
    {"MP3At48k", kMP3, "mp3", 48000, 2, true, true},    {"OGG", kOGG, "ogg", 44100, 2, true, true},
    {"OGGLow", kOGG, "ogg", 22050, 1, true, true},      {"MP2", kMP2, "mp2", 44100, 2, false, false},
    {"WMA", kWMA, "wma", 44100, 2, true, true},         {"WMALow", kWMA, "wma", 22050, 1, true, true},
    {"WMAAt16k", kWMA, "wma", 16000, 1, true, true},    {"WMAAt48k", kWMA, "wma", 48000, 2, true, true},
};

QList<qint16> tone(qint64 frames, int channels, double step)
{
    QList<qint16> s(frames * channels);
    for (qint64 i = 0; i < s.size(); ++i)
        s[i] = qint16(6000 * std::sin(double(i / channels) * step) + (i % channels) * 300);
    return s;
}

QString writeFile(const QString& folder, const QString& name, const FormatCase& c, qint64 frames, double step = 0.05)
{
    const QString path = QDir(folder).filePath(name + QLatin1Char('.') + QLatin1String(c.ext));
    CodecFileObject f;
    qint32 id = CodecFileObject::codecWave;
    const bool low = c.rate < 32000;
    switch (c.kind) {
    case kPCM: f.SetFormatPCM(c.rate, c.channels); break;
    case kADPCM: f.SetFormatADPCM(c.rate, c.channels); break;
    case kMP3: f.SetFormatMP3(CodecFormat{c.rate, qint16(c.channels), low ? 32 : 128}); id = CodecFileObject::codecMP3; break;
    case kOGG: f.SetFormatOGG(c.rate, c.channels, low ? 48 : 128); id = CodecFileObject::codecOGG; break;
    case kMP2: f.SetFormatMP2(c.rate, low ? 64 : 192, c.channels); id = CodecFileObject::codecMP2; break;
    case kWMA: f.SetFormatWMA(c.rate, c.channels, low ? 32000 : 128000); id = CodecFileObject::codecWMA; break;
    }
    f.SetArrayFormat(c.rate, c.channels);
    f.CreateForWriting(path, id);
    f.WriteSamples(tone(frames, c.channels, step));
    f.CloseFile();
    return path;
}

// What opening reports, and what reading the whole file at its own rate gives.
std::pair<qint64, qint64> reportedAndDecoded(const QString& path)
{
    CodecFileObject f;
    f.OpenForReading(path, 0, 1);   // the array format follows the file below
    f.SetArrayFormat(f.SampleRate(), f.Channels());
    const qint64 reported = f.TotalSamples();
    qint64 decoded = 0;
    for (QList<qint16> part; !(part = f.ReadSamples(f.SampleRate())).isEmpty();)
        decoded += part.size() / f.Channels();
    return {reported, decoded};
}

bool statesLength(const QString& path, Kind kind)
{
    switch (kind) {
    case kMP3: return StatedLength::mpegLayer3(path).has_value();
    case kOGG: return StatedLength::oggIsOneCompleteStream(path);
    case kWMA: return StatedLength::asf(path).has_value();
    default: return false;
    }
}

class ExactLength : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ExactLength, ReportedLengthIsWhatDecodingGives)
{
    const FormatCase& c = GetParam();
    const QString folder = testsupport::makeTempFolder();
    // A count that ends inside a codec's frame and one that ends on its edge (WMA's frames are
    // 512, 1,024 or 2,048 long).
    for (const qint64 frames : {qint64(12345), qint64(c.rate) * 3 + 1001, qint64(20480)}) {
        const QString path = writeFile(folder, QStringLiteral("f%1").arg(frames), c, frames);
        if (c.kind >= kMP3) {
            EXPECT_EQ(statesLength(path, c.kind), c.stated) << c.name;
        }
        const auto [reported, decoded] = reportedAndDecoded(path);
        EXPECT_EQ(reported, decoded) << c.name << " of " << frames << " frames";
        if (c.exact)
            EXPECT_EQ(decoded, frames) << c.name;
        else
            EXPECT_GE(decoded, frames) << c.name;
    }
}

TEST_P(ExactLength, FileCutShortReportsWhatIsLeft)
{
    const FormatCase& c = GetParam();
    const QString path = writeFile(testsupport::makeTempFolder(), QStringLiteral("cut"), c, qint64(c.rate) * 4);
    QFile file(path);
    ASSERT_TRUE(file.resize(file.size() * 6 / 10 + 7));
    EXPECT_FALSE(statesLength(path, c.kind)) << c.name;
    const auto [reported, decoded] = reportedAndDecoded(path);
    EXPECT_EQ(reported, decoded) << c.name;
    EXPECT_GT(decoded, c.rate) << c.name;
    EXPECT_LT(decoded, qint64(c.rate) * 4) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Formats, ExactLength, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

QString joinFiles(const QString& folder, const QString& name, const QStringList& parts)
{
    const QString path = QDir(folder).filePath(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    for (const QString& part : parts) {
        QFile in(part);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        out.write(in.readAll());
    }
    return path;
}

// Two files joined end to end: the first one's header speaks for it alone.
TEST(ExactLengthJoined, JoinedAndChainedFilesAreMeasuredWhole)
{
    const QString folder = testsupport::makeTempFolder();
    for (const FormatCase& c : {kFormats[2], kFormats[5]}) {
        const QString a = writeFile(folder, QStringLiteral("a"), c, c.rate * 2);
        const QString b = writeFile(folder, QStringLiteral("b"), c, c.rate + 555, 0.02);
        const QString joined = joinFiles(folder, QStringLiteral("joined.") + QLatin1String(c.ext), {a, b});
        EXPECT_FALSE(statesLength(joined, c.kind)) << c.name;
        const auto [reported, decoded] = reportedAndDecoded(joined);
        EXPECT_EQ(reported, decoded) << c.name;
        // Both parts are there (the MP3 joint adds the second part's header frame and delays).
        EXPECT_NEAR(double(decoded), 3.0 * c.rate + 555, 3000) << c.name;
    }
}

// Headers that lie about the size or come from a writer that never finished are not believed.
TEST(StatedLengthHeaders, DamagedHeadersAreNotBelieved)
{
    const QString folder = testsupport::makeTempFolder();
    const QString mp3 = writeFile(folder, QStringLiteral("x"), kFormats[2], 44100);
    ASSERT_TRUE(StatedLength::mpegLayer3(mp3).has_value());
    {   // one byte more at the end: the stated byte count no longer fits
        QFile f(mp3);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("x");
    }
    EXPECT_FALSE(StatedLength::mpegLayer3(mp3).has_value());

    const QString wma = writeFile(folder, QStringLiteral("x"), kFormats[8], 44100);
    ASSERT_TRUE(StatedLength::asf(wma).has_value());
    {
        QFile f(wma);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(100, '\0'));
    }
    EXPECT_FALSE(StatedLength::asf(wma).has_value());

    const QString ogg = writeFile(folder, QStringLiteral("x"), kFormats[5], 44100);
    ASSERT_TRUE(StatedLength::oggIsOneCompleteStream(ogg));
    {
        QFile f(ogg);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("OggS");
    }
    EXPECT_FALSE(StatedLength::oggIsOneCompleteStream(ogg));

    // Not the format asked about, an empty file, a folder, a missing file.
    EXPECT_FALSE(StatedLength::mpegLayer3(ogg).has_value());
    EXPECT_FALSE(StatedLength::asf(mp3).has_value());
    EXPECT_FALSE(StatedLength::oggIsOneCompleteStream(wma));
    const QString empty = QDir(folder).filePath(QStringLiteral("empty.mp3"));
    QFile(empty).open(QIODevice::WriteOnly);
    for (const QString& p : {empty, folder, QDir(folder).filePath(QStringLiteral("none"))}) {
        EXPECT_FALSE(StatedLength::mpegLayer3(p).has_value());
        EXPECT_FALSE(StatedLength::asf(p).has_value());
        EXPECT_FALSE(StatedLength::oggIsOneCompleteStream(p));
    }
}

namespace wma {

// Replaces text in a file's bytes as ASF keeps its descriptors' names and values (UTF-16LE), in
// place and at the same length; false when the file does not hold it.
bool replaceUtf16(const QString& path, const QString& from, const QString& to)
{
    QFile f(path);
    if (from.size() != to.size() || !f.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = f.readAll();
    const auto utf16 = [](const QString& s) { return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2); };
    const qsizetype at = bytes.indexOf(utf16(from));
    if (at < 0)
        return false;
    bytes.replace(at, from.size() * 2, utf16(to));
    return f.seek(0) && f.write(bytes) == bytes.size();
}

QString count(qint64 frames)
{
    return QStringLiteral("%1").arg(frames, StatedLength::kAsfAudioFramesDigits, 10, QLatin1Char('0'));
}

}  // namespace wma

// A WMA file written here states the audio it was given, and reads as that audio to the frame; one
// without the statement (an older file) or with a count its frames cannot hold (another writer's,
// or a file changed since) reads as everything its frames decode to: its audio, the rest of the
// frame it ends in and the frame of silence after it.
TEST(StatedLengthWma, TheStatedAudioIsWhatReads)
{
    const QString folder = testsupport::makeTempFolder();
    const FormatCase& c = kFormats[8];   // 44.1 kHz stereo: frames of 2,048
    constexpr qint64 frames = 44100 * 2 + 777;
    constexpr qint64 frameLength = 2048;
    const qint64 decodedFrames = (frames + frameLength - 1) / frameLength * frameLength + frameLength;
    const struct {
        const char* what;
        QString from, to;   // the change to the written file
        qint64 reads;
    } cases[] = {
        {"as written", {}, {}, frames},
        {"without the statement", QStringLiteral("AudioFrames"), QStringLiteral("AudioFramez"), decodedFrames},
        {"a count beyond its frames", wma::count(frames), wma::count(decodedFrames - frameLength + 1), decodedFrames},
        {"a count short of its last frame", wma::count(frames), wma::count(decodedFrames - 2 * frameLength), decodedFrames},
        {"a count of nothing", wma::count(frames), wma::count(0), decodedFrames},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const QString path = writeFile(folder, QStringLiteral("w"), c, frames);
        if (!k.from.isEmpty()) {
            ASSERT_TRUE(wma::replaceUtf16(path, k.from, k.to));
        }
        ASSERT_TRUE(StatedLength::asf(path).has_value());
        const auto [reported, decoded] = reportedAndDecoded(path);
        EXPECT_EQ(reported, k.reads);
        EXPECT_EQ(decoded, k.reads);
    }
}

// Audio given at another rate than the file's is stated as the frames the file holds at its own.
TEST(StatedLengthWma, AudioOfAnotherRateIsStatedAtTheFilesRate)
{
    const QString path = QDir(testsupport::makeTempFolder()).filePath(QStringLiteral("r.wma"));
    for (const qint64 frames : {qint64(44100 * 2 + 777), qint64(44100 * 3)}) {
        SCOPED_TRACE(frames);
        CodecFileObject f;
        f.SetFormatWMA(22050, 1, 32000);
        f.SetArrayFormat(44100, 1);
        f.CreateForWriting(path, CodecFileObject::codecWMA);
        f.WriteSamples(tone(frames, 1, 0.05));
        f.CloseFile();
        const auto [reported, decoded] = reportedAndDecoded(path);
        EXPECT_EQ(reported, decoded);
        EXPECT_NEAR(double(decoded), double(frames) / 2, 1.0);
    }
}

}  // namespace
