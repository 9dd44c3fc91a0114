// The capture program as built beside shares that stop answering every call (stat, statfs,
// access, open, read, write, readdir ... as a share whose server has gone does): a FUSE file system
// of the test's own, mounted in the test's own mount namespace, which the program shares. The share
// notes every call made on it while it hangs, with the thread that made it, so the test sees whether
// the program's main thread (its event loop) called on it. The event loop is also timed from outside
// by a playout system's DLS client, and a log on the local disk records the virtual frame counter,
// whose files must hold every frame. The program's ends are waited for with a deadline wherever a
// share holds it: a stop with a log's writer inside a call on its share, the usage and a second copy.
#include "capture/engine/cemailsettings.h"
#include "capture/shell/app/tests/countedminutes.h"
#include "capture/shell/app/tests/programrun.h"
#include "capture/shell/app/tests/shareconversions.h"
#include "capture/shell/core/terminationsignals.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/general/settingskeys.h"
#include "testsupport/dlsprobe.h"
#include "testsupport/hungshare.h"
#include "testsupport/outsidereaders.h"
#include "testsupport/polling.h"
#include "testsupport/reservedport.h"
#include "testsupport/testsandbox.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// This program's mounts are its own, and those of the programs it starts (made while it has one
// thread).
const bool kOwnMounts = (testsupport::HungShare::enterOwnMountNamespace(), true);

using countedminutes::inPlace;
using countedminutes::kRate;
using countedminutes::recordedStream;
using countedminutes::segmentFiles;
using countedminutes::wholeMinutes;

constexpr int kWaitMs = 180000;
// How long a test waits for the program to end where it must end whatever a share does: its bound
// with room for a loaded machine (the figure itself is printed, never asserted).
constexpr int kEndWaitMs = 90000;
// What the program holds in memory before it loses audio: the capture queue a stood event loop
// overflows, and a log's writer queue that a disk which does not answer fills.
constexpr qint64 kQueueMs = 60000;
// The disk space watch's interval.
constexpr qint64 kWatchMs = 60000;

const QString kService = QStringLiteral("SHARE");
const QString kPassword = QStringLiteral("Pw7kd");

class HarvestorHungShare : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kOwnMounts);
        if (const QString why = testsupport::HungShare::unavailable(); !why.isEmpty())
            GTEST_SKIP() << "no share that stops answering can be made here: " << why.toStdString();
        // The program's input, declared here too: a log's stream is stored with a card this process sees.
        qputenv("ARVO_VIRTUAL_DEVICES", "in:ramp:frames;out:sink");
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        m_root = QFileInfo(testsupport::makeTempFolder(QStringLiteral("hungshare"))).canonicalFilePath();
        ASSERT_NE(m_port.number(), 0);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("ARVO_CAPTURE_DATA"), m_root + QStringLiteral("/data"));
        m_env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        // The DLS server's port 4000 is one of the test's own.
        m_env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(OWNPORT_MODULE));
        m_env.insert(QStringLiteral("ARVO_OWN_PORT_FROM"), QStringLiteral("4000"));
        m_env.insert(QStringLiteral("ARVO_OWN_PORT_TO"), QString::number(m_port.number()));
    }

    std::unique_ptr<testsupport::HungShare> mount(const QString& name, const testsupport::HungShare::Kind& kind)
    {
        auto share = std::make_unique<testsupport::HungShare>(m_root + QStringLiteral("/backing/") + name,
                                                              m_root + QStringLiteral("/mnt/") + name,
                                                              m_root + QStringLiteral("/control/") + name, kind);
        EXPECT_TRUE(share->mounted()) << share->problem().toStdString();
        return share;
    }
    // A share holding the program's runtime folder (its message sockets and single-copy lock): the
    // folder made there, closed to others, and given to the program.
    std::unique_ptr<testsupport::HungShare> mountRuntimeFolder(QString& runtime)
    {
        auto share = mount(QStringLiteral("runtime"), testsupport::HungShare::networkShare());
        runtime = share->mountPoint() + QStringLiteral("/run");
        EXPECT_TRUE(QDir().mkpath(runtime));
        EXPECT_TRUE(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        return share;
    }
    // Log 1's folder on a network share, log 2's on the local disk.
    struct LogsBesideAShare {
        std::unique_ptr<testsupport::HungShare> share;
        QString onShare;          // log 1's folder, as the program reaches it
        QString onShareBacking;   // the same folder, as the share keeps it
        QString healthy;          // log 2's folder
    };
    LogsBesideAShare logsBesideAShare()
    {
        LogsBesideAShare logs;
        logs.share = mount(QStringLiteral("share"), testsupport::HungShare::networkShare());
        logs.onShare = logs.share->mountPoint() + QStringLiteral("/Log1");
        logs.onShareBacking = logs.share->backing() + QStringLiteral("/Log1");
        logs.healthy = m_root + QStringLiteral("/healthy/Log2");
        EXPECT_TRUE(logs.share->mounted() && QDir().mkpath(logs.onShare) && QDir().mkpath(logs.healthy));
        return logs;
    }
    // A shell script at path, which the program may run.
    static bool writeProgram(const QString& path, const QString& text)
    {
        QFile f(path);
        return QDir().mkpath(QFileInfo(path).absolutePath()) && f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) > 0
               && f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The program as built; ARVO_TEST_HARVESTOR names another build of it to measure the same way
    // (an earlier one, for figures before and after a change).
    std::unique_ptr<QProcess> start()
    {
        return programrun::start(qEnvironmentVariable("ARVO_TEST_HARVESTOR", QStringLiteral(HARVESTOR_PROGRAM)), m_env);
    }
    std::unique_ptr<testsupport::DlsProbe> probe()
    {
        return std::make_unique<testsupport::DlsProbe>(m_port.number(), kService.toLatin1(), kPassword.toLatin1());
    }
    bool logged(const QString& logFolder, const char* text) const { return programrun::timesLogged(logFolder, text) > 0; }
    // The program's debug log (it runs with /DEBUG), in the state folder given.
    static QString debugLog(const QString& stateFolder = qEnvironmentVariable("XDG_STATE_HOME"))
    {
        QString all;
        QDirIterator it(stateFolder, {QStringLiteral("harvestor.*.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(f.readAll());
        }
        return all;
    }
    // The audio the program said it lost because it did not take it from the card in time.
    static double lostSecondsSaid()
    {
        static const QRegularExpression said(QStringLiteral("Soundcard 1 \\([^)]*\\) lost (\\d+\\.\\d+) s of audio"));
        // Each loss once, however often the debug log repeats its text.
        const QString log = debugLog();
        QSet<QString> losses;
        double seconds = 0;
        for (auto it = said.globalMatch(log); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const QString text = log.mid(match.capturedStart(), 200).section(QLatin1Char('\n'), 0, 0);
            if (!losses.contains(text)) {
                losses.insert(text);
                seconds += match.captured(1).toDouble();
            }
        }
        return seconds;
    }
    // The healthy log's files: every full minute a minute, the counter unbroken within and across
    // them; *owed the frames of silence standing in for lost audio.
    static void expectEveryFrame(const QString& logFolder, size_t* owed)
    {
        const QStringList files = segmentFiles(logFolder);
        EXPECT_TRUE(wholeMinutes(files));
        EXPECT_TRUE(inPlace(recordedStream(files), owed));
    }

    // The program as built with arguments of the test's, its errors to the test's.
    std::unique_ptr<QProcess> startWith(const QStringList& arguments)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(m_env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(qEnvironmentVariable("ARVO_TEST_HARVESTOR", QStringLiteral(HARVESTOR_PROGRAM)), arguments);
        return p;
    }
    // Whether the program has ended: gone, or none of its threads left but ones held inside a call
    // that no signal ends (on a share that does not answer: the process is reaped once the share
    // answers that call). A program still running has a thread that can take a signal.
    static bool ended(QProcess& program, qint64 pid)
    {
        if (program.state() == QProcess::NotRunning || program.waitForFinished(0))
            return true;
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const qsizetype after = line.lastIndexOf(')');
            const QByteArray state = after < 0 ? QByteArray("X") : line.mid(after + 2, 1);
            if (state != "Z" && state != "X" && state != "D")
                return false;
        }
        return true;
    }
    // Polls until the program has ended, at most kEndWaitMs; the seconds it took, or a negative
    // figure when it had not ended.
    static double secondsUntilEnded(QProcess& program, qint64 pid, const QElapsedTimer& since)
    {
        if (!testsupport::pollUntil([&] { return ended(program, pid); }, kEndWaitMs))
            return -1;
        return double(since.elapsed()) / 1000.0;
    }

    testsupport::ReservedPort m_port;
    QString m_root;
    QProcessEnvironment m_env;
};

// Case 1: shares elsewhere on the machine, no log on them, stop answering for longer than the disk
// space watch's interval and the capture queue together, with the disk space check on: a network
// share (known by its type and never touched) and a volume the mount table states as a local disk
// (looked at by the watch, off the loop). The main thread calls on neither, the DLS server answers
// throughout, the log on the local disk holds every frame, and the disk that does not answer is said.
TEST_F(HarvestorHungShare, SharesElsewhereThatStopAnsweringCostNothing)
{
    auto network = mount(QStringLiteral("share"), testsupport::HungShare::networkShare());
    auto disk = mount(QStringLiteral("disk"), testsupport::HungShare::localDisk());
    ASSERT_TRUE(network->mounted() && disk->mounted());
    const QString healthy = m_root + QStringLiteral("/healthy/Log1");
    ASSERT_TRUE(QDir().mkpath(healthy));
    ASSERT_TRUE(programrun::seedLogs({{healthy, QStringLiteral("Healthy"), 60, {DemoLog::wavFormat(kRate, 1)}, kService, kPassword}},
                                     kRate, 1));
    // The disk space check on, at levels no disk here falls below (nothing of it stops the log).
    using SettingsKeys::kCaptureKey;
    for (const auto& [name, value] : {std::pair{"CheckForLowDiskSpace", 1}, std::pair{"LogDiskSpaceWarnLevel", 0},
                                      std::pair{"SysDiskSpaceWarnLevel", 0}, std::pair{"DiskSpaceShutdownLevel", 0}})
        ASSERT_TRUE(RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QString::fromLatin1(name), value));

    auto program = start();
    const qint64 pid = program->processId();
    const auto client = probe();
    ASSERT_TRUE(testsupport::pollUntil([&] { return client->loggedOn(); }, kWaitMs)) << client->problem().toStdString();
    ASSERT_TRUE(testsupport::pollUntil([&] { return logged(healthy, "Recording began"); }, kWaitMs));

    network->hang();
    disk->hang();
    const qint64 hungAt = client->nowMs();
    // Long enough that, wherever the watch's minute falls, a loop held by the shares would stand
    // past its capture queue (and the watch has had a check end within it).
    const QString said = QStringLiteral("Drive ") + disk->mountPoint() + QStringLiteral(" does not answer");
    const qint64 held = kWatchMs + kQueueMs + 15000;
    ASSERT_TRUE(testsupport::pollUntil([&] { return client->nowMs() - hungAt >= held; }, held + kWaitMs));
    const qint64 answeredAt = client->nowMs();
    EXPECT_TRUE(debugLog().contains(said)) << "not said: " << said.toStdString();
    const qint64 longest = client->longestWait(hungAt, answeredAt);
    const int replies = client->repliesBetween(hungAt, answeredAt);
    network->answer();
    disk->answer();
    // A minute closed after the shares answer again.
    const int filesThen = int(segmentFiles(healthy).size());
    ASSERT_TRUE(testsupport::pollUntil([&] { return segmentFiles(healthy).size() >= filesThen + 1; }, kWaitMs));
    programrun::stopInOrder(*program);

    std::printf("case 1: the shares hung %.1f s; longest DLS reply meanwhile %lld ms (%d replies)\n",
                double(answeredAt - hungAt) / 1000.0, static_cast<long long>(longest), replies);
    EXPECT_TRUE(disk->mainThreadCallsOf(pid).isEmpty()) << disk->mainThreadCallsOf(pid).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(network->callsOf(pid).isEmpty()) << "the network share was touched:\n"
                                                 << network->callsOf(pid).join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(disk->callsOf(pid).isEmpty()) << "the watch never looked at the disk";
    // Answered all along: the longest wait far below what would cost audio.
    EXPECT_LT(longest, kQueueMs / 2);
    EXPECT_GT(replies, 0);
    EXPECT_FALSE(debugLog().contains(QStringLiteral("took no audio from the card"))) << "the loop stood past the capture queue";
    size_t owed = 0;
    expectEveryFrame(healthy, &owed);
    EXPECT_EQ(owed, 0u);
    std::printf("case 1: the healthy log's files hold %.3f s of silence for lost audio; the program said it lost %.3f s\n",
                double(owed) / kRate, lostSecondsSaid());
}

