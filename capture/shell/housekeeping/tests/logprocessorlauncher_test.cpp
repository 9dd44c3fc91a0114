// The hourly log processor start on the simulated clock, with a stand-in log processor that
// records its arguments and can be held running.
#include "testsupport/polling.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/shell/housekeeping/logprocessorlauncher.h"
#include "capture/shell/housekeeping/tests/testhost.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/winmsg/singlecopylock.h"
#include "shared/general/logprocessorlock.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

using housekeepingtest::advance;
using housekeepingtest::startClock;
using housekeepingtest::TestHost;

// The fixture's clock starts on this one day and advanceTo() only names times on it, so the
// crossing into the next day is tested in the table alone.
const QDate kDay(2026, 3, 10);

// Builds the day serial and seconds since midnight that the launcher works in: 10:59:59.6 becomes
// 39599.6 seconds.
SDate at(const QDate& date, int h, int m, double s)
{
    return DateTimeUtilities::MakeSDate(DateTimeUtilities::DaySerial(date), h * 3600 + m * 60 + s);
}

TEST(LogProcessorSchedule, NextRunTable)
{
    struct Case {
        SDate now;
        int start;
        SDate expected;
    };
    const QDate next = kDay.addDays(1);
    // The result lies in the hour after the rounded time, even when the start minute is still
    // ahead in the current one: 10:00:00 with 59 gives 11:59, not 10:59. The pair 59.6 and 59.4
    // pins the rounding to whole seconds, since the first moves on an hour and the second does
    // not.
    const QList<Case> cases{
        {at(kDay, 10, 20, 0), 3, at(kDay, 11, 3, 0)},
        {at(kDay, 10, 59, 59.6), 3, at(kDay, 12, 3, 0)},      // rounds to 11:00:00 before the hour is taken
        {at(kDay, 10, 59, 59.4), 3, at(kDay, 11, 3, 0)},
        {at(kDay, 10, 0, 0), 0, at(kDay, 11, 0, 0)},
        {at(kDay, 10, 0, 0), 59, at(kDay, 11, 59, 0)},
        {at(kDay, 23, 20, 0), 5, at(next, 0, 5, 0)},          // after 23:00 the hour after is tomorrow's 00
        {at(kDay, 22, 59, 59.6), 3, at(next, 0, 3, 0)},       // rounding reaches midnight
        {at(kDay, 23, 59, 59.9), 3, at(next, 1, 3, 0)},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, as all rows share the same two checks.
        SCOPED_TRACE(DateTimeUtilities::FormatSDate(c.now).toStdString() + " +" + std::to_string(c.start));
        const SDate got = LogProcessorLauncher::NextRunAfter(c.now, c.start);
        EXPECT_EQ(got.Day, c.expected.Day);
        // Seconds are compared as floats, which near 40000 allows about 0.016 s of difference, far
        // less than the whole seconds being tested.
        EXPECT_FLOAT_EQ(got.Seconds, c.expected.Seconds);
    }
}

TEST(LogProcessorSchedule, ArgumentsByDebugLevel)
{
    const QString key = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture");
    // The debug switch comes first and is left out at level 0, while /SILENT and the registry key
    // follow at all three levels. The lists are compared whole, so order counts.
    EXPECT_EQ(LogProcessorLauncher::Arguments(10), (QStringList{"/DEBUGFULL", "/SILENT", key}));
    EXPECT_EQ(LogProcessorLauncher::Arguments(5), (QStringList{"/DEBUG", "/SILENT", key}));
    EXPECT_EQ(LogProcessorLauncher::Arguments(0), (QStringList{"/SILENT", key}));
}

