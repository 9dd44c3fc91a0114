// The log processor's start check with the log processor kept on a share that stops answering
// (a FUSE file system of the test's own, in a mount namespace of its own): the event loop never
// waits for the share.
#include "capture/shell/housekeeping/logprocessorlauncher.h"
#include "capture/shell/housekeeping/tests/testhost.h"
#include "testsupport/hungshare.h"
#include "testsupport/polling.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// This program's mounts are its own (made while it has one thread).
const bool kOwnMounts = (testsupport::HungShare::enterOwnMountNamespace(), true);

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

}  // namespace