// Case 2: log 1's folder on a network share that stops answering across a segment roll-over and
// the program's stop, log 2 on the local disk (the disk space check off): the main thread makes no
// call on the share, the DLS server (log 1's service) answers, log 2 holds every frame, and log 1's
// loss is said as its own.
TEST_F(HarvestorHungShare, ALogWhoseShareStopsAnsweringCostsOnlyItsOwnAudio)
{
    auto share = mount(QStringLiteral("share"), testsupport::HungShare::networkShare());
    ASSERT_TRUE(share->mounted());
    const QString onShare = share->mountPoint() + QStringLiteral("/Log1");
    const QString onShareBacking = share->backing() + QStringLiteral("/Log1");   // read by the test behind the share
    const QString healthy = m_root + QStringLiteral("/healthy/Log2");
    ASSERT_TRUE(QDir().mkpath(onShare));
    ASSERT_TRUE(QDir().mkpath(healthy));
    ASSERT_TRUE(programrun::seedLogs({{onShare, QStringLiteral("On the share"), 60, {DemoLog::wavFormat(kRate, 1)}, kService, kPassword},
                                      {healthy, QStringLiteral("Healthy"), 60, {DemoLog::wavFormat(kRate, 1)}, {}, {}}},
                                     kRate, 1));

    auto program = start();
    const qint64 pid = program->processId();
    const auto client = probe();
    ASSERT_TRUE(testsupport::pollUntil([&] { return client->loggedOn(); }, kWaitMs)) << client->problem().toStdString();
    ASSERT_TRUE(testsupport::pollUntil([&] { return logged(onShareBacking, "Recording began") && logged(healthy, "Recording began"); },
                                       kWaitMs));
    // The share stops answering some seconds before a minute's end, so that the roll-over falls
    // inside, and for longer than the writer's queue after it.
    ASSERT_TRUE(testsupport::pollUntil([] { return QDateTime::currentDateTimeUtc().time().second() >= 45; }, 70000));
    share->hang();
    const qint64 hungAt = client->nowMs();
    const qint64 held = 15000 + kQueueMs + 15000;
    ASSERT_TRUE(testsupport::pollUntil([&] { return client->nowMs() - hungAt >= held; }, held + kWaitMs));
    const qint64 stoppedAt = client->nowMs();
    const qint64 longest = client->longestWait(hungAt, stoppedAt);
    const int replies = client->repliesBetween(hungAt + kQueueMs, stoppedAt);
    // The stop, with the share still not answering: log 2 stops and its files are closed.
    ::kill(pid_t(pid), SIGTERM);
    const int healthyStops = programrun::timesLogged(healthy, "Arvo Stopped");
    EXPECT_TRUE(testsupport::pollUntil(
        [&] { return programrun::timesLogged(healthy, "Arvo Stopped") > healthyStops || program->state() == QProcess::NotRunning; },
        30000))
        << "log 2 did not stop while log 1's share did not answer";
    const QStringList mainThreadCalls = share->mainThreadCallsOf(pid);
    share->answer();
    ASSERT_TRUE(program->waitForFinished(300000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);

    std::printf("case 2: the share hung %.1f s before the stop; longest DLS reply meanwhile %lld ms\n",
                double(stoppedAt - hungAt) / 1000.0, static_cast<long long>(longest));
    std::printf("case 2: the main thread's calls on the share:\n%s\n", qPrintable(mainThreadCalls.join(QLatin1Char('\n'))));
    EXPECT_TRUE(mainThreadCalls.isEmpty()) << mainThreadCalls.size() << " calls of the main thread on the share";
    EXPECT_LT(longest, kQueueMs / 2);
    EXPECT_GT(replies, 0) << "no DLS reply once log 1 passed its queue";
    EXPECT_FALSE(debugLog().contains(QStringLiteral("took no audio from the card"))) << "the loop stood past the capture queue";
    size_t owed = 0;
    expectEveryFrame(healthy, &owed);
    EXPECT_EQ(owed, 0u);
    std::printf("case 2: the healthy log's files hold %.3f s of silence for lost audio; the program said it lost %.3f s\n",
                double(owed) / kRate, lostSecondsSaid());
    // Log 1's loss is its own, said in its action log; log 2's says nothing of the kind.
    EXPECT_GE(programrun::timesLogged(onShareBacking, "The disk does not keep up"), 1)
        << programrun::actionLogs(onShareBacking).toStdString();
    EXPECT_EQ(programrun::timesLogged(healthy, "The disk does not keep up"), 0) << programrun::actionLogs(healthy).toStdString();
}

// Case 3: the stop (SIGTERM) while log 1's writer is inside a call on its share that does not
// answer, log 2 on the local disk: log 2's files are closed whole, the writer held by the share is
// named, and the process ends within the stop's bound (its main thread gone; the held call returns
// only once the share answers, and the process goes then). Once the share answers, the next start
// recovers log 1's files as after a kill.
TEST_F(HarvestorHungShare, AStopEndsInBoundedTimeWhileALogsShareDoesNotAnswer)
{
    auto share = mount(QStringLiteral("share"), testsupport::HungShare::networkShare());
    ASSERT_TRUE(share->mounted());
    const QString onShare = share->mountPoint() + QStringLiteral("/Log1");
    const QString onShareBacking = share->backing() + QStringLiteral("/Log1");
    const QString healthy = m_root + QStringLiteral("/healthy/Log2");
    ASSERT_TRUE(QDir().mkpath(onShare));
    ASSERT_TRUE(QDir().mkpath(healthy));
    ASSERT_TRUE(programrun::seedLogs({{onShare, QStringLiteral("On the share"), 60, {DemoLog::wavFormat(kRate, 1)}, {}, {}},
                                      {healthy, QStringLiteral("Healthy"), 60, {DemoLog::wavFormat(kRate, 1)}, {}, {}}},
                                     kRate, 1));

    auto program = start();
    const qint64 pid = program->processId();
    ASSERT_TRUE(testsupport::pollUntil([&] { return logged(onShareBacking, "Recording began") && logged(healthy, "Recording began"); },
                                       kWaitMs));
    share->hang();
    // Log 1's writer is held inside a call on the share.
    ASSERT_TRUE(testsupport::pollUntil([&] { return !share->callsOf(pid).isEmpty(); }, kWaitMs));
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(pid_t(pid), SIGTERM);
    const double seconds = secondsUntilEnded(*program, pid, sinceSignal);
    std::printf("case 3: SIGTERM to the end with log 1's writer held by the share: %.1f s\n", seconds);
    EXPECT_GE(seconds, 0) << "the program had not ended " << kEndWaitMs / 1000 << " s after SIGTERM";
    const QString said = debugLog();
    static const QRegularExpression namedWriter(QStringLiteral("The program ends before these finished within [^\n]*the writer of log 1"));
    EXPECT_TRUE(said.contains(namedWriter)) << "the held writer was not named";
    EXPECT_FALSE(said.contains(QStringLiteral("the writer of log 2"))) << "log 2's writer did not finish";
    // Log 2 stopped in order: its files closed whole, every one read to its end by FFmpeg.
    EXPECT_GE(programrun::timesLogged(healthy, "Arvo Stopped"), 1) << programrun::actionLogs(healthy).toStdString();
    const QStringList files = segmentFiles(healthy);
    EXPECT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(file);
        EXPECT_TRUE(decoded.ran && decoded.exitCode == 0) << file.toStdString() << ": " << decoded.err.constData();
        EXPECT_TRUE(testsupport::ffprobeDuration(file).has_value()) << file.toStdString();
    }
    size_t owed = 0;
    EXPECT_TRUE(inPlace(recordedStream(files), &owed));
    EXPECT_EQ(owed, 0u);

    share->answer();
    ASSERT_TRUE(program->state() == QProcess::NotRunning || program->waitForFinished(kWaitMs));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0) << "the stop did not end in order";

    // The next start, the share answering: log 1's files of the stop are recovered as after a kill.
    auto again = start();
    ASSERT_TRUE(testsupport::pollUntil([&] { return programrun::timesLogged(onShareBacking, "Recording began") >= 2; }, kWaitMs))
        << programrun::actionLogs(onShareBacking).toStdString();
    programrun::stopInOrder(*again);
    EXPECT_GE(programrun::timesLogged(onShareBacking, "Recovered: "), 1) << programrun::actionLogs(onShareBacking).toStdString();
    for (const QString& file : programrun::filesUnder(onShareBacking)) {
        const QString name = QFileInfo(file).fileName();
        if (!name.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive))
            continue;
        EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << "a temporary left: " << file.toStdString();
        const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(file);
        EXPECT_TRUE(decoded.ran && decoded.exitCode == 0) << file.toStdString() << ": " << decoded.err.constData();
    }
}