// A stand-in log processor in its own folder, recording into a file of the case.
class LogProcessorLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = QFileInfo(testsupport::makeTempFolder(QStringLiteral("logproc"))).canonicalFilePath();
        m_common = m_folder + QStringLiteral("/common");
        QDir().mkpath(m_common + QStringLiteral("/Brindle Shared/Arvo v4"));
        m_program = m_common + QStringLiteral("/Brindle Shared/Arvo v4/agetrim");
        ASSERT_TRUE(QFile::copy(QStringLiteral(STUB_LOGPROC_PATH), m_program));
        m_record = m_folder + QStringLiteral("/runs.txt");
        m_hold = m_folder + QStringLiteral("/hold");
        qputenv("ARVO_COMMON_FILES", m_common.toLocal8Bit());
        qputenv("ARVO_STUB_LOGPROC_RECORD", m_record.toLocal8Bit());
        qputenv("ARVO_STUB_LOGPROC_HOLD", m_hold.toLocal8Bit());
        // The debug level outlives a test, so TearDown puts this value back.
        m_savedLevel = GeneralUtilities::DebugLevel();
        HardwareAPI::ResetTable();
        startClock(kDay, QTime(10, 20, 0));
        // Logs 1 and 4 are enabled, 2 is disabled and 3 is a number whose recorder is null, so a
        // history entry must pass over both kinds of log that should not get it.
        m_host.addLog(true, m_folder + QStringLiteral("/Logger1"));
        m_host.addLog(false, m_folder + QStringLiteral("/Logger2"));
        m_host.addGap();
        m_host.addLog(true, m_folder + QStringLiteral("/Logger4"));
        m_host.settings.LogProcStart = 3;
    }
    void TearDown() override
    {
        // The hold file has to go before the wait, or a held copy would keep the lock until its
        // own time limit. Waiting for the lock keeps a copy from this test from being taken for a
        // running one in the next.
        release();
        waitUntilEnded();
        GeneralUtilities::SetDebugLevel(m_savedLevel);
        HardwareAPI::ResetTable();
        qunsetenv("ARVO_COMMON_FILES");
        platform::Clock::setSystem();
    }

    // Each run's arguments.
    QList<QStringList> runs() const
    {
        QFile file(m_record);
        QList<QStringList> result;
        // No file yet means that no copy has recorded anything, which counts as no runs.
        if (!file.open(QIODevice::ReadOnly))
            return result;
        QStringList current;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            // A run counts only once its closing "--" is there, so a record still being written is
            // not seen half done. The lines /SILENT, key, -- give one run of two arguments.
            if (line == QLatin1String("--")) {
                result << current;
                current.clear();
            } else if (!line.isEmpty()) {
                current << line;
            }
        }
        return result;
    }
    QList<QStringList> waitForRuns(int count) const
    {
        // The result of the wait is dropped: on a timeout the runs so far are returned, and the
        // caller's size check fails with the real count.
        testsupport::pollUntil([&] { return runs().size() >= count; }, 20000);
        return runs();
    }
    // A copy at work holds the log processor's lock, as the real one does.
    static bool running()
    {
        return platform::SingleCopyLock(LogProcessorLock::FileName()).isHeldElsewhere()
               == platform::SingleCopyLock::Result::HeldElsewhere;
    }
    // Only the file's existence matters, and the temporary closes it at once. Call this before the
    // start, because a copy that finds no hold file ends straight away.
    void hold() { QFile(m_hold).open(QIODevice::WriteOnly); }
    void release() { QFile::remove(m_hold); }
    bool waitUntilEnded() const
    {
        return testsupport::pollUntil([&] { return !running(); }, 20000);
    }
    // Advances to the given time of the test day in 1 s steps.
    void advanceTo(int h, int m, int s)
    {
        const QDateTime target(kDay, QTime(h, m, s), QTimeZone::utc());
        // A target already past gives a negative span, for which advance() does nothing, so the
        // clock cannot be moved back this way.
        advance(platform::Clock::now().msecsTo(target));
    }

    TestHost m_host;
    QString m_folder;
    QString m_common;
    QString m_program;
    QString m_record;
    QString m_hold;
    int m_savedLevel = 0;
};

