// The players after the system clock was set back, through the programs as built: the capture
// program records a frame counter on the real clock, its wall clock set back by 30 s five seconds
// before a minute's boundary (the clock-step module), so the rest of that minute goes to the
// segment's "_2" file; the example player then exports fifteen seconds across the step's place and
// the boundary. Every frame recorded at the corrected clock is found at its wall time: the counter
// at any moment is the one the first file after the boundary gives, counted on. One recording serves
// every test here.
#include "capture/engine/tests/formats.h"
#include "capture/shell/app/tests/programrun.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "shared/general/settingskeys.h"
#include "testsupport/clockstep.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kRate = 22050;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

std::vector<qint16> samplesOf(const QByteArray& pcm)
{
    std::vector<qint16> v(size_t(pcm.size() / 2));
    std::memcpy(v.data(), pcm.constData(), v.size() * 2);
    return v;
}

// What the recording and the export left, for every test of the suite.
struct Recorded {
    QString root, logFolder;
    QProcessEnvironment env;
    qint64 boundaryMs = 0;            // the minute's boundary after the step, on the program's clock
    std::optional<qint16> counterAtBoundary;
    QString problem;                  // why there is nothing to check
};

class ClockStepPlayers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_recorded = std::make_unique<Recorded>();
        record(*s_recorded);
    }
    static void TearDownTestSuite() { s_recorded.reset(); }

    // The program's wall clock starts at 10:59:40 (UTC) two days ago; once the log records, it is
    // set back by 30 s five seconds before the next minute's boundary at least eight seconds away,
    // and the run ends fifteen seconds after that boundary.
    static void record(Recorded& r)
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        r.root = testsupport::makeTempFolder(QStringLiteral("clockstep"));
        r.logFolder = r.root + QStringLiteral("/Log1");
        platform::RegistryStore::instance().deleteKey(SettingsKeys::kCaptureKey);
        const QString devices = QStringLiteral("in:ramp:frames;out:sink");
        qputenv("ARVO_VIRTUAL_DEVICES", devices.toLocal8Bit());
        platform::WaveDevices::useDefaultDeclarations();
        QDir().mkpath(r.logFolder);
        if (!programrun::seedLog(1, r.logFolder, QStringLiteral("Clock step"), 60, {enginetest::wavFormat(kRate, 1)}, kRate, 1)) {
            r.problem = QStringLiteral("the store was not seeded");
            return;
        }
        testsupport::ClockStepFile clock(r.root + QStringLiteral("/clock"));
        const QDateTime start(QDate::currentDate().addDays(-2), QTime(10, 59, 40), QTimeZone::utc());
        clock.setOffsetNs((start.toMSecsSinceEpoch() - nowMs()) * 1000000);
        const auto programMs = [&] { return nowMs() + clock.offsetNs() / 1000000; };

        r.env = QProcessEnvironment::systemEnvironment();
        r.env.insert(QStringLiteral("ARVO_CAPTURE_DATA"), r.root + QStringLiteral("/data"));
        r.env.insert(QStringLiteral("XDG_STATE_HOME"), r.root + QStringLiteral("/state"));
        r.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        r.env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        r.env.insert(QStringLiteral("ARVO_VIRTUAL_DEVICES"), devices);
        QProcessEnvironment recorderEnv = r.env;
        recorderEnv.insert(QStringLiteral("LD_PRELOAD"), testsupport::ClockStepFile::module());
        recorderEnv.insert(QStringLiteral("ARVO_CLOCKSTEP_FILE"), clock.path());
        QProcess p;
        p.setProcessEnvironment(recorderEnv);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(QStringLiteral(HARVESTOR_PROGRAM), {QStringLiteral("/DEBUG"), QStringLiteral("/DISABLETIMERS")});
        if (!testsupport::pollUntil([&] { return programrun::timesLogged(r.logFolder, "Recording began") > 0; }, 120000)) {
            r.problem = QStringLiteral("the log never began recording:\n") + programrun::actionLogs(r.logFolder);
            p.kill();
            p.waitForFinished();
            return;
        }
        r.boundaryMs = (programMs() + 8000 + 59999) / 60000 * 60000;
        const qint64 stepAt = r.boundaryMs - 5000;
        testsupport::pollUntil([&] { return programMs() >= stepAt; }, int(stepAt - programMs()) + 10000);
        clock.step(-30000);
        // The corrected clock goes on from 30 s before the step's moment: 45 s to 15 s past the boundary.
        const qint64 endAt = r.boundaryMs + 15000;
        testsupport::pollUntil([&] { return programMs() >= endAt; }, int(endAt - programMs()) + 10000);
        ::kill(pid_t(p.processId()), SIGTERM);
        if (!p.waitForFinished(300000) || p.exitCode() != 0) {
            r.problem = QStringLiteral("the capture program did not end in order");
            return;
        }
        // The counter where the minute after the step begins: its own file's first frame.
        const QDateTime boundary = QDateTime::fromMSecsSinceEpoch(r.boundaryMs, QTimeZone::utc());
        const QString first = r.logFolder + QLatin1Char('/') + boundary.toString(QStringLiteral("yyyyMMdd/HH00/HHmmss"))
                              + QStringLiteral("a.wav");
        const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(first);
        if (!decoded.ran || decoded.exitCode != 0 || decoded.out.size() < 2) {
            r.problem = first + QStringLiteral(" cannot be read: ") + decoded.err;
            return;
        }
        r.counterAtBoundary = samplesOf(decoded.out).front();
    }

    // The example player's export from seconds before the boundary to seconds after it.
    struct Export {
        int exitCode = -1;
        QString out, err;
        std::vector<qint16> samples;
    };
    static Export exportAbout(int before, int after)
    {
        const Recorded& r = *s_recorded;
        const auto moment = [&](qint64 ms) {
            return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        };
        const QString file = r.root + QStringLiteral("/export%1-%2.wav").arg(before).arg(after);
        QProcess player;
        player.setProcessEnvironment(r.env);
        player.start(QStringLiteral(AVPLAY_PATH), {r.logFolder, QStringLiteral("--at"), moment(r.boundaryMs - before * 1000),
                                                   QStringLiteral("--export"), file, QStringLiteral("--to"),
                                                   moment(r.boundaryMs + after * 1000), QStringLiteral("--replace")});
        Export e;
        if (!player.waitForFinished(300000))
            return e;
        e.exitCode = player.exitCode();
        e.out = QString::fromLocal8Bit(player.readAllStandardOutput());
        e.err = QString::fromLocal8Bit(player.readAllStandardError());
        const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(file);
        if (decoded.ran && decoded.exitCode == 0)
            e.samples = samplesOf(decoded.out);
        return e;
    }

    // Frames of an export from `before` seconds before the boundary that are not the counter at
    // their wall time on the corrected clock, from frame `from` on.
    static qint64 misplacedFrom(const std::vector<qint16>& samples, int before, qint64 from)
    {
        qint64 wrong = 0;
        const quint16 atBoundary = quint16(*s_recorded->counterAtBoundary);
        for (qint64 i = from; i < qint64(samples.size()); ++i) {
            const quint16 want = quint16(atBoundary + quint64(i - qint64(before) * kRate));
            if (quint16(samples[size_t(i)]) != want)
                ++wrong;
        }
        return wrong;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_recorded->problem.isEmpty()) << s_recorded->problem.toStdString();
        ASSERT_TRUE(s_recorded->counterAtBoundary.has_value());
    }

    static std::unique_ptr<Recorded> s_recorded;
};