// Case 4: the program's ends before its logs start, while a log's share does not answer: the usage
// ("/?") and a second copy beside a recording one end within bound, whatever work of theirs the
// share holds. The usage needs nothing of the station: it makes no call on the share at all. A copy
// with a settings store of its own (naming the same log) passes the store's claim and claims the
// log's folder, which the share holds: that claim is not waited for at its end.
TEST_F(HarvestorHungShare, EndsBeforeTheStartAreBoundedWhileALogsShareDoesNotAnswer)
{
    auto share = mount(QStringLiteral("share"), testsupport::HungShare::networkShare());
    ASSERT_TRUE(share->mounted());
    const QString onShare = share->mountPoint() + QStringLiteral("/Log1");
    const QString onShareBacking = share->backing() + QStringLiteral("/Log1");
    ASSERT_TRUE(QDir().mkpath(onShare));
    // One log: an earlier case's second one goes (a store naming it past its count is refused).
    platform::RegistryStore::instance().deleteKey(SettingsKeys::kCaptureKey + QStringLiteral("\\Logger2"));
    ASSERT_TRUE(programrun::seedLogs({{onShare, QStringLiteral("On the share"), 60, {DemoLog::wavFormat(kRate, 1)}, {}, {}}}, kRate, 1));

    struct Case {
        const char* name;
        QStringList arguments;
        bool besideARecordingCopy;
        int exitCode;
        bool callsOnTheShare;   // whether it may look at the share (a copy's claims do)
        bool ownStore;          // it runs with a copy of the settings store, in a folder of its own
    };
    const std::vector<Case> cases{
        {"the usage", {QStringLiteral("/?"), QStringLiteral("/DEBUG")}, false, 0, false, false},
        {"a second copy", {QStringLiteral("/DEBUG")}, true, 1, true, false},
        {"a second copy with a store of its own", {QStringLiteral("/DEBUG")}, true, 1, true, true},
    };
    const QString storeCopy = m_root + QStringLiteral("/ownstore/registry.ini");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(storeCopy).absolutePath()));
    ASSERT_TRUE(QFile::copy(platform::RegistryStore::instance().fileName(), storeCopy));
    const QProcessEnvironment env = m_env;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QProcess> recording;
        if (c.besideARecordingCopy) {
            // Its own start, not an earlier case's.
            const int began = programrun::timesLogged(onShareBacking, "Recording began");
            recording = start();
            ASSERT_TRUE(testsupport::pollUntil(
                [&] { return programrun::timesLogged(onShareBacking, "Recording began") > began; }, kWaitMs));
        }
        share->hang();
        m_env = env;
        if (c.ownStore)
            m_env.insert(QStringLiteral("ARVO_REGISTRY_FILE"), storeCopy);
        QElapsedTimer since;
        since.start();
        auto program = startWith(c.arguments);
        m_env = env;
        const qint64 pid = program->processId();
        const double seconds = secondsUntilEnded(*program, pid, since);
        std::printf("case 4: %s ended %.1f s after its start with the share not answering\n", c.name, seconds);
        EXPECT_GE(seconds, 0) << "it had not ended " << kEndWaitMs / 1000 << " s after its start";
        if (!c.callsOnTheShare) {
            EXPECT_TRUE(share->callsOf(pid).isEmpty()) << share->callsOf(pid).join(QLatin1Char('\n')).toStdString();
        }
        share->answer();
        ASSERT_TRUE(program->state() == QProcess::NotRunning || program->waitForFinished(kWaitMs));
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), c.exitCode);
        if (recording)
            programrun::stopInOrder(*recording);
    }
}

