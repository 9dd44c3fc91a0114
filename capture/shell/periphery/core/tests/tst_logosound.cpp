// The logo sound: played once on the output device, stopped at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QtEndian>

#include "capture/shell/periphery/core/logosound.h"
#include "platform/clock/clock.h"
#include "platform/wave/wavedevices.h"
#include "testsupport/testsandbox.h"

namespace {

// Four passes, because handling one event can post another that a single pass might leave for
// later. Each pass returns once nothing is pending, so no real time is waited.
void drain()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Moves the simulated clock in steps of 50 ms and drains after each, so that what falls due is
// handled before time goes on. A length that is no multiple of 50 is rounded up: run(120) advances
// 150 ms.
void run(qint64 ms)
{
    for (qint64 t = 0; t < ms; t += 50) {
        platform::Clock::advance(50);
        drain();
    }
}

// A mono 16-bit WAV of the given length at 8000 Hz: a ramp, so silence is told apart.
QString makeWave(const QString& folder, int ms)
{
    // 8000 Hz is 8 frames a millisecond, each of 2 bytes: 300 ms gives 2400 frames or 4800 bytes,
    // the 300 * 16 the tests compare with.
    const int frames = 8 * ms;
    QByteArray data(frames * 2, '\0');
    for (int i = 0; i < frames; ++i)
        qToLittleEndian<qint16>(qint16(1000 + (i % 2000)), data.data() + 2 * i);
    QByteArray wav("RIFF");
    QByteArray n(4, '\0');
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36, plus the samples.
    qToLittleEndian<quint32>(quint32(36 + data.size()), n.data());
    wav += n + "WAVEfmt ";
    QByteArray fmt(20, '\0');
    qToLittleEndian<quint32>(16, fmt.data());
    qToLittleEndian<quint16>(1, fmt.data() + 4);
    qToLittleEndian<quint16>(1, fmt.data() + 6);
    qToLittleEndian<quint32>(8000, fmt.data() + 8);
    qToLittleEndian<quint32>(16000, fmt.data() + 12);
    qToLittleEndian<quint16>(2, fmt.data() + 16);
    qToLittleEndian<quint16>(16, fmt.data() + 18);
    wav += fmt + "data";
    qToLittleEndian<quint32>(quint32(data.size()), n.data());
    wav += n + data;
    const QString path = QDir(folder).filePath(QStringLiteral("Harvestor4.abt"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(wav);
    return path;
}

struct LogoSoundTest : ::testing::Test {
    QString folder, sink;
    void SetUp() override
    {
        platform::Clock::setSimulated(QDateTime(QDate(2026, 1, 5), QTime(10, 0), QTimeZone::utc()));
        folder = testsupport::makeTempFolder(QStringLiteral("sound"));
        sink = QDir(folder).filePath(QStringLiteral("played.raw"));
        // The one output declared is a file, so what was played can be measured by its size.
        platform::WaveDevices::setDeclarations(QStringLiteral("out:sink:%1").arg(sink));
    }
    void TearDown() override
    {
        // Both settings are static and would otherwise carry over into later tests.
        platform::WaveDevices::useDefaultDeclarations();
        platform::Clock::setSystem();
    }
};

}  // namespace

TEST_F(LogoSoundTest, PlaysOnceToTheEnd)
{
    LogoSound sound;
    int finished = 0;
    QObject::connect(&sound, &LogoSound::finished, [&] { ++finished; });
    ASSERT_TRUE(sound.Play(makeWave(folder, 300)));
    EXPECT_TRUE(sound.IsPlaying());
    run(600);
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_EQ(finished, 1);
    // The exact size shows that the samples were played once and that no WAV header went out with
    // them.
    EXPECT_EQ(QFileInfo(sink).size(), 300 * 16);
}

TEST_F(LogoSoundTest, StopEndsTheSoundAtOnce)
{
    LogoSound sound;
    ASSERT_TRUE(sound.Play(makeWave(folder, 2000)));
    run(300);
    const qint64 played = QFileInfo(sink).size();
    EXPECT_GT(played, 0);
    EXPECT_LT(played, 2000 * 16);
    sound.Stop();
    EXPECT_FALSE(sound.IsPlaying());
    // At 1300 ms a sound of 2000 ms would still be playing, so a file that no longer grows proves
    // the stop.
    run(1000);
    drain();
    EXPECT_EQ(QFileInfo(sink).size(), played);
}

TEST_F(LogoSoundTest, NothingToPlay)
{
    LogoSound sound;
    const QString empty = QDir(folder).filePath(QStringLiteral("empty.abt"));
    QFile(empty).open(QIODevice::WriteOnly);
    const QString text = QDir(folder).filePath(QStringLiteral("text.abt"));
    QFile t(text);
    t.open(QIODevice::WriteOnly);
    t.write("not a sound at all, just some words");
    t.close();
    for (const QString& path : {QDir(folder).filePath(QStringLiteral("missing.abt")), empty, text, folder})
        EXPECT_FALSE(sound.Play(path)) << path.toStdString();
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_FALSE(QFileInfo::exists(sink));
}