std::unique_ptr<Recorded> ClockStepPlayers::s_recorded;

// The export asked for holds its fifteen seconds, says nothing more and ends with status 0; from the
// second before the boundary on (past whatever the earlier recording's file holds after the step),
// every frame is the counter at its wall time.
TEST_F(ClockStepPlayers, AnExportAcrossTheStepHoldsItsRangeAndTheAudioAfterItAtItsTime)
{
    const Export e = exportAbout(10, 5);
    EXPECT_EQ(e.exitCode, 0) << e.err.toStdString();
    EXPECT_TRUE(e.err.isEmpty()) << e.err.toStdString();
    ASSERT_EQ(qint64(e.samples.size()), 15 * kRate);
    EXPECT_EQ(misplacedFrom(e.samples, 10, 9 * kRate), 0);
}

// Where the minute was recorded twice (from 30 s before the step's moment to the step), the export
// gives the recording made at the corrected clock: all fifteen seconds are the counter at its wall
// time, as the writer's note of where the "_2" file's audio begins tells.
TEST_F(ClockStepPlayers, TheRecordingAtTheCorrectedClockIsGivenWhereTheMinuteWasRecordedTwice)
{
    const Export e = exportAbout(10, 5);
    EXPECT_EQ(e.exitCode, 0) << e.err.toStdString();
    ASSERT_EQ(qint64(e.samples.size()), 15 * kRate);
    EXPECT_EQ(misplacedFrom(e.samples, 10, 0), 0);
    // Also from before the earlier recording's last moments: 30 s before the boundary.
    const Export longer = exportAbout(30, 5);
    EXPECT_EQ(longer.exitCode, 0) << longer.err.toStdString();
    ASSERT_EQ(qint64(longer.samples.size()), 35 * kRate);
    EXPECT_EQ(misplacedFrom(longer.samples, 30, 0), 0);
}

}  // namespace
