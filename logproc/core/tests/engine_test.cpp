// The processor's engine on the simulated clock: waiting for the next hour, messages, stopping,
// the debug clean-up.
#include "logprocfixture.h"
#include "processrunner.h"

#include "logproc/core/debuglogcleaner.h"
#include "logproc/core/logprocessor.h"
#include "platform/clock/clock.h"
#include "platform/registry/registrystore.h"
#include "platform/winmsg/messagewindow.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/general/bdgeneral.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace logprocfixture;
using namespace logproctest;

namespace {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::RegistryStore::instance().deleteKey(kListKey);
        const QDate day = QDate::currentDate();
        platform::Clock::setSimulated(QDateTime(day, QTime(9, 59, 50), platform::Clock::timeZone()));
    }
    void TearDown() override { platform::Clock::setSystem(); }

    // Moves simulated time on in small steps, letting queued work run, until cond holds.
    static bool drive(const std::function<bool()>& cond, qint64 maxSimMs, int step = 100)
    {
        for (qint64 t = 0; t <= maxSimMs; t += step) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (cond())
                return true;
            platform::Clock::advance(step);
        }
        QCoreApplication::processEvents();
        return cond();
    }
    static LogProcCommandLine cmd(bool keepAlive)
    {
        LogProcCommandLine c = LogProcCommandLine::parse(QStringList{"/SILENT", kListKey});
        c.keepAlive = keepAlive;
        return c;
    }
};

}  // namespace

TEST_F(EngineTest, NoLogsFoundWaitsWithoutMessage)
{
    setLogCount(0);
    LogProcessor engine(cmd(false));
    QStringList sent;
    QObject::connect(&engine, &LogProcessor::messageSent, [&](const QString& t) { sent << t; });
    engine.start();
    ASSERT_TRUE(drive([&] { return engine.allDoneText() == "NO LOGS FOUND!"; }, 2000));
    EXPECT_TRUE(engine.isWaiting());
    EXPECT_TRUE(engine.restartEnabled());
    drive([] { return false; }, 3000);
    EXPECT_FALSE(engine.isUnloaded());   // without /KEEPALIVE too
    EXPECT_TRUE(sent.isEmpty()) << sent.join("|").toStdString();
}

TEST_F(EngineTest, KeepAliveWaitsForTheStartMinute)
{
    const QString root = testsupport::makeTempFolder("keepalive");
    registerLogger(1, makeLog(root, "Quiet", {{"pcm", "ima", "mp3"}}));
    setLogCount(1);
    platform::RegistryStore::instance().setValue(kListKey, "LogProcStart", 5);
    LogProcessor engine(cmd(true));
    QList<QDateTime> starts;
    QObject::connect(&engine, &LogProcessor::allDoneTextChanged, [&](const QString& t) {
        if (t == "Loading Logs...")
            starts << platform::Clock::now();
    });
    engine.start();
    ASSERT_TRUE(drive([&] { return engine.isWaiting(); }, 5000));
    EXPECT_EQ(engine.lastProcessedHour(), 9);
    EXPECT_FALSE(engine.isUnloaded());
    ASSERT_EQ(starts.size(), 1);
    const QDateTime due(platform::Clock::now().date(), QTime(10, 5), platform::Clock::timeZone());
    ASSERT_TRUE(drive([&] { return starts.size() == 2; }, 10 * 60 * 1000, 1000));
    EXPECT_GE(starts[1], due);
    EXPECT_LT(starts[1], due.addSecs(2));
}