// Case 5: log 1's folder on a network share that stops answering while its files are open, log 2 on
// the local disk in WAV and an MP3 made from it by the conversion tool. Log 2's MP3 of the segment
// that closes while the share does not answer is made meanwhile: the tool's start waits on nothing
// of the share (it holds no file of log 1's, nor of any log's). The conversion tool is the real
// one, run by a script that notes the files it was handed and how the tool ended.
TEST_F(HarvestorHungShare, AnotherLogsConversionsGoOnWhileAShareDoesNotAnswer)
{
    const LogsBesideAShare logs = logsBesideAShare();
    const auto& [share, onShare, onShareBacking, healthy] = logs;
    ASSERT_TRUE(share->mounted());
    const QString tools = m_root + QStringLiteral("/common/Brindle Shared/Reencoder");
    const QString toolRuns = m_root + QStringLiteral("/toolruns.txt");
    ASSERT_TRUE(writeProgram(tools + QStringLiteral("/reencode"),
                             QStringLiteral("#!/bin/sh\n"
                                            "echo started >> '%1'\n"
                                            "for fd in /proc/$$/fd/*; do echo \"file $(readlink \"$fd\")\" >> '%1'; done\n"
                                            "'%2' \"$@\"\n"
                                            "code=$?\n"
                                            "echo \"ended $code\" >> '%1'\n"
                                            "exit $code\n")
                                 .arg(toolRuns, QStringLiteral(REENCODE_PROGRAM))));
    m_env.insert(QStringLiteral("ARVO_COMMON_FILES"), m_root + QStringLiteral("/common"));
    auto mp3 = DemoLog::mp3Format(kRate, 1, 64);
    ASSERT_TRUE(mp3);
    std::dynamic_pointer_cast<CAudioNCT>(mp3)->setWriteIndirect(true);   // made by the conversion tool
    ASSERT_TRUE(programrun::seedLogs({{onShare, QStringLiteral("On the share"), 60, {DemoLog::wavFormat(kRate, 1)}, kService, kPassword},
                                      {healthy, QStringLiteral("Healthy"), 60, {DemoLog::wavFormat(kRate, 1), mp3}, {}, {}}},
                                     kRate, 1));
    const auto toolLines = [&] {
        QFile f(toolRuns);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                           : QStringList();
    };
    const auto mp3Files = [&] {
        QStringList files;
        QDirIterator it(healthy, {QStringLiteral("*.mp3")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    };

    auto program = start();
    const auto client = probe();
    ASSERT_TRUE(testsupport::pollUntil([&] { return client->loggedOn(); }, kWaitMs)) << client->problem().toStdString();
    ASSERT_TRUE(testsupport::pollUntil([&] { return logged(onShareBacking, "Recording began") && logged(healthy, "Recording began"); },
                                       kWaitMs));
    const auto runs = [&](const QString& line) { return int(toolLines().count(line)); };
    const auto ended = [&] {
        int count = 0;
        for (const QString& line : toolLines())
            count += line.startsWith(QLatin1String("ended ")) ? 1 : 0;
        return count;
    };
    // Hung with no conversion running and before log 2's next segment closes: that one's conversion
    // starts while the share does not answer.
    ASSERT_TRUE(testsupport::pollUntil([&] {
        const int second = QDateTime::currentDateTimeUtc().time().second();
        return second >= 10 && second < 50 && runs(QStringLiteral("started")) == ended();
    }, 130000));
    const int madeBefore = runs(QStringLiteral("ended 0"));
    share->hang();
    const qint64 hungAt = client->nowMs();
    const qint64 kHangMs = 150000;
    const bool madeWhileHung = testsupport::pollUntil([&] { return runs(QStringLiteral("ended 0")) > madeBefore; }, int(kHangMs));
    const qint64 madeAt = client->nowMs();
    const QStringList mp3sWhileHung = mp3Files();
    share->answer();
    ASSERT_TRUE(testsupport::pollUntil([&] { return runs(QStringLiteral("ended 0")) > madeBefore; }, kWaitMs))
        << toolLines().join(QLatin1Char('\n')).toStdString();
    const qint64 madeAfterAt = client->nowMs();
    programrun::stopInOrder(*program);

    std::printf("case 5: log 2's first conversion ended %.1f s after log 1's share stopped answering (%s)\n",
                double((madeWhileHung ? madeAt : madeAfterAt) - hungAt) / 1000.0,
                madeWhileHung ? "while it did not answer" : "only once it answered again");
    EXPECT_TRUE(madeWhileHung) << "log 2's MP3 waited for log 1's share";
    ASSERT_FALSE(mp3sWhileHung.isEmpty());
    for (const QString& file : mp3sWhileHung) {
        SCOPED_TRACE(file.toStdString());
        const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(file);
        EXPECT_EQ(decoded.exitCode, 0) << decoded.err.toStdString() << decoded.problem.toStdString();
    }
    // The tool was handed no file of any log: only what a program gets (its input, output and errors).
    for (const QString& line : toolLines()) {
        if (!line.startsWith(QLatin1String("file ")))
            continue;
        EXPECT_FALSE(line.contains(onShare) || line.contains(healthy) || line.contains(onShareBacking)) << line.toStdString();
    }
}

// Case 6: the program starts while log 1's share does not answer, log 2 on the local disk: log 2
// records at once (its first segment is closed while the share still hangs), the event
// loop makes no call on the share and answers (log 2's DLS service), log 1 is said to wait, and
// once the share answers log 1 loads and records.
TEST_F(HarvestorHungShare, AStartWithOneLogsShareHungStartsTheOtherLogsAtOnce)
{
    auto share = mount(QStringLiteral("share"), testsupport::HungShare::networkShare());
    ASSERT_TRUE(share->mounted());
    const QString onShare = share->mountPoint() + QStringLiteral("/Log1");
    const QString onShareBacking = share->backing() + QStringLiteral("/Log1");
    const QString healthy = m_root + QStringLiteral("/healthy/Log2");
    ASSERT_TRUE(QDir().mkpath(onShare));
    ASSERT_TRUE(QDir().mkpath(healthy));
    ASSERT_TRUE(programrun::seedLogs({{onShare, QStringLiteral("On the share"), 60, {DemoLog::wavFormat(kRate, 1)}, {}, {}},
                                      {healthy, QStringLiteral("Healthy"), 60, {DemoLog::wavFormat(kRate, 1)}, kService, kPassword}},
                                     kRate, 1));

    share->hang();
    QElapsedTimer sinceStart;
    sinceStart.start();
    auto program = start();
    const qint64 pid = program->processId();
    ASSERT_TRUE(testsupport::pollUntil([&] { return logged(healthy, "Recording began"); }, kWaitMs));
    const qint64 began = sinceStart.elapsed();
    const auto client = probe();
    ASSERT_TRUE(testsupport::pollUntil([&] { return client->loggedOn(); }, kWaitMs)) << client->problem().toStdString();
    const qint64 probedFrom = client->nowMs();
    // Log 2's first segment closed, the share still hung.
    ASSERT_TRUE(testsupport::pollUntil([&] { return !segmentFiles(healthy).isEmpty(); }, kWaitMs + kQueueMs));
    const qint64 probedTo = client->nowMs();
    EXPECT_TRUE(share->hung());
    EXPECT_FALSE(logged(onShareBacking, "Recording began"));
    const QString waiting = QStringLiteral("Log 1: its folder %1 does not answer").arg(onShare);
    EXPECT_TRUE(testsupport::pollUntil([&] { return debugLog().contains(waiting); }, kWaitMs)) << "not said: " << waiting.toStdString();
    const QStringList mainThreadCalls = share->mainThreadCallsOf(pid);
    const qint64 longest = client->longestWait(probedFrom, probedTo);
    const int replies = client->repliesBetween(probedFrom, probedTo);

    share->answer();
    EXPECT_TRUE(testsupport::pollUntil([&] { return logged(onShareBacking, "Recording began"); }, kWaitMs))
        << "log 1 did not start once its share answered";
    programrun::stopInOrder(*program);

    std::printf("case 6: log 2 began recording %.1f s after the start, log 1's share hung; longest DLS reply meanwhile %lld ms\n",
                double(began) / 1000.0, static_cast<long long>(longest));
    EXPECT_TRUE(mainThreadCalls.isEmpty()) << mainThreadCalls.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(replies, 0);
    EXPECT_LT(longest, kQueueMs / 2);
}

// Case 7: the program's state folder, where its debug log goes, on a home share that stops
// answering while log 1 records on the local disk: the debug log's own thread waits, the event loop
// does not (it makes no call on the share, the DLS server answers) and the log keeps every frame;
// once the share answers, the lines kept are written in order, and what found no room is counted.
TEST_F(HarvestorHungShare, AStateFolderThatStopsAnsweringCostsOnlyDebugLines)
{
    auto home = mount(QStringLiteral("home"), testsupport::HungShare::networkShare());
    ASSERT_TRUE(home->mounted());
    m_env.insert(QStringLiteral("XDG_STATE_HOME"), home->mountPoint() + QStringLiteral("/state"));
    const QString stateBacking = home->backing() + QStringLiteral("/state");   // read by the test behind the share
    const QString healthy = m_root + QStringLiteral("/healthy/Log1");
    ASSERT_TRUE(QDir().mkpath(healthy));
    // One log: an earlier case's second one goes.
    platform::RegistryStore::instance().deleteKey(SettingsKeys::kCaptureKey + QStringLiteral("\\Logger2"));
    ASSERT_TRUE(programrun::seedLogs({{healthy, QStringLiteral("Healthy"), 60, {DemoLog::wavFormat(kRate, 1)}, kService, kPassword}},
                                     kRate, 1));

    auto program = start();
    const qint64 pid = program->processId();
    const auto client = probe();
    ASSERT_TRUE(testsupport::pollUntil([&] { return client->loggedOn(); }, kWaitMs)) << client->problem().toStdString();
    ASSERT_TRUE(testsupport::pollUntil([&] { return logged(healthy, "Recording began"); }, kWaitMs));
    ASSERT_TRUE(testsupport::pollUntil([&] { return !debugLog(stateBacking).isEmpty(); }, kWaitMs));

    home->hang();
    const qint64 hungAt = client->nowMs();
    const QTime hungTime = QDateTime::currentDateTimeUtc().time();   // the program's time: TZ is UTC
    // Past a minute's roll-over and the capture queue: a loop held by the debug log would lose audio.
    const qint64 held = kQueueMs + 15000;
    ASSERT_TRUE(testsupport::pollUntil([&] { return client->nowMs() - hungAt >= held; }, held + kWaitMs));
    const qint64 answeredAt = client->nowMs();
    const QTime answeredTime = QDateTime::currentDateTimeUtc().time();
    const qint64 longest = client->longestWait(hungAt, answeredAt);
    const int replies = client->repliesBetween(hungAt, answeredAt);
    const QStringList mainThreadCalls = home->mainThreadCallsOf(pid);
    const QStringList debugThreadCalls = home->callsOf(pid).filter(QStringLiteral(" debug_log "));
    home->answer();
    // A minute closed after the share answers, its lines written.
    const int filesThen = int(segmentFiles(healthy).size());
    ASSERT_TRUE(testsupport::pollUntil([&] { return segmentFiles(healthy).size() >= filesThen + 1; }, kWaitMs));
    programrun::stopInOrder(*program);

    std::printf("case 7: the state folder hung %.1f s; longest DLS reply meanwhile %lld ms (%d replies)\n",
                double(answeredAt - hungAt) / 1000.0, static_cast<long long>(longest), replies);
    EXPECT_TRUE(mainThreadCalls.isEmpty()) << mainThreadCalls.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(debugThreadCalls.isEmpty()) << "the debug log's thread never waited on the share";
    EXPECT_LT(longest, kQueueMs / 2);
    EXPECT_GT(replies, 0);
    size_t owed = 0;
    expectEveryFrame(healthy, &owed);
    EXPECT_EQ(owed, 0u);
    // The lines of the hang are in the log once the share answered, or counted there.
    const QString log = debugLog(stateBacking);
    EXPECT_FALSE(log.contains(QStringLiteral("took no audio from the card")));
    static const QRegularExpression lost(QStringLiteral("(\\d+) debug lines could not be written"));
    qint64 counted = 0;
    for (auto it = lost.globalMatch(log); it.hasNext();)
        counted += it.next().captured(1).toLongLong();
    int keptOfTheHang = 0;
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        const QTime at = QTime::fromString(line.left(8), QStringLiteral("hh:mm:ss"));
        keptOfTheHang += at.isValid() && at > hungTime.addSecs(2) && at < answeredTime.addSecs(-2) ? 1 : 0;
    }
    std::printf("case 7: %d debug lines of the hang written once the folder answered, %lld could not be written\n",
                keptOfTheHang, static_cast<long long>(counted));
    EXPECT_GT(keptOfTheHang + counted, 0);
}

// Case 8: the program's runtime folder, where its single-copy lock lies, on a share that stops
// answering at the program's end, log 1 recording on the local disk: SIGTERM, and the share stops
// answering as the lock is let go (the first call on the lock file since the start). The main
// thread makes no call on the share, and the program ends within its bound. Once the first copy
// has ended, a second copy gets the lock and records.
// The share stops at that moment rather than before the stop, so that the lock's release is what
// meets it (case 11 has it stop before).
TEST_F(HarvestorHungShare, TheEndLetsGoOfTheSingleCopyLockOffTheMainThread)
{
    QString runtime;
    auto home = mountRuntimeFolder(runtime);
    ASSERT_TRUE(home->mounted());
    const QString lockFile = runtime + QStringLiteral("/arvo-msg-%1/arvo-harvestor-%1.lock").arg(::geteuid());
    const QString healthy = m_root + QStringLiteral("/healthy/Log1");
    ASSERT_TRUE(QDir().mkpath(healthy));
    platform::RegistryStore::instance().deleteKey(SettingsKeys::kCaptureKey + QStringLiteral("\\Logger2"));
    ASSERT_TRUE(programrun::seedLogs({{healthy, QStringLiteral("Healthy"), 60, {DemoLog::wavFormat(kRate, 1)}, {}, {}}}, kRate, 1));

    auto program = start();
    const qint64 pid = program->processId();
    ASSERT_TRUE(testsupport::pollUntil([&] { return logged(healthy, "Recording began"); }, kWaitMs));
    ASSERT_TRUE(QFileInfo::exists(home->backing() + lockFile.mid(home->mountPoint().size())));

    home->hangAtFirstCallOn(lockFile);
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(pid_t(pid), SIGTERM);
    const double seconds = secondsUntilEnded(*program, pid, sinceSignal);
    const QStringList mainThreadCalls = home->mainThreadCallsOf(pid);
    const QStringList calls = home->callsOf(pid);
    std::printf("case 8: SIGTERM to the end with the runtime folder's share not answering: %.1f s\n", seconds);
    EXPECT_GE(seconds, 0) << "the program had not ended " << kEndWaitMs / 1000 << " s after SIGTERM";
    EXPECT_TRUE(mainThreadCalls.isEmpty()) << mainThreadCalls.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(home->hung()) << "the lock was not let go";
    EXPECT_FALSE(calls.filter(lockFile.mid(home->mountPoint().size())).isEmpty()) << calls.join(QLatin1Char('\n')).toStdString();
    home->answer();
    ASSERT_TRUE(program->state() == QProcess::NotRunning || program->waitForFinished(kWaitMs));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_GE(programrun::timesLogged(healthy, "Arvo Stopped"), 1) << programrun::actionLogs(healthy).toStdString();

    // A second copy right after: it gets the lock and records.
    auto again = start();
    ASSERT_TRUE(testsupport::pollUntil([&] { return programrun::timesLogged(healthy, "Recording began") >= 2; }, kWaitMs))
        << programrun::actionLogs(healthy).toStdString();
    programrun::stopInOrder(*again);
}

// Case 9: log 1's folder on a network share that stops answering while its conversion tool runs
// (held at a gate until the share no longer answers, then let go into it), log 2 on the local disk,
// both recording a WAV and an MP3 made by the conversion tool as built, every conversion limited to
// 20 s. Log 2's MP3s are made while the share does not answer; log 1's tool, stopped at its limit,
// does not end and is left behind, said in the debug log, its conversion failed with the recording
// kept as its hidden WAV. The stop, the share still not answering, ends within bound and names the
// tool. Once the share answers, the next start converts that recording: an MP3 FFmpeg reads whole.
TEST_F(HarvestorHungShare, AConversionHeldByItsShareCostsOnlyItsOwnLog)
{
    auto share = mount(QStringLiteral("share"), testsupport::HungShare::networkShare());
    ASSERT_TRUE(share->mounted());
    shareconversions::TwoLogsConverting logs(m_root, *share, QStringLiteral(REENCODE_PROGRAM));
    ASSERT_TRUE(logs.ready());
    ASSERT_TRUE(logs.seed(kRate, 1));
    logs.addTo(m_env);
    m_env.insert(QStringLiteral("ARVO_CONVERSION_LIMIT_MS"), QStringLiteral("20000"));

    auto program = start();
    const qint64 pid = program->processId();
    ASSERT_TRUE(testsupport::pollUntil(
        [&] { return logged(logs.log1Backing(), "Recording began") && logged(logs.log2(), "Recording began"); }, kWaitMs));
    logs.arm();
    ASSERT_TRUE(testsupport::pollUntil([&] { return logs.heldAtGate(); }, kWaitMs)) << "log 1 converted nothing";
    const QString held = logs.heldTarget();
    share->hang();
    const qint64 hungAt = QDateTime::currentMSecsSinceEpoch();
    logs.release();
    static const QRegularExpression leftBehind(
        QStringLiteral("The conversion tool \\(process \\d+\\) converting [^\n]* did not end within \\d+ s of being stopped"));
    EXPECT_TRUE(testsupport::pollUntil([&] { return debugLog().contains(leftBehind); }, kWaitMs)) << "the tool was not left behind";
    // A minute of log 2's that ended after the share stopped answering has its MP3 meanwhile.
    const auto madeSince = [&] {
        std::vector<shareconversions::Made> made;
        for (const shareconversions::Made& m : logs.log2Made())
            if (m.segmentEndMs > hungAt)
                made.push_back(m);
        return made;
    };
    EXPECT_TRUE(testsupport::pollUntil([&] { return !madeSince().empty(); }, kWaitMs)) << "log 2's MP3 waited for log 1's share";
    EXPECT_TRUE(share->hung());
    for (const shareconversions::Made& m : madeSince()) {
        std::printf("case 9: log 2's %s made %.1f s after its minute, log 1's share not answering\n",
                    qPrintable(QFileInfo(m.target).fileName()), m.delaySeconds());
        EXPECT_EQ(m.exitCode, 0) << m.target.toStdString();
    }
    EXPECT_TRUE(debugLog().contains(QStringLiteral("Conversion of ") + QFileInfo(held).path() + QStringLiteral("/.")
                                    + QFileInfo(held).fileName() + QStringLiteral(".wav failed: The conversion tool did not end")));

    // The stop, the share still not answering: bounded, the tool held named.
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(pid_t(pid), SIGTERM);
    const double seconds = secondsUntilEnded(*program, pid, sinceSignal);
    std::printf("case 9: SIGTERM to the end with log 1's conversion tool held by the share: %.1f s\n", seconds);
    EXPECT_GE(seconds, 0) << "the program had not ended " << kEndWaitMs / 1000 << " s after SIGTERM";
    static const QRegularExpression named(
        QStringLiteral("The program ends before these finished within [^\n]*the conversion tool \\(process \\d+\\)"));
    EXPECT_TRUE(debugLog().contains(named)) << "the tool held was not named";
    share->answer();
    ASSERT_TRUE(program->state() == QProcess::NotRunning || program->waitForFinished(kWaitMs));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);

    // Nothing of the tool was taken as made: the recording waits as its hidden WAV.
    const QString target = logs.log1Backing() + held.mid(logs.log1().size());
    const QString wav = QFileInfo(target).path() + QStringLiteral("/.") + QFileInfo(target).fileName() + QStringLiteral(".wav");
    EXPECT_TRUE(QFileInfo(wav).isFile()) << wav.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
    // The next start converts it.
    auto again = start();
    EXPECT_TRUE(testsupport::pollUntil([&] { return QFileInfo::exists(target) && !QFileInfo::exists(wav); }, kWaitMs))
        << programrun::actionLogs(logs.log1Backing()).toStdString();
    programrun::stopInOrder(*again);
    const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(target);
    EXPECT_TRUE(decoded.ran && decoded.exitCode == 0) << target.toStdString() << ": " << decoded.err.constData();
    const std::optional<double> duration = testsupport::ffprobeDuration(target);
    ASSERT_TRUE(duration.has_value());
    EXPECT_GT(*duration, 1.0);
    EXPECT_GE(programrun::timesLogged(logs.log1Backing(), qPrintable(QStringLiteral("Recovered: ") + QFileInfo(target).fileName())), 1)
        << programrun::actionLogs(logs.log1Backing()).toStdString();
}

}  // namespace

