// The capture program as built, on a capture that falls behind the clock: audio the card never
// delivers is said in the error list and in the action log of every log on the card, with its size
// and time, and silence stands in for it at its place, so the audio after it keeps its time.
// Once with the virtual frame counter made to skip, on the program's simulated clock (exact), and
// once on a real-time ALSA device (JACK's dummy driver behind alsa-lib's JACK plug-in) with the
// program itself stopped for a while (SIGSTOP), as a loaded machine or a debugger does.
#include "capture/shell/app/tests/jackserver.h"
#include "demo/demolog.h"
#include "platform/clock/clock.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/polling.h"
#include "testsupport/rampfiles.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
const QString kCaptureKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture");

qint64 wallMs()
{
    return platform::Clock::nowUtc().toMSecsSinceEpoch();
}

// Waits (the event loop turning) until ms of real time have passed.
void pass(qint64 ms)
{
    const qint64 until = wallMs() + ms;
    testsupport::pollUntil([&] { return wallMs() >= until; }, int(ms) + 5000);
}

QString readAll(const QString& folder, const QStringList& patterns)
{
    QString all;
    QDirIterator it(folder, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(f.readAll());
    }
    return all;
}

// The seconds of each loss a text says ("... lost 1.700 s of audio ...").
QList<double> lossesSaid(const QString& text)
{
    static const QRegularExpression said(QStringLiteral("Soundcard 1 \\([^)]*\\) lost (\\d+\\.\\d+) s of audio"));
    QList<double> seconds;
    for (auto it = said.globalMatch(text); it.hasNext();)
        seconds << it.next().captured(1).toDouble();
    return seconds;
}

class CaptureGapProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        m_root = testsupport::makeTempFolder(QStringLiteral("capturegap"));
        platform::RegistryStore::instance().deleteKey(kCaptureKey);
        m_env.insert(QStringLiteral("ARVO_CAPTURE_DATA"), m_root + QStringLiteral("/data"));
        m_env.insert(QStringLiteral("XDG_STATE_HOME"), m_root + QStringLiteral("/state"));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    // The sound cards this test and the program see.
    void declareDevices(const QString& declarations)
    {
        qputenv("ARVO_VIRTUAL_DEVICES", declarations.toLocal8Bit());
        platform::WaveDevices::useDefaultDeclarations();
    }

    // Log n on the first sound card: WAV, 30-s segments, started with the program.
    QString seedLog(int n)
    {
        const QString folder = m_root + QStringLiteral("/Log%1").arg(n);
        QDir().mkpath(folder);
        CLog log;
        log.LoadDefaults(LogSettings::All);
        log.setName(QStringLiteral("Gap %1").arg(n));
        log.setlogNum(qint16(n));
        log.setNumLogSegmentsPerHour(120);
        DemoLog::setOutputs(log, {DemoLog::wavFormat(kRate, kChannels)});
        EXPECT_TRUE(DemoLog::saveAutostartLog(log, folder, kRate, kChannels));
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LogCount"), n);
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0);
        return folder;
    }

    QString debugLog() const { return readAll(m_root + QStringLiteral("/state"), {QStringLiteral("*.log")}); }
    static QString actionLog(const QString& folder) { return readAll(folder, {QStringLiteral("*.LOG")}); }

    QString m_root;
    QProcessEnvironment m_env;
};

