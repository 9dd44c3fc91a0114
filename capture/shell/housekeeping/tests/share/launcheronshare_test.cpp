// The log processor's start check with the log processor kept on a share that stops answering
// (a FUSE file system of the test's own, in a mount namespace of its own): the event loop never
// waits for the share.
#include "capture/shell/housekeeping/logprocessorlauncher.h"
#include "capture/shell/housekeeping/tests/testhost.h"
#include "platform/widgetry/childspawner.h"
#include "testsupport/hungshare.h"
#include "testsupport/polling.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// This program's mounts are its own (made while it has one thread), and its children come from a
// spawner forked then, in those mounts and before any file is open, as the capture program's do.
const bool kOwnMounts = (testsupport::HungShare::enterOwnMountNamespace(), true);
const bool kSpawnerEarly = (platform::ChildSpawner::StartEarly(), true);

using housekeepingtest::startClock;
using housekeepingtest::TestHost;

// A start check whose log processor lies on a share that does not answer: the check returns at
// once and the loop goes on (its main thread makes no call on the share) while a worker waits; once
// the share answers, the start goes ahead and is noted in the enabled logs' histories as ever.
TEST(LogProcessorOnAShare, TheStartCheckWaitsForTheShareOffTheLoop)
{
    ASSERT_TRUE(kOwnMounts);
    if (const QString why = testsupport::HungShare::unavailable(); !why.isEmpty())
        GTEST_SKIP() << "no share that stops answering can be made here: " << why.toStdString();
    const QString folder = QFileInfo(testsupport::makeTempFolder(QStringLiteral("logprocshare"))).canonicalFilePath();
    testsupport::HungShare share(folder + QStringLiteral("/backing"), folder + QStringLiteral("/share"),
                                 folder + QStringLiteral("/control"), testsupport::HungShare::localDisk());
    ASSERT_TRUE(share.mounted()) << share.problem().toStdString();
    ASSERT_TRUE(QFile::copy(QStringLiteral(STUB_LOGPROC_PATH), share.mountPoint() + QStringLiteral("/agetrim")));
    const QString record = folder + QStringLiteral("/runs.txt");
    qputenv("ARVO_STUB_LOGPROC_RECORD", QFile::encodeName(record));
    qunsetenv("ARVO_STUB_LOGPROC_HOLD");
    startClock(QDate(2026, 3, 10), QTime(10, 20, 0));

    TestHost host;
    host.addLog(true, folder + QStringLiteral("/Logger1"));
    LogProcessorLauncher launcher(host);
    launcher.setProgramPath(share.mountPoint() + QStringLiteral("/agetrim"));
    const qint64 self = QCoreApplication::applicationPid();
    // Should the loop call on the share, the share answers again by itself and the test fails.
    share.hang(self);
    launcher.RunNow();
    EXPECT_TRUE(launcher.checking());
    // The check's worker has reached the share and waits there.
    ASSERT_TRUE(testsupport::pollUntil([&] { return !share.callsOf(self).isEmpty(); }, 60000));
    EXPECT_TRUE(share.hung()) << share.mainThreadCallsOf(self).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(launcher.checking());
    EXPECT_TRUE(host.histories.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(record));

    share.answer();
    ASSERT_TRUE(testsupport::pollUntil([&] { return !launcher.checking(); }, 60000));
    EXPECT_TRUE(share.mainThreadCallsOf(self).isEmpty()) << share.mainThreadCallsOf(self).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(host.histories.value(1), QStringList{QStringLiteral("Shelled Log Processor")});
    EXPECT_NE(launcher.nextRun().Day, 0);
    EXPECT_TRUE(testsupport::pollUntil([&] { return QFileInfo(record).size() > 0; }, 60000));
    qunsetenv("ARVO_STUB_LOGPROC_RECORD");
    platform::Clock::setSystem();
}

// Another process of the machine stuck on a share that does not answer (in its exec, closing a file
// of the share it was handed, where reading its /proc entries waits too): the due start finds no
// running log processor by the log processor's own lock and starts it while the share still hangs.
TEST(LogProcessorOnAShare, AProcessStuckOnAShareDoesNotHoldTheStart)
{
    ASSERT_TRUE(kOwnMounts && kSpawnerEarly);
    if (const QString why = testsupport::HungShare::unavailable(); !why.isEmpty())
        GTEST_SKIP() << "no share that stops answering can be made here: " << why.toStdString();
    const QString folder = QFileInfo(testsupport::makeTempFolder(QStringLiteral("stuckprocess"))).canonicalFilePath();
    testsupport::HungShare share(folder + QStringLiteral("/backing"), folder + QStringLiteral("/share"),
                                 folder + QStringLiteral("/control"), testsupport::HungShare::networkShare());
    ASSERT_TRUE(share.mounted()) << share.problem().toStdString();
    const QString program = folder + QStringLiteral("/agetrim");
    ASSERT_TRUE(QFile::copy(QStringLiteral(STUB_LOGPROC_PATH), program));
    const QString record = folder + QStringLiteral("/runs.txt");
    qputenv("ARVO_STUB_LOGPROC_RECORD", QFile::encodeName(record));
    qunsetenv("ARVO_STUB_LOGPROC_HOLD");
    startClock(QDate(2026, 3, 10), QTime(10, 20, 0));

    const int onShare = ::open(QFile::encodeName(share.mountPoint() + QStringLiteral("/open.wav")).constData(),
                               O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(onShare, 0);
    share.hang();
    const pid_t stuck = ::fork();
    if (stuck == 0) {
        ::execl("/bin/true", "true", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(stuck, 0);
    // It waits in its exec, on the share.
    ASSERT_TRUE(testsupport::pollUntil([&] { return !share.callsOf(stuck).isEmpty(); }, 60000));

    TestHost host;
    host.addLog(true, folder + QStringLiteral("/Logger1"));
    LogProcessorLauncher launcher(host);
    launcher.setProgramPath(program);
    launcher.RunNow();
    const bool startedWhileStuck = testsupport::pollUntil([&] { return !launcher.checking(); }, 60000);
    const bool stillStuck = share.hung() && ::waitpid(stuck, nullptr, WNOHANG) == 0;
    share.answer();
    ::waitpid(stuck, nullptr, 0);
    ::close(onShare);
    EXPECT_TRUE(startedWhileStuck) << "the start check waited on the stuck process";
    EXPECT_TRUE(stillStuck);
    ASSERT_TRUE(testsupport::pollUntil([&] { return !launcher.checking(); }, 60000));
    EXPECT_EQ(host.histories.value(1), QStringList{QStringLiteral("Shelled Log Processor")});
    EXPECT_TRUE(testsupport::pollUntil([&] { return QFileInfo(record).size() > 0; }, 60000));
    qunsetenv("ARVO_STUB_LOGPROC_RECORD");
    platform::Clock::setSystem();
}

}  // namespace
