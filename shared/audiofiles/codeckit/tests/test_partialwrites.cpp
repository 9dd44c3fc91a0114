// Writes that end in part of a frame: the rest waits for the next write, so a file written in
// buffers of any byte count decodes exactly as one written in one piece.
#include "shared/audiofiles/codeckit/codecfileobject.h"
#include "shared/audiofiles/codeckit/wmafileobject.h"
#include "testsupport/testsandbox.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Left and right differ, so a swap of channels shows.
QByteArray makeSignal(qint64 frames, int rate)
{
    QByteArray bytes(frames * 4, '\0');
    auto* s = reinterpret_cast<qint16*>(bytes.data());
    for (qint64 i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        s[2 * i] = qint16(9000 * std::sin(2 * M_PI * (220 + 150 * t) * t));
        s[2 * i + 1] = qint16(7000 * std::sin(2 * M_PI * (530 + 90 * t) * t + 0.3));
    }
    return bytes;
}

enum Kind { kPCM, kADPCM, kMP3, kOGG, kMP2, kWMA };

struct FormatCase {
    const char* name;
    Kind kind;
    const char* ext;
};

const FormatCase kFormats[] = {
    {"PCM", kPCM, "wav"}, {"ADPCM", kADPCM, "wav"}, {"MP3", kMP3, "mp3"},
    {"OGG", kOGG, "ogg"}, {"MP2", kMP2, "mp2"},     {"WMA", kWMA, "wma"},
};

// Writes the signal through write(data, bytes) calls of the sizes given (repeated to the end).
using Writer = std::function<void(CodecFileObject&, const char*, qsizetype)>;

QString writeFile(const FormatCase& c, const QByteArray& signal, const QList<qsizetype>& sizes, const Writer& write)
{
    const QString path = QDir(testsupport::makeTempFolder()).filePath(QStringLiteral("x.") + QLatin1String(c.ext));
    CodecFileObject f;
    qint32 id = CodecFileObject::codecWave;
    switch (c.kind) {
    case kPCM: f.SetFormatPCM(44100, 2); break;
    case kADPCM: f.SetFormatADPCM(44100, 2); break;
    case kMP3: f.SetFormatMP3(CodecFormat{44100, 2, 128}); id = CodecFileObject::codecMP3; break;
    case kOGG: f.SetFormatOGG(44100, 2, 128); id = CodecFileObject::codecOGG; break;
    case kMP2: f.SetFormatMP2(44100, 192, 2); id = CodecFileObject::codecMP2; break;
    case kWMA: f.SetFormatWMA(44100, 2, 128000); id = CodecFileObject::codecWMA; break;
    }
    f.SetArrayFormat(44100, 2);
    f.CreateForWriting(path, id);
    qsizetype at = 0;
    for (int i = 0; at < signal.size(); ++i) {
        const qsizetype n = std::min(sizes[i % sizes.size()], signal.size() - at);
        write(f, signal.constData() + at, n);
        at += n;
    }
    f.CloseFile();
    return path;
}

QList<qint16> decode(const QString& path)
{
    CodecFileObject f;
    f.SetArrayFormat(44100, 2);
    f.OpenForReading(path, 0, 1);
    QList<qint16> all;
    for (QList<qint16> part; !(part = f.ReadSamples(44100)).isEmpty();)
        all += part;
    return all;
}

class PartialWrites : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PartialWrites, OddByteCountsDecodeAsOneWholeWrite)
{
    const FormatCase& c = GetParam();
    const QByteArray signal = makeSignal(2 * 44100 + 17, 44100);
    const Writer asBytes = [](CodecFileObject& f, const char* p, qsizetype n) { f.WriteBytes(p, n); };
    const QList<qint16> whole = decode(writeFile(c, signal, {signal.size()}, asBytes));
    ASSERT_GE(whole.size(), 2 * (2 * 44100));

    // Odd counts split samples in half and frames between channels; some start at odd addresses.
    const QList<qsizetype> odd{1, 3, 1001, 4095, 7, 8821, 2, 5, 22051};
    EXPECT_EQ(decode(writeFile(c, signal, odd, asBytes)), whole) << c.name;

    // Whole samples but half frames (an odd count of 16-bit values in stereo).
    const Writer asSamples = [](CodecFileObject& f, const char* p, qsizetype n) {
        f.WriteSamples(reinterpret_cast<const qint16*>(p), n / 2);
    };
    const QList<qsizetype> halfFrames{2, 6, 4098, 882, 10, 44102};
    EXPECT_EQ(decode(writeFile(c, signal, halfFrames, asSamples)), whole) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Formats, PartialWrites, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// The WMA object of a profile keeps the rest of a frame too.
TEST(PartialWritesWma, OddByteCountsThroughTheProfileObject)
{
    const QString dir = testsupport::makeTempFolder();
    const QString prx = QDir(dir).filePath(QStringLiteral("p.prx"));
    {
        QFile f(prx);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("23, 44100, 2, 128000, 44.1 kHz stereo 128 kbit/s\n");
    }
    const QByteArray signal = makeSignal(44100 + 3, 44100);
    auto write = [&](const QString& path, qsizetype step) {
        WmaFileObject w;
        w.LoadProfileFile(prx);
        w.SelectProfile(23);
        w.SetArrayFormat(44100, 2);
        w.CreateForWriting(path);
        for (qsizetype at = 0; at < signal.size(); at += step)
            w.WriteBytes(signal.constData() + at, std::min(step, signal.size() - at));
        w.CloseFile();
    };
    const QString one = QDir(dir).filePath(QStringLiteral("one.wma"));
    const QString odd = QDir(dir).filePath(QStringLiteral("odd.wma"));
    write(one, signal.size());
    write(odd, 4097);
    EXPECT_EQ(decode(odd), decode(one));
}

}  // namespace
