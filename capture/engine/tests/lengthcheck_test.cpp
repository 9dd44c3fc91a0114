// The length check of recorded files, for every format the recorder writes.
#include "capture/engine/audiofilelength.h"
#include "capture/engine/tests/formats.h"
#include "shared/audiofiles/codeckit/audiofileinfo.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace enginetest;

// Writes frames of a quiet tone at 44.1 kHz stereo through the format's audio class.
QString writeFile(const std::shared_ptr<IAudioFormat>& format, const QString& path, qint64 frames)
{
    auto file = std::dynamic_pointer_cast<IAudioFile>(format);
    file->setMemFormat(WaveFormatRecord::pcm(44100, 2, 16));
    file->setBufLenSecs(1.0);
    if (file->OpenAudioFile(path, fmWrite) != 0)
        return {};
    std::vector<qint16> block(44100 * 2);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = qint16(1000 * ((i / 50) % 2 ? 1 : -1));
    for (qint64 left = frames; left > 0;) {
        const qint64 n = std::min<qint64>(left, 44100);
        if (file->WriteAudioData(block.data(), qint32(n * 4)) < 0)
            return {};
        left -= n;
    }
    if (file->CloseAudioFile() != 0)
        return {};
    return path;
}

TEST(LengthCheck, WavBoundariesAtTheMillisecond)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("length"));
    struct Case {
        qint64 frames;   // at 44.1 kHz
        bool within;
    };
    const Case cases[] = {{2425500, true}, {2866500, true}, {2425455, false}, {2866545, false}, {2646000, true}};
    int n = 0;
    for (const Case& c : cases) {
        const QString path = writeFile(wavFormat(44100, 2), QDir(folder).filePath(QStringLiteral("f%1.wav").arg(n++)),
                                       c.frames);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(AVAudio::CheckAudioFileLength(path, 60.0f, 5.0f), c.within) << c.frames;
    }
    const QString sixty = QDir(folder).filePath(QStringLiteral("f4.wav"));
    EXPECT_TRUE(AVAudio::CheckAudioFileLength(sixty, 60.0f, 0.0f));
    EXPECT_FALSE(AVAudio::CheckAudioFileLength(sixty, 60.0f, -1.0f));
    EXPECT_FALSE(AVAudio::CheckAudioFileLength(sixty, 60.5f, 0.0f));
}

TEST(LengthCheck, EveryRecordedFormatIsMeasured)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("length"));
    CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile());
    const std::pair<const char*, std::shared_ptr<IAudioFormat>> formats[] = {
        {"a.wav", wavFormat(44100, 2, 17)},
        {"b.mp3", codecFormat(4, 44100, 2, 128)},
        {"c.ogg", codecFormat(8, 44100, 2, 128)},
        {"d.mp2", codecFormat(32, 44100, 2, 192)},
        {"e.wma", wmaFormat(23)},
    };
    for (const auto& [name, format] : formats) {
        const QString path = writeFile(format, QDir(folder).filePath(QString::fromLatin1(name)), 10 * 44100);
        ASSERT_FALSE(path.isEmpty()) << name;
        AudioFileInfo info;
        info.Open(path);
        const double measured = info.Duration() / 1000.0;
        EXPECT_NEAR(measured, 10.0, 0.1) << name;
        // The comparison holds up to the tolerance (a millisecond short of it: the lengths are
        // single-precision seconds, which round a length of 15.02 s up by half a microsecond), and
        // fails just beyond it.
        EXPECT_TRUE(AVAudio::CheckAudioFileLength(path, float(measured + 4.999), 5.0f)) << name;
        EXPECT_FALSE(AVAudio::CheckAudioFileLength(path, float(measured + 5.01), 5.0f)) << name;
        EXPECT_FALSE(AVAudio::CheckAudioFileLength(path, float(measured - 5.01), 5.0f)) << name;
    }
}

// A PCM WAV is measured from its header without the decoder, and as the decoder measures it: a
// whole file, one with a chunk after its audio, one whose header states less audio than it holds,
// and (measured by the decoder itself) one whose header states more than the file holds or a size
// not yet written.
TEST(LengthCheck, APcmWavIsMeasuredAsTheDecoderMeasuresIt)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("length"));
    const auto le32 = [](quint32 v) {
        const char bytes[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
        return QByteArray(bytes, 4);
    };
    // 8 kHz mono 16-bit: 2 bytes a frame.
    const auto wav = [&](quint32 statedData, qsizetype audioBytes, const QByteArray& after) {
        QByteArray fmt = le32(16) + QByteArray::fromHex("01000100401f0000803e00000200" "1000");
        QByteArray body = QByteArray("WAVE") + "fmt " + fmt + "data" + le32(statedData) + QByteArray(audioBytes, '\x11') + after;
        return QByteArray("RIFF") + le32(quint32(body.size())) + body;
    };
    const QByteArray list = QByteArray("LIST") + le32(4) + "INFO";
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"whole.wav", wav(80000, 80000, {})},
        {"chunk after.wav", wav(80000, 80000, list)},
        {"states less.wav", wav(40000, 80000, {})},
        {"states more.wav", wav(160000, 80000, {})},
        {"size not written.wav", wav(0, 80000, {})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(folder).filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        AudioFileInfo info;
        info.Open(path);
        ASSERT_TRUE(info.IsOpen());
        const double decoded = info.Duration() / 1000.0;
        EXPECT_TRUE(AVAudio::CheckAudioFileLength(path, float(decoded), 0.002f)) << decoded;
        EXPECT_FALSE(AVAudio::CheckAudioFileLength(path, float(decoded + 0.01), 0.002f)) << decoded;
    }
}

TEST(LengthCheck, UnmeasurableFilesFail)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("length"));
    const QString empty = QDir(folder).filePath(QStringLiteral("empty.wav"));
    QFile(empty).open(QIODevice::WriteOnly);
    const QString foreign = QDir(folder).filePath(QStringLiteral("notes.wav"));
    QFile f(foreign);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4000, 'x'));
    f.close();
    for (const QString& path : {QDir(folder).filePath(QStringLiteral("missing.wav")), empty, foreign, folder})
        EXPECT_FALSE(AVAudio::CheckAudioFileLength(path, 0.0f, 100.0f)) << path.toStdString();
}

}  // namespace
