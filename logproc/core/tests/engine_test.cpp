// The processor's engine on the simulated clock: waiting for the next hour, messages, stopping,
// the debug clean-up.
#include "logprocfixture.h"
#include "processrunner.h"

#include "logproc/core/debuglogcleaner.h"
#include "logproc/core/logprocessor.h"
#include "platform/clock/clock.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/childspawner.h"
#include "platform/winmsg/messagewindow.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/audiofiles/avaudio.h"
#include "shared/general/bdgeneral.h"
#include "shared/logmodel/clog.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace logprocfixture;
using namespace logproctest;

namespace {

// The conversion tool comes from a spawner forked before any file is open, as in the program.
const bool kSpawnerEarly = (platform::ChildSpawner::StartEarly(), true);

// Runs each engine test on a simulated clock that moves only when the test advances it, so waits
// of minutes pass quickly. A test fills the registry key and log folders, starts a LogProcessor
// and calls drive() until the engine reaches the state wanted. The clock and the registry store
// are shared by the whole process, so a test must undo what SetUp and TearDown do not.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::RegistryStore::instance().deleteKey(kListKey);
        const QDate day = QDate::currentDate();
        // Ten seconds before the full hour: a short first pass still falls in hour 9, and the next
        // hour is close enough to step to.
        platform::Clock::setSimulated(QDateTime(day, QTime(9, 59, 50), platform::Clock::timeZone()));
    }
    void TearDown() override { platform::Clock::setSystem(); }

    // Moves simulated time on in small steps, letting queued work run, until cond holds.
    static bool drive(const std::function<bool()>& cond, qint64 maxSimMs, int step = 100)
    {
        // Queued work runs and the condition is tested before the clock moves, so a condition that
        // already holds costs no simulated time. Both ends of the range count: 2000 ms in steps of
        // 100 gives 21 rounds and moves the clock on by 2100 ms.
        for (qint64 t = 0; t <= maxSimMs; t += step) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (cond())
                return true;
            platform::Clock::advance(step);
        }
        // The last advance may have made a timer due, so its work gets one more turn before the
        // final answer.
        QCoreApplication::processEvents();
        return cond();
    }
    static LogProcCommandLine cmd(bool keepAlive)
    {
        LogProcCommandLine c = LogProcCommandLine::parse(QStringList{"/SILENT", kListKey});
        // Set after parsing, so the argument decides whether the engine stays, whatever the parsed
        // list gave.
        c.keepAlive = keepAlive;
        return c;
    }
};

}  // namespace