namespace {

// The e-mail settings of the cases that mail: one administrator, the server given.
void saveMailSettings(const QString& server)
{
    CEmailSettings mail;
    mail.setRegKey(SettingsKeys::kEmailAlertSettingsKey);
    mail.Server = server;
    mail.FromAddress = QStringLiteral("logger@example.org");
    mail.ClearAdminAddressList();
    mail.AddAdminAddress(QStringLiteral("Ann Engineer"), QStringLiteral("ann@example.org"));
    mail.SaveSettings();
}

// Case 10: the program's data folder on a share that stops answering a little after the start, log 1
// on the local disk: the backup expiry's first check and the disk space watch's first tick (which
// finds the log's disk low and mails the administrators: a message file in the data folder) both
// come while it does not answer. The main thread makes no call on the share, the DLS server
// answers, the log keeps every frame. Once the share answers, what waited for it is done (the
// expired backup deleted, the notice handed on: its sending program, not there, said not to
// start). Then the share stops answering again and SIGTERM ends the program within its bound.
TEST_F(HarvestorHungShare, ADataFolderThatStopsAnsweringHoldsNoCheckNorMail)
{
    auto share = mount(QStringLiteral("data"), testsupport::HungShare::networkShare());
    ASSERT_TRUE(share->mounted());
    const QString data = share->mountPoint() + QStringLiteral("/data");
    const QString expired = QStringLiteral("/data/Arvo Backup/20000101 000000");
    ASSERT_TRUE(QDir().mkpath(share->backing() + expired));
    m_env.insert(QStringLiteral("ARVO_CAPTURE_DATA"), data);
    // The sending program where the program looks for it: this case's message file is what counts,
    // so a program that is not there is enough (its start fails and is said).
    m_env.insert(QStringLiteral("ARVO_COMMON_FILES"), m_root + QStringLiteral("/nocommon"));
    const QString healthy = m_root + QStringLiteral("/healthy/Log1");
    ASSERT_TRUE(QDir().mkpath(healthy));
    platform::RegistryStore::instance().deleteKey(SettingsKeys::kCaptureKey + QStringLiteral("\\Logger2"));
    ASSERT_TRUE(programrun::seedLogs({{healthy, QStringLiteral("Healthy"), 60, {DemoLog::wavFormat(kRate, 1)}, kService, kPassword}},
                                     kRate, 1));
    // Every disk the log is on is low (the level far above any disk), nothing is stopped for it,
    // and the warning is mailed to one administrator.
    using SettingsKeys::kCaptureKey;
    for (const auto& [name, value] : {std::pair{"CheckForLowDiskSpace", 1}, std::pair{"LogDiskSpaceWarnLevel", 30000},
                                      std::pair{"SysDiskSpaceWarnLevel", 0}, std::pair{"DiskSpaceShutdownLevel", 0},
                                      std::pair{"DiskSpaceWarnEmail", 1}})
        ASSERT_TRUE(RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QString::fromLatin1(name), value));
    saveMailSettings(QStringLiteral("127.0.0.1:1"));
    const QString notice = QStringLiteral("Unable to send notification email to Ann Engineer <ann@example.org>");

