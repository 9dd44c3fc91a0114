// The capture program's switches and the start-up refusals.
#include "capture/shell/core/capturecommandline.h"
#include "capture/shell/core/capturestartup.h"
#include "capture/shell/core/singleinstance.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/general/settingskeys.h"
#include "capture/shell/core/logwindowlist.h"
#include "capture/shell/core/programsettings.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/systeminformation.h"
#include "testsupport/testsandbox.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Tests how the capture program reads its switches and how its start-up acts on them. The first
// tests parse switch lines directly. The StartupTest fixture then drives CaptureStartup through
// Preflight, DelayAndWizard and Finish, with callbacks in place of message boxes, waits and
// restores. The SingleInstance tests let two objects compete for one settings store, and the last
// two tests check what start-up keeps in the registry. Device declarations, debug level,
// environment and registry outlive a single test, so tests reset what they depend on.
struct SwitchCase {
    const char* line;
    int debugLevel;
    int delay;
    bool usage;
};

// A delay of -1 means that none was accepted. The table puts the accepted range at 1 to 600: 0 and
// 601 lie just outside it and are dropped, not clamped. Parsing stops at the first character that
// is no part of a number, so "/delaystart=12x /DEBUG" gives delay 12 and level 5.
TEST(CaptureCommandLine, DebugLevelsAndDelays)
{
    // "/DEBUGFULL" wins over "/DEBUG" even when it comes first, so the order of the switches must
    // not decide the level. In the two usage rows the other switches count for nothing: "/? /DEBUG
    // /DELAYSTART=5" leaves level 0 and delay -1.
    const SwitchCase cases[] = {
        {"/debug", 5, -1, false},
        {"/DEBUG", 5, -1, false},
        {"/DEBUGFULL /DEBUG", 10, -1, false},
        {"/debugfull", 10, -1, false},
        {"", 0, -1, false},
        {"/DELAYSTART=0", 0, -1, false},
        {"/DELAYSTART=601", 0, -1, false},
        {"/DELAYSTART=abc", 0, -1, false},
        {"/DELAYSTART=99999", 0, -1, false},
        {"/DELAYSTART=-5", 0, -1, false},
        {"/DELAYSTART=600", 0, 600, false},
        {"/DELAYSTART=1", 0, 1, false},
        {"/DELAYSTART 30", 0, 30, false},
        {"/delaystart=12x /DEBUG", 5, 12, false},
        {"/DELAYSTART=2.5", 0, 2, false},     // halves to the even neighbour
        {"/DELAYSTART=3.5", 0, 4, false},
        {"/DELAYSTART=", 0, -1, false},
        {"/DELAYSTART", 0, -1, false},
        {"/? /DEBUG /DELAYSTART=5", 0, -1, true},
        {"/RESTOREBACKUP /?", 0, -1, true},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.line);
        const CaptureCommandLine cmd = CaptureCommandLine::parse(QString::fromLatin1(c.line));
        EXPECT_EQ(cmd.debugLevel, c.debugLevel);
        EXPECT_EQ(cmd.delayStart, c.delay);
        EXPECT_EQ(cmd.showUsage, c.usage);
        // Matters for the row "/RESTOREBACKUP /?": asking for the usage cancels the restore
        // although its switch stands first.
        if (c.usage) {
            EXPECT_FALSE(cmd.restoreBackup);
        }
    }
}

TEST(CaptureCommandLine, FlagsAreFoundAsSubstrings)
{
    // Uses the overload that takes an argument list. "x/DISABLELENGTHCHECKy" has text on both
    // sides of the switch, so a parser that compared whole arguments would fail here.
    CaptureCommandLine cmd = CaptureCommandLine::parse(QStringList{"/unfloatsplash", "/BDSHELLLOGPROC", "/disabletimers",
                                                                   "/DISABLEEXCEPTIONHANDLER", "x/DISABLELENGTHCHECKy",
                                                                   "/ForceWizard", "/crash"});
    EXPECT_TRUE(cmd.unfloatSplash);
    // This flag works the other way round: the switch clears it, and line input without the switch
    // leaves it true.
    EXPECT_FALSE(cmd.shellLogProc);
    EXPECT_TRUE(cmd.disableTimers);
    EXPECT_TRUE(cmd.disableExceptionHandler);
    EXPECT_TRUE(cmd.disableLengthCheck);
    EXPECT_TRUE(cmd.forceWizard);
    EXPECT_TRUE(cmd.crashMenu);
    // The same object is assigned a fresh parse, so no flag set above may carry over into the
    // defaults checked next.
    cmd = CaptureCommandLine::parse(QString());
    EXPECT_TRUE(cmd.shellLogProc);
    EXPECT_FALSE(cmd.disableExceptionHandler);
    EXPECT_FALSE(cmd.crashMenu);
}