// Without a log the processor waits for the next hour only when asked to stay and its list exists;
// otherwise (no /KEEPALIVE, or a key that names nothing, such as a stray word taken as the key) it
// ends at once and says why.
TEST_F(EngineTest, NoLogsFoundEndsUnlessAskedToStay)
{
    const struct {
        const char* what;
        bool keepAlive;
        bool keyExists;
        const char* notice;   // nullptr: waits without a word
    } cases[] = {
        {"kept alive", true, true, nullptr},
        {"not kept alive", false, true, "No log to process under HKEY_LOCAL_MACHINE\\SOFTWARE"},
        {"no such key", false, false, "does not exist"},
        {"no such key, kept alive", true, false, "does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The key may be left from the case before, so it is removed and created again only where
        // the case wants it.
        platform::RegistryStore::instance().deleteKey(kListKey);
        if (c.keyExists)
            setLogCount(0);
        LogProcessor engine(cmd(c.keepAlive));
        QStringList sent;
        QStringList notices;
        QObject::connect(&engine, &LogProcessor::messageSent, [&](const QString& t) { sent << t; });
        QObject::connect(&engine, &LogProcessor::endNotice, [&](const QString& t) { notices << t; });
        engine.start();
        ASSERT_TRUE(drive([&] { return engine.allDoneText() == "NO LOGS FOUND!"; }, 2000));
        // A condition that never holds uses up the whole three seconds, so a late unload, message
        // or notice would still be caught by the checks below.
        drive([] { return false; }, 3000);
        if (!c.notice) {
            EXPECT_TRUE(engine.isWaiting());
            EXPECT_TRUE(engine.restartEnabled());
            EXPECT_FALSE(engine.isUnloaded());
            EXPECT_TRUE(sent.isEmpty()) << sent.join("|").toStdString();
            EXPECT_TRUE(notices.isEmpty());
        } else {
            EXPECT_TRUE(engine.isUnloaded());
            // Comparing the whole list proves that "IDLE" was sent exactly once and that nothing
            // else went out with it.
            EXPECT_EQ(sent, QStringList{"IDLE"});
            ASSERT_EQ(notices.size(), 1);
            EXPECT_TRUE(notices.first().contains(QLatin1String(c.notice))) << notices.first().toStdString();
            EXPECT_TRUE(notices.first().contains(kListKey)) << notices.first().toStdString();
        }
    }
}

TEST_F(EngineTest, KeepAliveWaitsForTheStartMinute)
{
    const QString root = testsupport::makeTempFolder("keepalive");
    registerLogger(1, makeLog(root, "Quiet", {{"pcm", "ima", "mp3"}}));
    setLogCount(1);
    platform::RegistryStore::instance().setValue(kListKey, "LogProcStart", 5);
    LogProcessor engine(cmd(true));
    QList<QDateTime> starts;
    // This text appears when a pass begins, so the list holds the simulated start time of each
    // pass.
    QObject::connect(&engine, &LogProcessor::allDoneTextChanged, [&](const QString& t) {
        if (t == "Loading Logs...")
            starts << platform::Clock::now();
    });
    engine.start();
    ASSERT_TRUE(drive([&] { return engine.isWaiting(); }, 5000));
    // The first pass begins at 9:59:50 and has about five simulated seconds, so it must finish
    // before ten and be recorded under hour 9.
    EXPECT_EQ(engine.lastProcessedHour(), 9);
    EXPECT_FALSE(engine.isUnloaded());
    ASSERT_EQ(starts.size(), 1);
    const QDateTime due(platform::Clock::now().date(), QTime(10, 5), platform::Clock::timeZone());
    // From just before ten to 10:05 takes a little over 300 one-second steps, well within the ten
    // minutes allowed.
    ASSERT_TRUE(drive([&] { return starts.size() == 2; }, 10 * 60 * 1000, 1000));
    EXPECT_GE(starts[1], due);
    // The clock moves a whole second at a time, so the start may be seen slightly after 10:05:00;
    // two seconds leave room for that.
    EXPECT_LT(starts[1], due.addSecs(2));
}

TEST_F(EngineTest, RespondAndShutdownDuringAPass)
{
    const QString root = testsupport::makeTempFolder("messages");
    const QString log = makeLog(root, "Busy", {{"pcm", "ima", "mp3"}});
    registerLogger(1, log);
    setLogCount(1);
    const QString folder = hourFolder(log, today() - 1, 10);
    // Only the first point has passed, so the hour is due for standardising but not yet for
    // archiving or deletion.
    writeInf(log, today() - 1, 10, {"past", "future", "future"});
    writeAudio(folder + "/100000A.wav", "pcm", 300);
    const QByteArray before = readAll(folder + "/100000A.wav");

    CaptureEndpoint capture;
    LogProcessor engine(cmd(true));
    // Long audio handled in very short slices keeps the conversion under way while the messages
    // below arrive in the middle of it.
    engine.reencoder().setSliceMs(1);
    engine.start();
    ASSERT_TRUE(drive([&] { return engine.state().bConverting; }, 10000));

    ASSERT_TRUE(platform::sendCopyDataText("Log Processor", "RESPOND"));
    // The wait is in real time and does not step the simulated clock, so the time in the answer
    // can be compared with the clock afterwards.
    ASSERT_TRUE(pollUntil([&] { return !capture.texts.filter("RESPONSE").isEmpty(); }, 5000));
    const QString response = capture.texts.filter("RESPONSE").first();
    // The first eight characters are the word "RESPONSE"; the time follows directly after it.
    const QDateTime said = QDateTime::fromString(response.mid(8), "yyyy-MM-dd hh:mm:ss");
    ASSERT_TRUE(said.isValid()) << response.toStdString();
    // The text carries whole seconds only, so up to a second of difference is accepted.
    EXPECT_LE(qAbs(said.secsTo(platform::Clock::now())), 1);

    ASSERT_TRUE(platform::sendCopyDataText("Log Processor", "SHUTDOWN"));
    ASSERT_TRUE(pollUntil([&] { return engine.stopRequested(); }, 5000));
    ASSERT_TRUE(drive([&] { return engine.isUnloaded(); }, 2000));
    ASSERT_TRUE(pollUntil([&] { return capture.texts.contains("IDLE"); }, 5000));
    EXPECT_GT(capture.texts.indexOf("IDLE"), capture.texts.indexOf("ACTIVE1"));
    // Stopped mid-file: the source is as it was.
    EXPECT_EQ(readAll(folder + "/100000A.wav"), before);
    // The stopped conversion must not leave its point at -1 as though the step had been completed.
    EXPECT_NE(readPoint(folder + "/100000.INF", "StandardAudioAt"), "-1");
}

TEST_F(EngineTest, DebugCleanUpOldestFirstSparingTodayAndOpenFiles)
{
    const QString debug = testsupport::makeTempFolder("debuglogs");
    const QDate today = platform::Clock::now().date();
    // Each name tests one rule: plain old logs, one in capitals that must still match, today's
    // log, another program's log, and one whose date has only seven digits.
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
    // The free space follows the real number of files: 900000 bytes at first, 2400000 after one
    // deletion and 3900000 after two. The cleaner therefore sees its own progress without a full
    // disk being needed.
    cleaner.setFreeSpaceSource([&](const QString&) { return qint64(900000) + qint64(start - remaining()) * 1500000; });
    const QStringList gone = cleaner.run(today);
    // The list is compared in order: 1 January goes before 10 January, and the open log of 5
    // January between them is passed over.
    EXPECT_EQ(gone, (QStringList{"harvestor.20240101.log", "HARVESTOR.20240110.log"}));
    EXPECT_TRUE(QFileInfo::exists(debug + "/harvestor.20240105.log"));
    EXPECT_TRUE(QFileInfo::exists(debug + "/harvestor." + today.toString("yyyyMMdd") + ".log"));
    EXPECT_TRUE(QFileInfo::exists(debug + "/agetrim.20240101.log"));
    EXPECT_TRUE(QFileInfo::exists(debug + "/harvestor.2024010.log"));

    // Plenty of space: nothing happens.
    DebugLogCleaner idle(debug);
    // Exactly the starting limit is the edge case: the clean-up begins only below it, so this
    // amount must delete nothing.
    idle.setFreeSpaceSource([](const QString&) { return qint64(DebugLogCleaner::kStartBelowBytes); });
    EXPECT_TRUE(idle.run(today).isEmpty());
}

TEST_F(EngineTest, DebugCleanUpTickUsesTheConfiguredFolder)
{
    const QString debug = testsupport::makeTempFolder("debugfolder");
    // The debug folder is a process-wide setting, so the old one is kept and put back at the end
    // for the tests that follow.
    const QString oldPath = GeneralUtilities::DebugPath();
    GeneralUtilities::SetDebugPath(debug);
    QFile f(debug + "/harvestor.20200101.log");
    f.open(QIODevice::WriteOnly);
    f.close();
    setLogCount(0);
    LogProcessor engine(cmd(true));
    engine.setDebugFreeSpaceSource([&](const QString& folder) {
        // Canonical paths are compared because the same folder may be spelt in different ways, for
        // example through a link.
        EXPECT_EQ(QDir(folder).canonicalPath(), QDir(debug).canonicalPath());
        // Space is short while the old log exists and ample once it has gone, so one deletion is
        // enough to satisfy the clean-up.
        return QFileInfo::exists(debug + "/harvestor.20200101.log") ? qint64(1000) : qint64(10000000);
    });
    engine.start();
    // Nothing here calls the clean-up directly; just over a simulated minute must be enough for
    // the engine's own timer to run it.
    drive([] { return false; }, 61000, 1000);
    EXPECT_FALSE(QFileInfo::exists(debug + "/harvestor.20200101.log"));
    GeneralUtilities::SetDebugPath(oldPath);
}

TEST_F(EngineTest, BadInputCostsNoAudio)
{
    const QString root = testsupport::makeTempFolder("badinput");
    const QString log = makeLog(root, "Bad", {{"pcm", "ima", "mp3"}});
    registerLogger(1, log);
    setLogCount(1);
    const qint32 day = today() - 3;
    // A missing delete point, a truncated file, a binary file: reported, never acted on.
    const QString missing = hourFolder(log, day, 1);
    writeInf(log, day, 1, {"-1", "-1", QString()});
    writeAudio(missing + "/010000A.wav", "pcm", 0.5);
    const QString truncated = hourFolder(log, day, 2);
    writeAudio(truncated + "/020000A.wav", "pcm", 0.5);
    {
        QFile f(truncated + "/020000.INF");
        f.open(QIODevice::WriteOnly);
        // The text breaks off inside the name of the delete point, so the two points before it are
        // complete but no delete point can be read.
        f.write("[ActionDates]\nStandardAudioAt=-1\nArchiveAudioAt=-1\nDeleteAud");
    }
    const QString binary = hourFolder(log, day, 3);
    writeAudio(binary + "/030000A.wav", "pcm", 0.5);
    {
        QFile f(binary + "/030000.INF");
        f.open(QIODevice::WriteOnly);
        // The length is given because the data starts with a zero byte, at which a plain C string
        // would end.
        f.write(QByteArray("\x00\x01\xfe\xff[ActionDates]\x00DeleteAudioAt=-1\x00", 33));
    }
    // A good hour that leaves.
    const QString good = hourFolder(log, day, 4);
    // This hour has all three points and shows that the bad hours beside it do not stop the pass
    // from dealing with a sound one.
    writeInf(log, day, 4, {"-1", "-1", "-1"});
    writeAudio(good + "/040000A.wav", "pcm", 0.5);
    // A day folder that is a link to somewhere else is never walked or tidied.
    const QString elsewhere = testsupport::makeTempFolder("elsewhere");
    // The linked hour carries the same points as the good hour, so it would be removed too if the
    // walk followed the link.
    writeInf(elsewhere, day - 1, 5, {"-1", "-1", "-1"});
    CLog naming;
    ASSERT_TRUE(QFile::link(elsewhere + "/" + naming.GetDateFolder(day - 1), log + "/" + naming.GetDateFolder(day - 1)));

    CaptureEndpoint capture;
    // Without keep-alive the engine unloads after its pass, which gives the test a definite end to
    // wait for.
    LogProcessor engine(cmd(false));
    engine.start();
    ASSERT_TRUE(drive([&] { return engine.isUnloaded(); }, 30000));
    ASSERT_TRUE(pollUntil([&] { return capture.texts.contains("IDLE"); }, 5000));
    // One report is expected for each of the three bad hours; the good hour and the linked folder
    // must add none.
    EXPECT_EQ(capture.texts.filter("PrepareListError:").size(), 3) << capture.texts.join("|").toStdString();
    EXPECT_TRUE(QFileInfo::exists(missing + "/010000A.wav"));
    EXPECT_TRUE(QFileInfo::exists(truncated + "/020000A.wav"));
    EXPECT_TRUE(QFileInfo::exists(binary + "/030000A.wav"));
    EXPECT_FALSE(QFileInfo::exists(good));
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/" + naming.GetDateFolder(day - 1) + "/0500/050000.INF"));
    // The link itself must survive as well, not just the files it leads to.
    EXPECT_TRUE(QFileInfo(log + "/" + naming.GetDateFolder(day - 1)).isSymLink());
}

TEST_F(EngineTest, StepsAndIntervalsBelowOneTakeWorkingValues)
{
    const QString root = testsupport::makeTempFolder("steps");
    const QString log = makeLog(root, "Steps", {{"pcm", "ima", "mp3"}});
    registerLogger(1, log);
    setLogCount(1);
    // Several hours give the preparing step more than one item to get through under the bad
    // settings.
    for (int h = 0; h < 5; ++h)
        writeInf(log, today() - 2, h, {"-1", "-1", "-1"});
    auto& store = platform::RegistryStore::instance();
    const QString key = "SOFTWARE\\Brindle\\Arvo v4\\Log Processor";
    // Zero and a negative number are both tried, since a check for only one of them would let the
    // other through.
    for (int bad : {0, -5}) {
        store.setValue(key, "PrepareHoursPerPing", bad);
        store.setValue(key, "PrepareTimerInterval", bad);
        store.setValue(key, "ProcessTimerInterval", bad);
        LogProcessor engine(cmd(true));
        engine.start();
        // Reaching the wait shows that the whole pass came to an end; a step or interval that made
        // no progress would use up the minute instead.
        EXPECT_TRUE(drive([&] { return engine.isWaiting(); }, 60000)) << bad;
        // The pass can remove these hours, so they are written again to give the next value the
        // same work.
        for (int h = 0; h < 5; ++h)
            writeInf(log, today() - 2, h, {"-1", "-1", "-1"});
    }
    // SetUp clears only the log list key, so these bad settings would otherwise reach the tests
    // that follow.
    store.deleteKey(key);
}

TEST_F(EngineTest, SettingsStoreWritableByOthersIsMadePrivate)
{
    setLogCount(0);
    const QString file = platform::RegistryStore::instance().fileName();
    // The write bits are added to the existing permissions, so the owner's own access stays as it
    // was.
    ASSERT_TRUE(QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::WriteGroup | QFileDevice::WriteOther));
    LogProcessor engine(cmd(true));
    engine.start();
    ASSERT_TRUE(drive([&] { return engine.isWaiting(); }, 3000));
    // Masking with both bits fails the test if either the group or others can still write.
    EXPECT_FALSE(QFile::permissions(file) & (QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

// A due hour's recording archived from WAV to MP3 by the conversion tool takes the tool's own
// road (the MP3 encoder alone, no codec libraries loaded), with the profile file the processor
// names on every line: its file starts with the encoder's Info frame, where the full conversion's
// muxer puts a tag of its own.
TEST_F(EngineTest, WavToMp3TakesTheConversionToolsOwnRoad)
{
    ASSERT_TRUE(kSpawnerEarly);
    AVAudio::SetWriteIndirect(true);
    // A failed ASSERT returns from the test at once, so a destructor switches indirect writing off
    // again on every way out.
    struct Direct {
        ~Direct() { AVAudio::SetWriteIndirect(false); }
    } direct;
    const QString profiles = FileSystem::SpecialFolder(FileSystem::CommonProgramFiles) + "/Brindle Shared/Arvo v4/bdav4.prx";
    ASSERT_TRUE(QFileInfo(profiles).isFile()) << "the processor adds /PRXFILE= only for a file that is there";
    const QString root = testsupport::makeTempFolder("archive mp3");
    const QString log = makeLog(root, "Archive", {{"pcm", "pcm", "mp3"}});
    registerLogger(1, log);
    setLogCount(1);
    const QString folder = hourFolder(log, today() - 1, 10);
    // The first two points have passed and deletion is still to come, so the archived file must be
    // there to inspect after the pass.
    writeInf(log, today() - 1, 10, {"past", "past", "future"});
    writeAudio(folder + "/100000A.wav", "pcm", 3);

    CaptureEndpoint capture;
    LogProcessor engine(cmd(false));
    engine.start();
    // The conversion tool runs in real time, and a loaded machine may take seconds over it, while
    // stepping the simulated clock could use up any budget in under one: here the clock moves on
    // only as the loop turns, bounded by a real deadline.
    ASSERT_TRUE(testsupport::pollUntil(
        [&] {
            if (engine.isUnloaded())
                return true;
            // Each turn of the loop moves simulated time on by 100 ms, which keeps the engine's
            // timers going while the real conversion takes the time it needs.
            platform::Clock::advance(100);
            return false;
        },
        120000));
    const QString archived = folder + "/100000A.mp3";
    ASSERT_TRUE(QFileInfo(archived).isFile()) << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString();
    // The recording must be replaced by the archive, not kept beside it.
    EXPECT_FALSE(QFileInfo::exists(folder + "/100000A.wav"));
    // The encoder's frame stands at the very start of the file, so the first 512 bytes are enough
    // to look through.
    const QByteArray head = readAll(archived).left(512);
    EXPECT_FALSE(head.startsWith("ID3"));
    EXPECT_TRUE(head.contains("Info") && head.contains("LAME"));
    const AudioFacts facts = inspect(archived);
    ASSERT_TRUE(facts.ok);
    EXPECT_EQ(facts.codec, "mp3");
    // MP3 stores audio in whole frames, so the length may differ a little from the three seconds
    // written.
    EXPECT_NEAR(facts.seconds, 3.0, 0.05);
}