TEST_F(LogProcessorLauncherTest, FirstTickStartsAndTheNextRunIsDueAfterTheNextHourPlusStart)
{
    GeneralUtilities::SetDebugLevel(10);
    LogProcessorLauncher launcher(m_host);
    EXPECT_EQ(launcher.programPath(), m_program);
    launcher.Arm();
    // One millisecond short of the first 5 s tick, which shows that Arm() itself starts nothing.
    advance(4999);
    EXPECT_TRUE(runs().isEmpty());
    advance(1);
    ASSERT_EQ(waitForRuns(1).size(), 1);
    EXPECT_EQ(runs().first(), (QStringList{"/DEBUGFULL", "/SILENT", "SOFTWARE\\Brindle\\Arvo v4\\Capture"}));
    // Every enabled log, and only those, has the line.
    EXPECT_EQ(m_host.histories.value(1), QStringList{"Shelled Log Processor"});
    EXPECT_TRUE(m_host.histories.value(2).isEmpty());
    EXPECT_EQ(m_host.histories.value(4), QStringList{"Shelled Log Processor"});
    EXPECT_EQ(launcher.nextRun().Day, at(kDay, 11, 3, 0).Day);
    EXPECT_FLOAT_EQ(launcher.nextRun().Seconds, at(kDay, 11, 3, 0).Seconds);
    // A first copy still holding the lock would keep the 11:03 run from starting.
    ASSERT_TRUE(waitUntilEnded());

    // Due after 11:03:00: the tick at 11:03:00 itself does not start it, the one at 11:03:05 does.
    advanceTo(11, 3, 0);
    EXPECT_EQ(runs().size(), 1);
    advanceTo(11, 3, 5);
    ASSERT_EQ(waitForRuns(2).size(), 2);
    EXPECT_FLOAT_EQ(launcher.nextRun().Seconds, at(kDay, 12, 3, 0).Seconds);
    EXPECT_TRUE(m_host.errors.isEmpty());
}

TEST_F(LogProcessorLauncherTest, NoSecondCopyAndAStartWithinFiveSecondsOfItsEnd)
{
    GeneralUtilities::SetDebugLevel(0);
    // Changes the wording of the history entry from "Shelled" to "Spawned".
    m_host.shellLogProc = false;
    LogProcessorLauncher launcher(m_host);
    launcher.Arm();
    hold();
    advance(5000);
    ASSERT_EQ(waitForRuns(1).size(), 1);
    EXPECT_EQ(runs().first(), (QStringList{"/SILENT", "SOFTWARE\\Brindle\\Arvo v4\\Capture"}));
    EXPECT_EQ(m_host.histories.value(1), QStringList{"Spawned Log Processor"});

    // The 11:03 run is due while the first one still works: left alone, however often checked.
    advanceTo(11, 3, 30);
    EXPECT_TRUE(running());
    EXPECT_EQ(runs().size(), 1);
    EXPECT_TRUE(launcher.logProcWasRunning());
    // An explicit request does not get round the running copy either.
    launcher.RunNow();
    EXPECT_EQ(runs().size(), 1);

    release();
    ASSERT_TRUE(waitUntilEnded());
    // Spans one tick, to 11:03:35. The overdue run has stayed due, so it starts here and not at
    // 12:03, and the next time is then worked out from this start.
    advance(5000);
    ASSERT_EQ(waitForRuns(2).size(), 2);
    EXPECT_FALSE(launcher.logProcWasRunning());
    EXPECT_FLOAT_EQ(launcher.nextRun().Seconds, at(kDay, 12, 3, 0).Seconds);
}

TEST_F(LogProcessorLauncherTest, AlreadyRunningAtStartUpSetsTheNextRunOnly)
{
    hold();
    QProcess other;
    // Started past the launcher, so only the lock can tell the launcher about this copy. Its own
    // run is the single one recorded below.
    other.start(m_program, {QStringLiteral("/other")});
    ASSERT_TRUE(other.waitForStarted());
    ASSERT_EQ(waitForRuns(1).size(), 1);
    LogProcessorLauncher launcher(m_host);
    launcher.Arm();
    advance(5000);
    EXPECT_EQ(runs().size(), 1);
    EXPECT_TRUE(launcher.logProcWasRunning());
    // Unlike a due run that finds a copy at work, the first check settles for the next hour's time
    // and leaves the histories alone.
    EXPECT_FLOAT_EQ(launcher.nextRun().Seconds, at(kDay, 11, 3, 0).Seconds);
    EXPECT_TRUE(m_host.histories.isEmpty());
    release();
    other.waitForFinished();
}