// Pins the start, the end and two passages of the text, tabs and line ends included. Wording
// between them can change without failing the test.
TEST(CaptureCommandLine, UsageText)
{
    const QString text = CaptureCommandLine::usageText();
    EXPECT_TRUE(text.startsWith("Usage: harvestor.exe [/RESTOREBACKUP] [/DELAYSTART=x] [/FORCEWIZARD] [/DEBUG | /DEBUGFULL]\r\n\r\n"));
    EXPECT_TRUE(text.contains("/DEBUG\t\t\tWrites a .LOG file"));
    EXPECT_TRUE(text.contains("This option will increase CPU and disk usage"));
    EXPECT_TRUE(text.endsWith("already heavily loaded system may cause skips in the logged audio!"));
}

// One recorded message box call, so a test can compare what the user would have been told.
struct Box {
    QString prompt;
    int style;
    QString title;
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Preflight refuses to go on without an input device, so one is declared here. Otherwise
        // the other start-up tests would depend on the sound hardware of the machine.
        platform::WaveDevices::setDeclarations(QStringLiteral("in:tone:440"));
        // The level is shared by the whole process. Starting from 0 gives meaning to the check
        // that a refused start leaves it alone.
        GeneralUtilities::SetDebugLevel(0);
        // Records the call and answers at once, so no test waits for somebody to close a box. The
        // lambda writes to the fixture's own list, which lives as long as the test.
        startup.messageBox = [this](const QString& p, int s, const QString& t) {
            boxes.push_back({p, s, t});
            return 1;
        };
    }
    // Only the devices are put back here. A test that raises the debug level sets it to 0 again
    // itself.
    void TearDown() override { platform::WaveDevices::useDefaultDeclarations(); }
    CaptureStartup startup;
    std::vector<Box> boxes;
};

TEST_F(StartupTest, UsageOnlyShowsTheUsage)
{
    EXPECT_FALSE(startup.Preflight({"/?", "/DEBUG"}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].prompt, CaptureCommandLine::usageText());
    EXPECT_EQ(boxes[0].style, 64);
    EXPECT_EQ(boxes[0].title, "Brindle Arvo Capture");
    // "/DEBUG" was given too, but the preflight stopped at the usage before applying it.
    EXPECT_EQ(GeneralUtilities::DebugLevel(), 0);
}

TEST_F(StartupTest, SecondCopyIsRefused)
{
    // Takes the store file that the registry really uses, because Preflight must run into the same
    // one to be refused.
    SingleInstance first(platform::RegistryStore::instance().fileName());
    ASSERT_EQ(first.acquire(), SingleInstance::Result::Acquired);
    EXPECT_FALSE(startup.Preflight({"/DEBUG"}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].prompt, "Arvo Capture v4 is already running");
    EXPECT_EQ(boxes[0].style, 0);
    first.release();
    // Emptied so that the next check on boxes speaks for the second preflight alone.
    boxes.clear();
    EXPECT_TRUE(startup.Preflight({"/DEBUGFULL", "/DEBUG"}));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(GeneralUtilities::DebugLevel(), 10);
    // Every preflight that passes in these tests is followed by Finish before another start-up is
    // tried.
    startup.Finish();
    GeneralUtilities::SetDebugLevel(0);
}

