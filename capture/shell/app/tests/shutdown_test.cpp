// The capture program as built, ended by SIGTERM while the hour-long segments of two logs wait for
// their MP3 and WMA conversions (the real conversion tool held at a gate, as the conversion of an
// hour's WAV holds it for long): it ends in order with status 0 in the system's time, the running
// conversion stopped once its few seconds are up and the waiting ones left as their WAVs, each
// named in its log's action log; the next start's recovery converts them, and mp3val and the
// ffmpeg programs read the converted files whole and as long as the segment's PCM output. A service
// manager ends the tools with the program: a tool a termination signal ends leaves its WAV for the
// next start in the same way, never kept as a failed conversion.
#include "capture/shell/app/tests/programrun.h"
#include "demo/demolog.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/audiofiles/caudiowma.h"
#include "shared/general/settingskeys.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/polling.h"
#include "testsupport/standintool.h"
#include "testsupport/testsandbox.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace {

using SettingsKeys::kCaptureKey;

constexpr int kRate = 11025;   // mono, as the WMA profile's
constexpr int kWmaProfile = 1;   // 11,025 Hz mono 24 kbit/s in the shipped profile file
constexpr int kLogs = 2;
constexpr int kWaitMs = 120000;
const char* const kTargets[] = {"100000b.mp3", "100000c.wma"};

// Logs 1 and 2 on the first sound card, hour-long segments: a PCM WAV, an MP3 and a WMA output
// (the program writes the last two through temporary WAVs and the conversion tool).
bool seedLogs(const QString& root)
{
    for (int n = 1; n <= kLogs; ++n) {
        const QString folder = root + QStringLiteral("/Log%1").arg(n);
        CLog log;
        log.LoadDefaults(LogSettings::All);
        log.setName(QStringLiteral("Shutdown %1").arg(n));
        log.setlogNum(qint16(n));
        log.setNumLogSegmentsPerHour(1);
        DemoLog::setOutputs(log, {DemoLog::wavFormat(kRate, 1), DemoLog::mp3Format(kRate, 1, 24), DemoLog::wmaFormat(kWmaProfile)});
        if (!QDir().mkpath(folder) || !DemoLog::saveAutostartLog(log, folder, kRate, 1))
            return false;
    }
    return RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LogCount"), kLogs)
        && RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0)
        && RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kInputQualityKey, QStringLiteral("SampleRate"), kRate)
        && RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kInputQualityKey, QStringLiteral("Channels"), 1);
}

// The processes whose parent is pid and whose name is name.
QList<qint64> childrenNamed(qint64 pid, const QByteArray& name)
{
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (line.mid(open + 1, close - open - 1) == name && fields.size() > 1 && fields[1].toLongLong() == pid)
            found << child;
    }
    return found;
}

class HarvestorShutdown : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAudioWMA::SetProgramProfileFile(CAudioWMA::InstalledProfileFile());
        qputenv("ARVO_VIRTUAL_DEVICES", "in:tone:440;out:sink");
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        m_day = QDateTime::currentDateTimeUtc().date();
    }

    // A fresh store and log folders, and the common files: the shipped profile file and a
    // conversion tool that runs the real one once the gate opens.
    void prepare(const testsupport::ToolGate& gate)
    {
        m_root = testsupport::makeTempFolder(QStringLiteral("shutdown"));
        platform::RegistryStore::instance().deleteKey(kCaptureKey);
        ASSERT_TRUE(seedLogs(m_root));
        const QString common = m_root + QStringLiteral("/common/Brindle Shared");
        const QString profile = CAudioWMA::InstalledProfileFile();
        ASSERT_TRUE(QDir().mkpath(common + QStringLiteral("/Arvo v4")));
        ASSERT_TRUE(QFile::copy(profile, common + QStringLiteral("/Arvo v4/") + QFileInfo(profile).fileName()));
        ASSERT_TRUE(QDir().mkpath(common + QStringLiteral("/Reencoder")));
        QFile tool(common + QStringLiteral("/Reencoder/reencode"));
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write(gate.toolScript(QStringLiteral(REENCODE_PROGRAM)));
        tool.close();
        ASSERT_TRUE(tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("ARVO_CAPTURE_DATA"), m_root + QStringLiteral("/data"));
        m_env.insert(QStringLiteral("ARVO_COMMON_FILES"), m_root + QStringLiteral("/common"));
        m_env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    }

    // The program from `start` (hh:mm:ss of today) on its simulated clock, for longer than a test
    // lasts: it ends when the test ends it.
    std::unique_ptr<QProcess> start(const char* at)
    {
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("ARVO_BENCH_SIMULATED_RUN"),
                   m_day.toString(Qt::ISODate) + QLatin1Char('T') + QLatin1String(at) + QStringLiteral("/86400"));
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(QStringLiteral(HARVESTOR_PROGRAM), {QStringLiteral("/DEBUG"), QStringLiteral("/DISABLETIMERS")});
        EXPECT_TRUE(p->waitForStarted(30000));
        return p;
    }

    QString logFolder(int n) const { return m_root + QStringLiteral("/Log%1").arg(n); }
    // The audio files of log n's segment of 10:00, hidden ones too, in name order.
    QStringList audioFiles(int n) const
    {
        return QDir(hourFolder(n)).entryList({QStringLiteral("*.wav*"), QStringLiteral("*.mp3*"), QStringLiteral("*.wma*")},
                                            QDir::Files | QDir::Hidden, QDir::Name);
    }
    QString hourFolder(int n) const { return logFolder(n) + QLatin1Char('/') + m_day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("/1000"); }

    bool everyLogSays(const QString& text) const
    {
        for (int n = 1; n <= kLogs; ++n)
            if (!programrun::actionLogs(logFolder(n)).contains(text))
                return false;
        return true;
    }

    // SIGTERM to the program, and to its conversion tools too when asked, as a service manager ends
    // every process of the service (each tool the program starts meanwhile gets one as well); the
    // milliseconds until it had ended.
    qint64 endBySignal(QProcess& p, bool toolsToo)
    {
        const qint64 pid = p.processId();
        if (p.state() != QProcess::Running || pid <= 0) {
            ADD_FAILURE() << "the program is not running";
            return -1;
        }
        QElapsedTimer took;
        took.start();
        ::kill(pid_t(pid), SIGTERM);
        int tools = 0;
        EXPECT_TRUE(testsupport::pollUntil(
            [&] {
                if (toolsToo) {
                    for (const qint64 tool : childrenNamed(pid, "flock")) {
                        ::kill(pid_t(tool), SIGTERM);
                        ++tools;
                    }
                }
                return p.state() == QProcess::NotRunning;
            },
            kWaitMs))
            << "the program did not end";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        if (toolsToo)
            std::printf("conversion tools ended by SIGTERM: %d\n", tools);
        return took.elapsed();
    }

    QString m_root;
    QDate m_day;
    QProcessEnvironment m_env;
};