TEST_F(LogProcessorLauncherTest, RunNowAndDisabledTimers)
{
    LogProcessorLauncher launcher(m_host);
    launcher.Arm();
    advance(5000);
    ASSERT_EQ(waitForRuns(1).size(), 1);
    ASSERT_TRUE(waitUntilEnded());
    advanceTo(10, 30, 0);
    EXPECT_EQ(runs().size(), 1);
    // Starts a copy at 10:30 although the next run is not due until 11:03. The wait above matters,
    // as a copy still running would block it.
    launcher.RunNow();
    ASSERT_EQ(waitForRuns(2).size(), 2);
    EXPECT_TRUE(launcher.isArmed());
    ASSERT_TRUE(waitUntilEnded());

    m_host.disableTimers = true;
    launcher.RunNow();
    // Passes both 11:03 and 12:03, so neither the request nor a due tick starts anything while
    // timers are disabled.
    advanceTo(12, 30, 0);
    EXPECT_EQ(runs().size(), 2);
}

TEST_F(LogProcessorLauncherTest, FailedStartWithNothingToSwitchIsReportedOnceAnHour)
{
    QFile::remove(m_program);
    LogProcessorLauncher launcher(m_host);
    launcher.Arm();
    advanceTo(12, 20, 0);   // two hours of checks every 5 s
    // The first failure comes at 10:20:05 and the second report an hour later. A third could not
    // come before 12:20:05, just past the end of this span, though some 1440 ticks have failed.
    ASSERT_EQ(m_host.errors.size(), 2) << m_host.errors.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(m_host.errors.first().startsWith(QStringLiteral("The Log Processor could not be started (File not found: ")));
    EXPECT_TRUE(m_host.histories.isEmpty());
    EXPECT_EQ(launcher.nextRun().Day, 0);   // tried again at every tick
}

TEST_F(LogProcessorLauncherTest, FailedStartSwitchesUnitOnesAlertLine)
{
    QFile::remove(m_program);
    // A single 8255 card: 24 output lines, so the alert is line 24.
    HardwareAPI::Unit(1).CardType = 1;
    HardwareAPI::SetOutputLine(24, 1);
    // Proves the line is on beforehand, so that finding it off later shows the failed start
    // switched it.
    ASSERT_TRUE(HardwareAPI::ReadHardwareLine(24).State);
    LogProcessorLauncher launcher(m_host);
    launcher.Arm();
    advance(5000);
    EXPECT_FALSE(HardwareAPI::ReadHardwareLine(24).State);
    EXPECT_TRUE(m_host.errors.isEmpty());

    // With the unit disabled nothing is switched, and the failure goes to the error list instead.
    HardwareAPI::Unit(1).CardType = 0;
    // Puts the line back on directly in the table, so that a switch by the next failure would
    // show.
    HardwareAPI::Unit(1).Lines[24].State = true;
    advance(5000);
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(24).State);
    // The failure 5 s earlier switched the line and reported nothing, so it did not use up the
    // hourly report.
    EXPECT_EQ(m_host.errors.size(), 1);
}

TEST_F(LogProcessorLauncherTest, ARunThatEndsWithItsProgramGoneIsNotedInTheHistories)
{
    hold();
    LogProcessorLauncher launcher(m_host);
    launcher.Arm();
    advance(5000);
    ASSERT_EQ(waitForRuns(1).size(), 1);
    // Ten seconds past the due time with the copy held, so the launcher has noted a running copy.
    // That note decides where the failure below is reported.
    advanceTo(11, 3, 10);
    ASSERT_TRUE(launcher.logProcWasRunning());
    QFile::remove(m_program);   // a running program whose file is replaced still counts as running
    advance(5000);
    EXPECT_TRUE(running());
    EXPECT_TRUE(launcher.logProcWasRunning());
    EXPECT_EQ(runs().size(), 1);
    release();
    ASSERT_TRUE(waitUntilEnded());
    // The lock is free now, so the overdue start is tried and fails for want of the file. As a
    // copy was running before, the failure goes to the enabled logs' histories and the note is
    // cleared.
    advance(5000);
    EXPECT_EQ(m_host.histories.value(1), (QStringList{"Shelled Log Processor", "Could not run agetrim"}));
    EXPECT_EQ(m_host.histories.value(4), (QStringList{"Shelled Log Processor", "Could not run agetrim"}));
    EXPECT_FALSE(launcher.logProcWasRunning());
    EXPECT_TRUE(m_host.errors.isEmpty());
    advance(5000);   // the next failure has no running copy before it: the error list
    EXPECT_EQ(m_host.errors.size(), 1);
}

}  // namespace