    auto program = start();
    const qint64 pid = program->processId();
    const auto client = probe();
    ASSERT_TRUE(testsupport::pollUntil([&] { return client->loggedOn(); }, kWaitMs)) << client->problem().toStdString();
    ASSERT_TRUE(testsupport::pollUntil([&] { return logged(healthy, "Recording began"); }, kWaitMs));
    share->hang();
    const qint64 hungAt = client->nowMs();
    // Past the first checks (a minute after the start at most) and the capture queue after them.
    const qint64 held = kWatchMs + kQueueMs + 15000;
    ASSERT_TRUE(testsupport::pollUntil([&] { return client->nowMs() - hungAt >= held; }, held + kWaitMs));
    const qint64 longest = client->longestWait(hungAt, client->nowMs());
    const int replies = client->repliesBetween(hungAt, client->nowMs());
    const bool saidBefore = debugLog().contains(notice);
    QStringList mainThreadCalls = share->mainThreadCallsOf(pid);
    share->answer();
    const bool expiredGone = testsupport::pollUntil([&] { return !QFileInfo::exists(share->backing() + expired); }, kWaitMs);
    const bool noticeSaid = testsupport::pollUntil([&] { return debugLog().contains(notice); }, kWaitMs);

    share->hang();
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(pid_t(pid), SIGTERM);
    const double seconds = secondsUntilEnded(*program, pid, sinceSignal);
    mainThreadCalls += share->mainThreadCallsOf(pid);
    share->answer();
    ASSERT_TRUE(program->state() == QProcess::NotRunning || program->waitForFinished(kWaitMs));

