// An error thrown by an event handler is logged and the program's event loop goes on; a fatal
// signal in a handler is never caught like one: it is logged and ends the program.
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/resource.h>

TEST(GuardedApplication, HandlerErrorsAreCaughtAndTheLoopGoesOn)
{
    QProcess helper;
    helper.start(QStringLiteral(GUARDEDAPP_HELPER), {});
    ASSERT_TRUE(helper.waitForFinished(30000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 7);   // reached the last handler, which ends the loop normally
    EXPECT_EQ(helper.readAllStandardOutput().trimmed(), QByteArray("caught 3"));
}

TEST(GuardedApplication, FatalSignalInAHandlerEndsTheProgram)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("guarded"));
    QProcess helper;
    helper.start(QStringLiteral(GUARDEDAPP_HELPER), {QStringLiteral("fault"), folder + QLatin1Char('/')});
    ASSERT_TRUE(helper.waitForFinished(30000));
    EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);
    EXPECT_FALSE(helper.readAllStandardOutput().contains("went on"));
    const QStringList logs = QDir(folder).entryList({QStringLiteral("Guarded.*.log")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    QFile log(folder + QLatin1Char('/') + logs.first());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().endsWith(" CRITICAL ERROR: Access Violation\r\n"));
}

// A write past the file size limit fails with its cause instead of killing the program with
// SIGXFSZ; the platform layers' diagnostic lines reach the debug log.
TEST(GuardedApplication, AFileSizeLimitFailsTheWriteNotTheProgram)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("fsize"));
    QProcess helper;
    helper.setChildProcessModifier([] {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    helper.start(QStringLiteral(GUARDEDAPP_HELPER),
                 {QStringLiteral("bigwrite"), folder + QStringLiteral("/big.raw"), folder + QLatin1Char('/')});
    ASSERT_TRUE(helper.waitForFinished(30000));
    ASSERT_EQ(helper.exitStatus(), QProcess::NormalExit);
    const QByteArray out = helper.readAllStandardOutput();
    // The first write stops at the limit; the next one fails with EFBIG.
    EXPECT_EQ(helper.exitCode(), 5);
    EXPECT_TRUE(out.contains("File too large")) << out.constData();
    EXPECT_EQ(QFile(folder + QStringLiteral("/big.raw")).size(), 4096);
    const QStringList logs = QDir(folder).entryList({QStringLiteral("Guarded.*.log")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    QFile log(folder + QLatin1Char('/') + logs.first());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("a line from a platform layer"));
}