TEST_F(HarvestorShutdown, ASigtermLeavesTheConversionsForTheNextStartWhichConvertsThem)
{
    const struct {
        const char* name;
        bool toolsToo;
    } cases[] = {{"the program ended", false}, {"the program and its conversion tool ended", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ToolGate gate;
        ASSERT_TRUE(gate.closed());
        prepare(gate);
        // With the tools ended too, the running conversion's own time must not end it first.
        if (c.toolsToo) {
            ASSERT_TRUE(RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("ShutdownConversionSeconds"), 60));
        }

        // Started a minute into the hour's segment, recording, then ended.
        auto first = start("10:01:00");
        ASSERT_TRUE(testsupport::pollUntil([&] { return everyLogSays(QStringLiteral("Recording began")); }, kWaitMs))
            << "the logs record nothing";
        const qint64 took = endBySignal(*first, c.toolsToo);
        std::printf("SIGTERM to exit: %lld ms (%s)\n", static_cast<long long>(took), c.name);
        for (int n = 1; n <= kLogs; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(audioFiles(n), (QStringList{QStringLiteral(".100000b.mp3.wav"), QStringLiteral(".100000c.wma.wav"),
                                          QStringLiteral("100000a.wav")}))
                << "every file closed, the recordings waiting as their WAVs";
            const QString actions = programrun::actionLogs(logFolder(n));
            for (const char* target : kTargets)
                EXPECT_EQ(actions.count(QStringLiteral("Left for the next start: %1 (").arg(QLatin1String(target))), 1)
                    << actions.toStdString();
        }

        // The next start, an hour later, converts them.
        gate.release();
        auto second = start("11:10:00");
        EXPECT_TRUE(testsupport::pollUntil(
            [&] {
                for (const char* target : kTargets)
                    if (!everyLogSays(QStringLiteral("Recovered: ") + QLatin1String(target)))
                        return false;
                return true;
            },
            kWaitMs))
            << programrun::actionLogs(logFolder(1)).toStdString();
        endBySignal(*second, false);
        for (int n = 1; n <= kLogs; ++n) {
            SCOPED_TRACE(n);
            const QString hour = hourFolder(n);
            EXPECT_EQ(audioFiles(n), (QStringList{QStringLiteral("100000a.wav"), QStringLiteral("100000b.mp3"), QStringLiteral("100000c.wma")}));
            const std::optional<double> pcm = testsupport::ffprobeDuration(hour + QStringLiteral("/100000a.wav"));
            ASSERT_TRUE(pcm.has_value());
            EXPECT_GT(*pcm, 60.0) << "a minute of silence, then the recording";
            const std::optional<double> mp3 = testsupport::ffprobeDuration(hour + QStringLiteral("/100000b.mp3"));
            ASSERT_TRUE(mp3.has_value());
            EXPECT_NEAR(*mp3, *pcm, 0.2) << "the encoder's delay and padding at most";
            QStringList problems = testsupport::mp3valProblems(hour + QStringLiteral("/100000b.mp3"));
            problems.removeIf([](const QString& line) { return line.contains(QStringLiteral("No supported tags")); });
            EXPECT_EQ(problems, QStringList());
            const std::optional<double> wma = testsupport::ffprobeDuration(hour + QStringLiteral("/100000c.wma"));
            ASSERT_TRUE(wma.has_value());
            EXPECT_NEAR(*wma, *pcm, 0.25);
            const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(hour + QStringLiteral("/100000c.wma"));
            EXPECT_EQ(decoded.exitCode, 0) << decoded.err.constData();
        }
    }
}

}  // namespace