    std::printf("case 10: the data folder hung %.1f s; longest DLS reply meanwhile %lld ms (%d replies); SIGTERM to the "
                "end with it hung again %.1f s (exit %d)\n",
                double(held) / 1000.0, static_cast<long long>(longest), replies, seconds, program->exitCode());
    size_t owed = 0;
    expectEveryFrame(healthy, &owed);
    std::printf("case 10: the log's files hold %.3f s of silence for lost audio; the program said it lost %.3f s\n",
                double(owed) / kRate, lostSecondsSaid());
    if (!mainThreadCalls.isEmpty())
        std::printf("case 10: the main thread's calls on the share:\n%s\n", qPrintable(mainThreadCalls.join(QLatin1Char('\n'))));
    EXPECT_TRUE(mainThreadCalls.isEmpty());
    EXPECT_LT(longest, kQueueMs / 2);
    EXPECT_GT(replies, 0);
    EXPECT_EQ(owed, 0u);
    EXPECT_FALSE(debugLog().contains(QStringLiteral("took no audio from the card")));
    // What waited for the share was done once it answered, not before.
    EXPECT_TRUE(expiredGone) << "the expired backup was not deleted";
    EXPECT_FALSE(saidBefore) << "the notice was handed on while its message file could not be written";
    EXPECT_TRUE(noticeSaid) << "the notice was not handed on: " << notice.toStdString();
    EXPECT_GE(seconds, 0) << "the program had not ended " << kEndWaitMs / 1000 << " s after SIGTERM";
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_GE(programrun::timesLogged(healthy, "Arvo Stopped"), 1) << programrun::actionLogs(healthy).toStdString();
}

// Case 11: SIGTERM while log 1 records on the local disk, with the program's runtime folder (its
// message sockets and single-copy lock) on a share that answers, then on one that does not; and with
// its settings store on a share that does not answer, which the event loop reads with every
// setting, the stop's own among them. The program ends within the stop watch's bound whatever its
// main thread waits on: in order (its log stopped) where only the runtime folder does not answer,
// by the watch where the main thread waits on the store (every thread gone but the one held in the
// share's call, which no signal ends; it goes, and the process with it, once the share answers).
TEST_F(HarvestorHungShare, AStopWithTheRuntimeFolderNotAnsweringEndsInItsBound)
{
    QString runtime;
    auto home = mountRuntimeFolder(runtime);
    auto storeShare = mount(QStringLiteral("store"), testsupport::HungShare::networkShare());
    ASSERT_TRUE(home->mounted() && storeShare->mounted());
    const QString healthy = m_root + QStringLiteral("/healthy/Log1");
    ASSERT_TRUE(QDir().mkpath(healthy));
    platform::RegistryStore::instance().deleteKey(SettingsKeys::kCaptureKey + QStringLiteral("\\Logger2"));
    ASSERT_TRUE(programrun::seedLogs({{healthy, QStringLiteral("Healthy"), 60, {DemoLog::wavFormat(kRate, 1)}, {}, {}}}, kRate, 1));

    struct Row {
        const char* name;
        testsupport::HungShare* hung;   // the share that stops answering before the signal, if any
        bool storeOnShare;
        int exitCode;
    };
    const std::vector<Row> rows{{"the runtime folder answering", nullptr, false, 0},
                                {"the runtime folder not answering", home.get(), false, 0},
                                {"the settings store not answering", storeShare.get(), true, TerminationSignals::kStopWatchExitCode}};
    const QProcessEnvironment env = m_env;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_env = env;
        if (row.storeOnShare) {
            const QString store = storeShare->mountPoint() + QStringLiteral("/registry.ini");
            QFile::remove(store);
            ASSERT_TRUE(QFile::copy(platform::RegistryStore::instance().fileName(), store));
            m_env.insert(QStringLiteral("ARVO_REGISTRY_FILE"), store);
        }
        const int stopsBefore = programrun::timesLogged(healthy, "Arvo Stopped");
        const int began = programrun::timesLogged(healthy, "Recording began");
        auto program = start();
        const qint64 pid = program->processId();
        ASSERT_TRUE(testsupport::pollUntil([&] { return programrun::timesLogged(healthy, "Recording began") > began; }, kWaitMs));
        if (row.hung)
            row.hung->hang();
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        ::kill(pid_t(pid), SIGTERM);
        const double seconds = secondsUntilEnded(*program, pid, sinceSignal);
        const QStringList mainThreadCalls = row.hung ? row.hung->mainThreadCallsOf(pid) : QStringList();
        if (row.hung)
            row.hung->answer();
        ASSERT_TRUE(program->state() == QProcess::NotRunning || program->waitForFinished(kWaitMs));
        std::printf("case 11: SIGTERM to the end with %s: %.2f s (exit %d)\n", row.name, seconds, program->exitCode());
        // Within the watch's time, with room for a loaded machine (the figure itself is printed).
        EXPECT_GE(seconds, 0) << "the program had not ended " << kEndWaitMs / 1000 << " s after SIGTERM";
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), row.exitCode);
        if (row.exitCode == 0) {
            EXPECT_TRUE(mainThreadCalls.isEmpty()) << mainThreadCalls.join(QLatin1Char('\n')).toStdString();
            EXPECT_GT(programrun::timesLogged(healthy, "Arvo Stopped"), stopsBefore) << programrun::actionLogs(healthy).toStdString();
        }
    }
    m_env = env;
}

// The processes whose parent is pid and whose name is name.
QList<qint64> childrenNamed(qint64 pid, const QByteArray& name)
{
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 candidate = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(candidate));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open || line.mid(open + 1, close - open - 1) != name)
            continue;
        if (line.mid(close + 2).split(' ').value(1).toLongLong() == pid)
            found << candidate;
    }
    return found;
}

// The conversions the debug log says failed.
QStringList conversionFailures(const QString& log)
{
    static const QRegularExpression failed(QStringLiteral("Conversion of [^\n]* failed: [^\n]*"));
    QStringList found;
    for (auto it = failed.globalMatch(log); it.hasNext();)
        found << it.next().captured(0);
    return found;
}