// The frame counter skips 250 ms five seconds after it opens, a sound server's single period (23 ms)
// at twelve seconds and 1.7 s twenty seconds after (across the 11:00 boundary from 10:59:45): in
// both logs on the card the counter runs on at its place through the silence standing in for each
// skip, exactly as long as the skip, and each skip is said.
TEST_F(CaptureGapProgram, AVirtualInputsSkipsAreSilenceInTheirPlaceInEveryLog)
{
    declareDevices(QStringLiteral("in:ramp:frames|skip:250@5,23@12,1700@20;out:sink"));
    const QString logs[] = {seedLog(1), seedLog(2)};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(m_env);
    const QDate day = platform::Clock::now().date().addDays(-2);
    env.insert(QStringLiteral("ARVO_BENCH_SIMULATED_RUN"), day.toString(Qt::ISODate) + QStringLiteral("T10:59:45/50"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral(HARVESTOR_PROGRAM), {QStringLiteral("/DEBUG"), QStringLiteral("/DISABLETIMERS")});
    ASSERT_TRUE(p.waitForFinished(300000)) << debugLog().right(3000).toStdString();
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    const QList<double> skipped{0.250, 0.023, 1.700};
    EXPECT_EQ(lossesSaid(debugLog().split(QLatin1Char('\n')).filter(QStringLiteral("Error list:")).join(QLatin1Char('\n'))),
              skipped);
    for (const QString& log : logs) {
        SCOPED_TRACE(log.toStdString());
        EXPECT_EQ(lossesSaid(actionLog(log)), skipped) << actionLog(log).toStdString();
        // The log's files in time order: the start's segment from 10:59:30 (silence up to the start),
        // 11:00:00, 11:00:30 up to the stop at 11:00:35.
        const QStringList files = testsupport::wavFilesIn(log);
        ASSERT_EQ(files.size(), 3) << files.join(QLatin1Char(' ')).toStdString() << "\n"
                                   << debugLog()
                                          .split(QLatin1Char('\n'))
                                          .filter(QRegularExpression(QStringLiteral("StartLogging|Error list|Loading Log|lost|Recording")))
                                          .join(QLatin1Char('\n'))
                                          .right(4000)
                                          .toStdString();
        const testsupport::RampSamples s = testsupport::readRampSamples(files, kRate, kChannels);
        ASSERT_TRUE(s.error.isEmpty()) << s.error.toStdString();
        // The two full segments hold their 30 s to the frame: nothing short of the clock. The
        // last runs to the stop at 11:00:35 (and the block being filled then).
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(testsupport::readRampSamples({files[i]}, kRate, kChannels).values.size(), size_t(30 * kRate * kChannels))
                << files[i].toStdString();
        const double last = double(testsupport::readRampSamples({files[2]}, kRate, kChannels).values.size()) / kChannels / kRate;
        EXPECT_GE(last, 5.0);
        EXPECT_LE(last, 6.5);
        // After the start's silence the counter runs on by one frame at a time; silence stands in
        // where it skipped, as long as the skip, and the counter comes back at its place. (The
        // counter's own 0 is a silent frame too, alone.)
        const qint64 frames = qint64(s.values.size()) / kChannels;
        const auto silent = [&](qint64 f) { return s.values[size_t(f * kChannels)] == 0 && s.values[size_t(f * kChannels + 1)] == 0; };
        qint64 f = 0;
        while (f < frames && silent(f))
            ++f;
        ASSERT_LT(f, frames);
        std::vector<qint64> silences;
        qint64 breaks = 0;
        quint16 expected = quint16(s.values[size_t(f * kChannels)]);
        while (f < frames) {
            if (silent(f) && f + 1 < frames && silent(f + 1)) {
                qint64 run = 0;
                for (; f < frames && silent(f); ++f)
                    ++run;
                silences.push_back(run);
                expected = quint16(expected + run);
                continue;
            }
            const quint16 v = quint16(s.values[size_t(f * kChannels)]);
            if (v != expected) {
                ++breaks;
                expected = v;
            }
            expected = quint16(expected + 1);
            ++f;
        }
        EXPECT_EQ(breaks, 0);
        EXPECT_EQ(silences, (std::vector<qint64>{11025, 1014, 74970}));
    }
}

// A real-time ALSA device on a JACK server of the test's own with the dummy driver, and the
// program stopped (SIGSTOP) for a quarter of a second and for four seconds: the frames JACK could
// not hand over meanwhile are lost, each loss is said with about its length, and silence keeps
// the log's audio in step with the clock. Timings are the machine's: only that each stall is
// noticed and owed is checked, not to the frame.
TEST_F(CaptureGapProgram, AStalledProgramOwesWhatTheCardLostMeanwhile)
{
    // The server of this test alone, and the PCM on it in the sandbox's own ALSA configuration.
    const jacktest::JackServer jack(QStringLiteral("arvo-gap-%1").arg(QCoreApplication::applicationPid()), kRate);
    ASSERT_TRUE(jack.problem().isEmpty()) << jack.problem().toStdString();
    ASSERT_TRUE(jacktest::JackServer::declarePcm(QStringLiteral("system:capture_1"), QStringLiteral("system:capture_2")));

    declareDevices(QStringLiteral("in:alsa:arvojack;out:sink"));
    const QString log = seedLog(1);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(m_env);
    jack.addTo(env);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral(HARVESTOR_PROGRAM), {QStringLiteral("/DEBUG")});
    ASSERT_TRUE(p.waitForStarted(30000));
    const auto stopProgram = qScopeGuard([&] {
        if (p.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(p.processId()), SIGCONT);
        p.kill();
        p.waitForFinished(30000);
    });
    ASSERT_TRUE(testsupport::pollUntil([&] { return actionLog(log).contains(QStringLiteral("Recording began")); }, 120000))
        << debugLog().right(3000).toStdString();

    const auto stall = [&](qint64 ms) {
        ::kill(pid_t(p.processId()), SIGSTOP);
        pass(ms);
        ::kill(pid_t(p.processId()), SIGCONT);
    };
    pass(1000);
    stall(250);
    pass(1500);
    stall(4000);
    // Each stall is said once the program has looked at the card again.
    const auto said = [&] {
        const QList<double> losses = lossesSaid(actionLog(log));
        const bool shortOne = std::any_of(losses.begin(), losses.end(), [](double s) { return s >= 0.1 && s < 1.0; });
        const bool longOne = std::any_of(losses.begin(), losses.end(), [](double s) { return s >= 3.0 && s < 5.0; });
        return shortOne && longOne;
    };
    EXPECT_TRUE(testsupport::pollUntil(said, 60000)) << actionLog(log).toStdString();
    pass(1000);
    const qint64 termMs = wallMs();
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(120000));
    const qint64 endMs = wallMs();
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_FALSE(lossesSaid(debugLog().split(QLatin1Char('\n')).filter(QStringLiteral("Error list:")).join(QLatin1Char('\n')))
                     .isEmpty());

    // The log's audio, from the boundary of its first segment to the stop, is as long as the time
    // that passed: what the card lost is there as silence (without it, four seconds short).
    const QStringList files = testsupport::wavFilesIn(log);
    ASSERT_FALSE(files.isEmpty());
    double seconds = 0;
    for (const QString& f : files) {
        const std::optional<double> d = testsupport::ffprobeDuration(f);
        ASSERT_TRUE(d.has_value()) << f.toStdString();
        seconds += *d;
    }
    static const QRegularExpression name(QStringLiteral("^(\\d{2})(\\d{2})(\\d{2})a\\.wav$"));
    const QFileInfo first(files.front());
    const QRegularExpressionMatch m = name.match(first.fileName());
    ASSERT_TRUE(m.hasMatch()) << first.fileName().toStdString();
    const QDate day = QDate::fromString(QFileInfo(first.path()).dir().dirName(), QStringLiteral("yyyyMMdd"));
    // Names are in stored time: the zone's standard time all year.
    const int standard = platform::Clock::timeZone().standardTimeOffset(platform::Clock::nowUtc());
    const QDateTime boundary(day, QTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                             QTimeZone(standard));
    const double fromBoundaryToTerm = double(termMs - boundary.toMSecsSinceEpoch()) / 1000.0;
    const double fromBoundaryToEnd = double(endMs - boundary.toMSecsSinceEpoch()) / 1000.0;
    EXPECT_GE(seconds, fromBoundaryToTerm - 1.0) << actionLog(log).toStdString();
    EXPECT_LE(seconds, fromBoundaryToEnd + 1.0);
}

}  // namespace
