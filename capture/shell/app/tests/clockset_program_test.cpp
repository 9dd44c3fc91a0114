// The wall clock set back while the capture program records, through the program as built on the
// simulated clock with a frame counter as its card: the step is said in the action log and the debug
// log, the segment it falls in keeps what it holds, the new audio goes beside it at its time, and
// every frame is recorded once at the time the clock said when it was captured (read with FFmpeg).
#include "capture/engine/tests/formats.h"
#include "capture/shell/app/tests/programrun.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "shared/general/settingskeys.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/testsandbox.h"

#include <QDate>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr qint64 kSetAtSeconds = 100;   // of the run, begun at 10:29:00
constexpr qint64 kSetSeconds = -30;
constexpr qint64 kRunSeconds = 220;

TEST(ClockSetProgram, ASetBackClockIsSaidAndFollowedWithNothingOverwritten)
{
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    const QString root = testsupport::makeTempFolder(QStringLiteral("clockset"));
    const QString logFolder = root + QStringLiteral("/Log1");
    platform::RegistryStore::instance().deleteKey(SettingsKeys::kCaptureKey);
    const QString devices = QStringLiteral("in:ramp:frames;out:sink");
    qputenv("ARVO_VIRTUAL_DEVICES", devices.toLocal8Bit());
    platform::WaveDevices::useDefaultDeclarations();
    ASSERT_TRUE(QDir().mkpath(logFolder));
    ASSERT_TRUE(programrun::seedLog(1, logFolder, QStringLiteral("Clock set"), 60, {enginetest::wavFormat(kRate, 1)}, kRate, 1));

    const QDate day = QDate::currentDate().addDays(-2);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ARVO_CAPTURE_DATA"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/state"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    env.insert(QStringLiteral("ARVO_VIRTUAL_DEVICES"), devices);
    env.insert(QStringLiteral("ARVO_BENCH_SIMULATED_RUN"), day.toString(Qt::ISODate) + QStringLiteral("T10:29:00/%1/%2:%3")
                                                               .arg(kRunSeconds)
                                                               .arg(kSetAtSeconds)
                                                               .arg(kSetSeconds));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral(HARVESTOR_PROGRAM), {QStringLiteral("/DEBUG"), QStringLiteral("/DISABLETIMERS")});
    ASSERT_TRUE(p.waitForFinished(300000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    // Noticed within the second the program's clock moves on in.
    const QString said = QStringLiteral("The system clock was set back by 30.000 s, from 10:30:4");
    EXPECT_EQ(programrun::timesLogged(logFolder, said.toLatin1().constData()), 1) << programrun::actionLogs(logFolder).toStdString();
    QString debug;
    for (const QString& path : programrun::filesUnder(root + QStringLiteral("/state")))
        if (QFile f(path); path.endsWith(QLatin1String(".log")) && f.open(QIODevice::ReadOnly))
            debug += QString::fromUtf8(f.readAll());
    EXPECT_TRUE(debug.contains(said)) << debug.right(3000).toStdString();

    // Name, length (s), and whether the file holds the audio after the step (made beside the one
    // recorded before it). The last one ends where the run was closed.
    struct Expected {
        const char* name;
        double seconds;
    } const expected[] = {{"1000/102900a.wav", 60},   {"1000/103000a.wav", 40}, {"1000/103000a_2.wav", 60},
                          {"1000/103100a.wav", 60},   {"1000/103200a.wav", 10}};
    const QString dayFolder = logFolder + QLatin1Char('/') + day.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('/');
    QStringList wavs;
    for (const QString& path : programrun::filesUnder(logFolder))
        if (path.endsWith(QLatin1String(".wav")))
            wavs << path.mid(dayFolder.size());
    QStringList names;
    for (const Expected& e : expected)
        names << QString::fromLatin1(e.name);
    EXPECT_EQ(wavs, names);

    const qint64 stepFrame = kSetAtSeconds * kRate;
    const qint64 setFrames = kSetSeconds * kRate;
    std::vector<int> seen(size_t(kRunSeconds + 5) * kRate, 0);
    for (const Expected& e : expected) {
        const QString name = QString::fromLatin1(e.name);
        const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(dayFolder + name);
        ASSERT_TRUE(decoded.ran && decoded.exitCode == 0) << e.name << ": " << decoded.err.toStdString();
        const qint64 count = decoded.out.size() / 2;
        std::vector<qint16> samples(static_cast<size_t>(count));
        std::memcpy(samples.data(), decoded.out.constData(), size_t(count) * 2);
        EXPECT_EQ(count, qint64(e.seconds * kRate)) << e.name;
        const bool beside = name.contains(QLatin1Char('_'));
        // The file's first frame, counted on the clock from the run's start at 10:29:00.
        const qint64 first = ((name.mid(7, 2).toInt() - 29) * 60 + name.mid(9, 2).toInt()) * qint64(kRate);
        qint64 wrong = 0;
        for (qint64 i = 0; i < count; ++i) {
            const qint64 at = first + i;
            qint64 frame = !beside && at < stepFrame ? at : -1;
            if (frame < 0 && at - setFrames >= stepFrame)
                frame = at - setFrames;
            const qint16 want = frame < 0 ? 0 : qint16(quint16(quint64(frame) & 0xFFFF));
            if (samples[size_t(i)] != want)
                ++wrong;
            else if (frame >= 0 && frame < qint64(seen.size()))
                ++seen[size_t(frame)];
        }
        EXPECT_EQ(wrong, 0) << e.name;
    }
    qint64 recorded = 0;
    while (recorded < qint64(seen.size()) && seen[size_t(recorded)] == 1)
        ++recorded;
    EXPECT_EQ(recorded, kRunSeconds * kRate) << "every frame once, from the first";
}

}  // namespace