// A copy whose per-user lock lies elsewhere (another runtime folder) finds the first copy by the
// settings store they share; a copy with a store of its own runs beside it.
TEST(SingleInstance, TheSharedStoreFindsACopyOfAnotherEnvironment)
{
    const QString store = testsupport::makeTempFolder(QStringLiteral("store")) + QStringLiteral("/registry.ini");
    SingleInstance first(store);
    ASSERT_EQ(first.acquire(), SingleInstance::Result::Acquired) << first.problem().toStdString();
    const QByteArray runtime = QFile::encodeName(testsupport::makeTempFolder(QStringLiteral("other runtime")));
    // qgetenv returns an empty array both for an unset variable and for an empty one. This flag
    // keeps the two apart, so the end of the test can unset the variable instead of leaving it
    // empty.
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    // Has to happen before the second copy acquires. With another runtime folder the per-user lock
    // no longer meets the first one, and only the shared store can give the first copy away.
    qputenv("XDG_RUNTIME_DIR", runtime);
    SingleInstance second(store);
    EXPECT_EQ(second.acquire(), SingleInstance::Result::AlreadyRunning);
    EXPECT_EQ(second.problem(), QStringLiteral("another copy runs with the settings store %1").arg(store));
    // A refused copy must leave nothing behind: no folder for this user may appear under the other
    // runtime folder.
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(runtime) + QStringLiteral("/arvo-msg-%1").arg(::geteuid())));
    first.release();
    EXPECT_EQ(second.acquire(), SingleInstance::Result::Acquired) << second.problem().toStdString();
    second.release();
    if (hadRuntime)
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}

// The end's release runs on a worker and is waited for: once it says all was let go, another copy
// with the same store and lock folder gets both; the first copy can acquire again afterwards.
TEST(SingleInstance, TheEndsReleaseOffTheLoopFreesTheLockAndTheStore)
{
    const QString store = testsupport::makeTempFolder(QStringLiteral("store")) + QStringLiteral("/registry.ini");
    SingleInstance first(store);
    ASSERT_EQ(first.acquire(), SingleInstance::Result::Acquired) << first.problem().toStdString();
    SingleInstance second(store);
    ASSERT_EQ(second.acquire(), SingleInstance::Result::AlreadyRunning);
    EXPECT_TRUE(first.releaseOffLoop(60000));
    EXPECT_FALSE(first.isHeld());
    // Releasing when nothing is held succeeds even with no time to wait, so a caller may repeat
    // the release.
    EXPECT_TRUE(first.releaseOffLoop(0)) << "nothing left to let go";
    EXPECT_EQ(second.acquire(), SingleInstance::Result::Acquired) << second.problem().toStdString();
    // With the roles swapped, the refusal shows that the second copy really holds what the first
    // let go.
    EXPECT_EQ(first.acquire(), SingleInstance::Result::AlreadyRunning);
    EXPECT_TRUE(second.releaseOffLoop(60000));
    EXPECT_EQ(first.acquire(), SingleInstance::Result::Acquired) << first.problem().toStdString();
    first.release();
}