// Case 12: log 1's folder on a network share, log 2 on the local disk in WAV and in MP3 made by the
// conversion tool, with a silence alarm by e-mail. While log 2's first conversion runs (its tool
// held by the test), log 1's share stops answering and the program's spawner is killed: the death
// is said; the running conversion is neither ended nor failed while its tool runs, and once the
// tool goes on it ends as the tool ends it; log 2's later conversions are made meanwhile, started by
// the spawner that stood by (made before any log's file was open): nothing is forked from the
// program, whose every file a fork's exec would close, log 1's on the share too. The silence
// alarm's e-mail starts without the event loop waiting for it (the DLS client times the loop
// throughout). ARVO_TEST_KEEP_SPAWNER=1 measures the same without the kill.
TEST_F(HarvestorHungShare, AKilledSpawnerIsReplacedWithoutAForkWhileAShareDoesNotAnswer)
{
    const bool kill = qEnvironmentVariableIsEmpty("ARVO_TEST_KEEP_SPAWNER");
    const LogsBesideAShare logs = logsBesideAShare();
    const auto& [share, onShare, onShareBacking, healthy] = logs;
    ASSERT_TRUE(share->mounted());

    // The conversion tool: the real one, behind a script that notes each run (its process, its
    // parent, when it ended and how) and holds the first run until the test says go.
    const QString tools = m_root + QStringLiteral("/common/Brindle Shared/Reencoder");
    const QString toolRuns = m_root + QStringLiteral("/toolruns.txt");
    const QString gate = m_root + QStringLiteral("/gate");
    ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    ASSERT_TRUE(writeProgram(tools + QStringLiteral("/reencode"),
                            QStringLiteral("#!/bin/sh\n"
                                           "echo \"started $$ $PPID $(date +%s.%N)\" >> '%1'\n"
                                           "if mkdir '%2.held' 2>/dev/null; then read word < '%2'; fi\n"
                                           "'%3' \"$@\"\n"
                                           "code=$?\n"
                                           "echo \"ended $$ $code $(date +%s.%N)\" >> '%1'\n"
                                           "exit $code\n")
                                .arg(toolRuns, gate, QStringLiteral(REENCODE_PROGRAM))));
    // The e-mail sending program notes that it ran.
    const QString mailRuns = m_root + QStringLiteral("/mailruns.txt");
    const QString stub = m_root + QStringLiteral("/common/Brindle Shared/Email Stub");
    ASSERT_TRUE(writeProgram(stub + QStringLiteral("/postrunner"),
                            QStringLiteral("#!/bin/sh\necho \"mailed $(date +%s.%N)\" >> '%1'\n").arg(mailRuns)));
    m_env.insert(QStringLiteral("ARVO_COMMON_FILES"), m_root + QStringLiteral("/common"));
    // A tone, silent from 100 s after the card opens: log 2's alarm mails once the kill is past.
    const QString devices = QStringLiteral("in:steps:80/100000,0/600000;out:sink");
    qputenv("ARVO_VIRTUAL_DEVICES", devices.toUtf8());
    m_env.insert(QStringLiteral("ARVO_VIRTUAL_DEVICES"), devices);

    auto mp3 = DemoLog::mp3Format(kRate, 1, 64);
    ASSERT_TRUE(mp3);
    std::dynamic_pointer_cast<CAudioNCT>(mp3)->setWriteIndirect(true);
    ASSERT_TRUE(programrun::seedLogs({{onShare, QStringLiteral("On the share"), 120, {DemoLog::wavFormat(kRate, 1)}, kService, kPassword},
                                      {healthy, QStringLiteral("Healthy"), 120, {DemoLog::wavFormat(kRate, 1), mp3}, {}, {}}},
                                     kRate, 1));
    {
        CLog log;
        ASSERT_TRUE(log.LoadLog(healthy, -1));
        log.setSilenceDetect(true);
        log.setSDThreshold(5);
        log.setSDPeriod(20);
        log.setSilenceAlarm(true);
        log.setSAHWLine(false);
        log.setSAEmailType(4);
        ASSERT_TRUE(log.SaveLog(healthy, LogSettings::All));
        saveMailSettings(QStringLiteral("127.0.0.1:25"));
    }
    const auto lines = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                           : QStringList();
    };
    // Each run: its process, its parent, and its end once it has ended.
    struct Run {
        qint64 pid = 0;
        qint64 parent = 0;
        double startedAt = 0;
        int code = -1;
        double endedAt = 0;
    };
    const auto runs = [&] {
        QList<Run> all;
        for (const QString& line : lines(toolRuns)) {
            const QStringList f = line.split(QLatin1Char(' '));
            if (f.value(0) == QLatin1String("started"))
                all.append({f.value(1).toLongLong(), f.value(2).toLongLong(), f.value(3).toDouble(), -1, 0});
            for (Run& r : all)
                if (f.value(0) == QLatin1String("ended") && r.pid == f.value(1).toLongLong())
                    r.code = f.value(2).toInt(), r.endedAt = f.value(3).toDouble();
        }
        return all;
    };
    // Whatever happens below, a held tool is let go (a write that finds no reader does nothing).
    const auto release = [&] {
        const int fd = ::open(QFile::encodeName(gate).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(fd, "go\n", 3);
            ::close(fd);
        }
    };
    struct Releaser {
        std::function<void()> release;
        ~Releaser() { release(); }
    } releaser{release};

    auto program = start();
    const qint64 pid = program->processId();
    const auto client = probe();
    ASSERT_TRUE(testsupport::pollUntil([&] { return client->loggedOn(); }, kWaitMs)) << client->problem().toStdString();
    ASSERT_TRUE(testsupport::pollUntil([&] { return logged(onShareBacking, "Recording began") && logged(healthy, "Recording began"); },
                                       kWaitMs));
    // The first conversion runs, held.
    ASSERT_TRUE(testsupport::pollUntil([&] { return !runs().isEmpty() && QFileInfo::exists(gate + QStringLiteral(".held")); },
                                       kWaitMs));
    const Run held = runs().first();
    const QList<qint64> spawners = childrenNamed(pid, "arvo-spawner");
    ASSERT_EQ(spawners.size(), 1);
    const qint64 first = spawners.first();
    // The one standing by was made by the first at the program's start, before the tool's start.
    const QList<qint64> standing = childrenNamed(first, "arvo-spawner");
    EXPECT_EQ(standing.size(), 1);
    EXPECT_EQ(held.parent, first);

    share->hang();
    const qint64 hungAt = client->nowMs();
    const double hungAtWall = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    if (kill) {
        ASSERT_EQ(::kill(pid_t(first), SIGKILL), 0);
        const QString said = QStringLiteral("The program's spawner (process %1) has ended (killed by signal 9)").arg(first);
        EXPECT_TRUE(testsupport::pollUntil([&] { return debugLog().contains(said); }, kWaitMs)) << said.toStdString();
        EXPECT_TRUE(testsupport::pollUntil([&] { return debugLog().contains(QStringLiteral(" stands by")); }, kWaitMs));
        // Said, and the held conversion neither ended nor failed: its tool still runs.
        EXPECT_TRUE(conversionFailures(debugLog()).isEmpty()) << conversionFailures(debugLog()).join('\n').toStdString();
        EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(held.pid)));
        EXPECT_EQ(runs().first().code, -1);
    }
    release();
    // Its true end is taken: the conversion is done.
    ASSERT_TRUE(testsupport::pollUntil([&] { return runs().first().code >= 0; }, kWaitMs));
    EXPECT_EQ(runs().first().code, 0);
    EXPECT_TRUE(testsupport::pollUntil([&] { return debugLog().contains(QRegularExpression(QStringLiteral("Conversion of [^\n]* done"))); },
                                       kWaitMs));

    // Later conversions and the e-mail while the share still does not answer.
    const qint64 kHangMs = 150000;
    const auto madeLater = [&] {
        for (const Run& r : runs())
            if (r.startedAt > hungAtWall && r.code == 0)
                return true;
        return false;
    };
    const bool madeWhileHung = testsupport::pollUntil([&] { return madeLater() && !lines(mailRuns).isEmpty(); }, int(kHangMs));
    const qint64 waitedMs = client->longestWait(hungAt, client->nowMs());
    const QList<Run> made = runs();
    const QStringList mailed = lines(mailRuns);
    const QString log = debugLog();
    share->answer();
    programrun::stopInOrder(*program);

    // Each later conversion's end after its segment's (the segments end on the clock's half minutes).
    QStringList delays;
    for (const Run& r : made)
        if (r.startedAt > hungAtWall && r.code >= 0)
            delays << QString::number(r.endedAt - std::floor(r.startedAt / 30.0) * 30.0, 'f', 1);
    std::printf("case 12 (%s): log 2's MP3s made %s s after their segments ended while log 1's share did not answer; "
                "longest DLS reply %.3f s; e-mail %s\n",
                kill ? "spawner killed" : "spawner kept", delays.isEmpty() ? "(none)" : qPrintable(delays.join(QStringLiteral(", "))),
                double(waitedMs) / 1000.0, mailed.isEmpty() ? "not started" : "started");
    EXPECT_TRUE(madeWhileHung) << "log 2's later MP3 or the e-mail waited for log 1's share";
    if (kill) {
        // Every later tool came from the spawner that stood by (forked before any log's file was
        // open), none from a spawner forked by the program.
        for (const Run& r : made) {
            if (r.startedAt > hungAtWall) {
                EXPECT_TRUE(standing.contains(r.parent)) << r.parent;
            }
        }
        EXPECT_TRUE(log.contains(QStringLiteral("which stood by, starts the program's children from now on")));
    }
    EXPECT_TRUE(conversionFailures(log).isEmpty()) << conversionFailures(log).join('\n').toStdString();
    QStringList mp3s;
    QDirIterator it(healthy, {QStringLiteral("*.mp3")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        mp3s << it.next();
    EXPECT_GE(mp3s.size(), 2);
    for (const QString& file : mp3s) {
        SCOPED_TRACE(file.toStdString());
        const testsupport::OutsideRun decoded = testsupport::ffmpegDecode(file);
        EXPECT_EQ(decoded.exitCode, 0) << decoded.err.toStdString() << decoded.problem.toStdString();
    }
}

}  // namespace