TEST_F(EngineTest, RespondAndShutdownDuringAPass)
{
    const QString root = testsupport::makeTempFolder("messages");
    const QString log = makeLog(root, "Busy", {{"pcm", "ima", "mp3"}});
    registerLogger(1, log);
    setLogCount(1);
    const QString folder = hourFolder(log, today() - 1, 10);
    writeInf(log, today() - 1, 10, {"past", "future", "future"});
    writeAudio(folder + "/100000A.wav", "pcm", 300);
    const QByteArray before = readAll(folder + "/100000A.wav");

    CaptureEndpoint capture;
    LogProcessor engine(cmd(true));
    engine.reencoder().setSliceMs(1);
    engine.start();
    ASSERT_TRUE(drive([&] { return engine.state().bConverting; }, 10000));

    ASSERT_TRUE(platform::sendCopyDataText("Log Processor", "RESPOND"));
    ASSERT_TRUE(pollUntil([&] { return !capture.texts.filter("RESPONSE").isEmpty(); }, 5000));
    const QString response = capture.texts.filter("RESPONSE").first();
    const QDateTime said = QDateTime::fromString(response.mid(8), "yyyy-MM-dd hh:mm:ss");
    ASSERT_TRUE(said.isValid()) << response.toStdString();
    EXPECT_LE(qAbs(said.secsTo(platform::Clock::now())), 1);

    ASSERT_TRUE(platform::sendCopyDataText("Log Processor", "SHUTDOWN"));
    ASSERT_TRUE(pollUntil([&] { return engine.stopRequested(); }, 5000));
    ASSERT_TRUE(drive([&] { return engine.isUnloaded(); }, 2000));
    ASSERT_TRUE(pollUntil([&] { return capture.texts.contains("IDLE"); }, 5000));
    EXPECT_GT(capture.texts.indexOf("IDLE"), capture.texts.indexOf("ACTIVE1"));
    // Stopped mid-file: the source is as it was.
    EXPECT_EQ(readAll(folder + "/100000A.wav"), before);
    EXPECT_NE(readPoint(folder + "/100000.INF", "StandardAudioAt"), "-1");
}

TEST_F(EngineTest, DebugCleanUpOldestFirstSparingTodayAndOpenFiles)
{
    const QString debug = testsupport::makeTempFolder("debuglogs");
    const QDate today = platform::Clock::now().date();
    const QStringList names{"harvestor.20240105.log", "harvestor.20240101.log", "HARVESTOR.20240110.log",
                            "harvestor." + today.toString("yyyyMMdd") + ".log", "agetrim.20240101.log",
                            "harvestor.2024010.log"};
    for (const QString& n : names) {
        QFile f(debug + "/" + n);
        f.open(QIODevice::WriteOnly);
        f.write("x");
    }
    QFile open(debug + "/harvestor.20240105.log");
    ASSERT_TRUE(open.open(QIODevice::ReadOnly));   // held open by a process: deleting frees nothing

    const auto remaining = [&] { return QDir(debug).entryList(QDir::Files).size(); };
    DebugLogCleaner cleaner(debug);
    // 900000 bytes free, each deleted file frees 1.5 MB.
    const int start = remaining();
    cleaner.setFreeSpaceSource([&](const QString&) { return qint64(900000) + qint64(start - remaining()) * 1500000; });
    const QStringList gone = cleaner.run(today);
    EXPECT_EQ(gone, (QStringList{"harvestor.20240101.log", "HARVESTOR.20240110.log"}));
    EXPECT_TRUE(QFileInfo::exists(debug + "/harvestor.20240105.log"));
    EXPECT_TRUE(QFileInfo::exists(debug + "/harvestor." + today.toString("yyyyMMdd") + ".log"));
    EXPECT_TRUE(QFileInfo::exists(debug + "/agetrim.20240101.log"));
    EXPECT_TRUE(QFileInfo::exists(debug + "/harvestor.2024010.log"));

    // Plenty of space: nothing happens.
    DebugLogCleaner idle(debug);
    idle.setFreeSpaceSource([](const QString&) { return qint64(DebugLogCleaner::kStartBelowBytes); });
    EXPECT_TRUE(idle.run(today).isEmpty());
}

TEST_F(EngineTest, DebugCleanUpTickUsesTheConfiguredFolder)
{
    const QString debug = testsupport::makeTempFolder("debugfolder");
    const QString oldPath = GeneralUtilities::DebugPath();
    GeneralUtilities::SetDebugPath(debug);
    QFile f(debug + "/harvestor.20200101.log");
    f.open(QIODevice::WriteOnly);
    f.close();
    setLogCount(0);
    LogProcessor engine(cmd(true));
    engine.setDebugFreeSpaceSource([&](const QString& folder) {
        EXPECT_EQ(QDir(folder).canonicalPath(), QDir(debug).canonicalPath());
        return QFileInfo::exists(debug + "/harvestor.20200101.log") ? qint64(1000) : qint64(10000000);
    });
    engine.start();
    drive([] { return false; }, 61000, 1000);
    EXPECT_FALSE(QFileInfo::exists(debug + "/harvestor.20200101.log"));
    GeneralUtilities::SetDebugPath(oldPath);
}