// "/RESTOREBACKUP" restores during the preflight, before the program reads any setting; without the
// switch, or when the preflight stops at the usage, nothing is restored.
TEST_F(StartupTest, RestoreBackupRunsOnlyWithItsSwitch)
{
    // The last row gives both switches: the usage stops the preflight, so it fails with 0 restores
    // although the restore was asked for.
    const struct { QStringList args; bool passes; int restores; } cases[] = {
        {{"/RESTOREBACKUP"}, true, 1},
        {{"/restorebackup", "/DEBUG"}, true, 1},
        {{}, true, 0},
        {{"/DEBUG"}, true, 0},
        {{"/RESTOREBACKUP", "/?"}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        CaptureStartup s;
        int restores = 0;
        // Counts the calls instead of restoring anything. The counter is new for each row, so a
        // double restore shows up as 2.
        s.restoreBackup = [&] { ++restores; };
        s.messageBox = [](const QString&, int, const QString&) { return 1; };
        EXPECT_EQ(s.Preflight(c.args), c.passes);
        EXPECT_EQ(restores, c.restores);
        if (c.passes)
            s.Finish();
    }
    // The rows with "/DEBUG" raise the shared level, and the fixture does not lower it afterwards.
    GeneralUtilities::SetDebugLevel(0);
}

TEST_F(StartupTest, DelayWaitsTheGivenSeconds)
{
    struct Case {
        QStringList args;
        int waited;
    };
    // The first row splits the switch and its number into two arguments, which must read like
    // "/DELAYSTART 30" on one line. Rows with a refused value expect -1.
    const Case cases[] = {{{"/DELAYSTART", "30"}, 30}, {{"/DELAYSTART=0"}, -1}, {{"/DELAYSTART=601"}, -1},
                          {{"/DELAYSTART=abc"}, -1}, {{"/DELAYSTART=99999"}, -1}, {{"/DELAYSTART=600"}, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        CaptureStartup s;
        // Stays -1 if the wait is not called at all, which a start value of 0 could not tell from
        // a wait of 0 seconds.
        int waited = -1;
        // Notes the seconds and returns, otherwise the row with 600 would hold the test for ten
        // minutes.
        s.wait = [&](int secs) { waited = secs; };
        s.messageBox = [](const QString&, int, const QString&) { return 1; };
        ASSERT_TRUE(s.Preflight(c.args));
        ASSERT_TRUE(s.DelayAndWizard());
        EXPECT_EQ(waited, c.waited);
        s.Finish();
    }
}

TEST_F(StartupTest, CrashHandlerIsOnUnlessSwitchedOff)
{
    {
        // The inner scope destroys this start-up before the next one is made, so the two never
        // exist together.
        CaptureStartup s;
        ASSERT_TRUE(s.Preflight({}));
        ASSERT_TRUE(s.DelayAndWizard());
        EXPECT_TRUE(s.crashHandlerInstalled());
        s.Finish();
    }
    CaptureStartup s;
    ASSERT_TRUE(s.Preflight({"/DISABLEEXCEPTIONHANDLER"}));
    ASSERT_TRUE(s.DelayAndWizard());
    EXPECT_FALSE(s.crashHandlerInstalled());
    s.Finish();
}

TEST_F(StartupTest, NoCaptureDeviceIsRefused)
{
    platform::WaveDevices::setDeclarations(QStringLiteral("out:sink"));
    // The count can include real devices beside the declared ones. On such a machine the refusal
    // cannot be provoked, so the test is skipped.
    if (platform::WaveDevices::inputCount() > 0)
        GTEST_SKIP() << "this machine has a capture device of its own";
    EXPECT_FALSE(startup.Preflight({}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].prompt, "There are no soundcards installed in this system!");
    EXPECT_EQ(boxes[0].style, 16);
}

}  // namespace

namespace {

TEST(UpdateNotice, ShownOnceForEachVersionOfTheFile)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("program"));
    // Removes the remembered notice, since one left from an earlier run could suppress the first
    // showing.
    RegistryAccess::DeleteValue(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("LastUpdateNotice"));
    CaptureStartup s;
    QStringList shown;
    s.showUpdateNotice = [&](const QString& file, const QString& title) { shown << file + QLatin1Char('|') + title; };
    s.CheckUpdateNotice(folder);   // no file: nothing
    EXPECT_TRUE(shown.isEmpty());
    QFile f(folder + QStringLiteral("/Updates.rtf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\\rtf1 new}");
    f.close();
    // A time set by hand, an hour back, keeps the test independent of the clock and of the file
    // system's time resolution.
    const QDateTime first = QDateTime::currentDateTime().addSecs(-3600);
    // The file is closed after writing and opened again, because a later flush of written data
    // would replace the time set here. ReadWrite keeps the content, where WriteOnly alone would
    // truncate it.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(first, QFileDevice::FileModificationTime));
    f.close();
    s.CheckUpdateNotice(folder);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], folder + QStringLiteral("/Updates.rtf|Update Information"));
    s.CheckUpdateNotice(folder);   // same time: not again
    EXPECT_EQ(shown.size(), 1);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Sixty seconds later than the time already shown is enough to count as a new file, though the
    // content is unchanged.
    ASSERT_TRUE(f.setFileTime(first.addSecs(60), QFileDevice::FileModificationTime));
    f.close();
    s.CheckUpdateNotice(folder);   // a newer file: once more
    EXPECT_EQ(shown.size(), 2);
}

TEST(ServerName, StoredAfterEveryStart)
{
    // With the value gone, the name read at the end can only come from CheckServerName.
    RegistryAccess::DeleteValue(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("ServerName"));
    ProgramSettings settings;
    LogWindowList logs(settings);
    CaptureStartup s;
    s.CheckServerName(logs);
    EXPECT_EQ(RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("ServerName"), {}),
              SystemInformation::ComputerName());
}

}  // namespace
