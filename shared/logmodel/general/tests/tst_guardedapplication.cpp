// An error thrown by an event handler is logged and the program's event loop goes on.
#include <QProcess>
#include <gtest/gtest.h>

TEST(GuardedApplication, HandlerErrorsAreCaughtAndTheLoopGoesOn)
{
    QProcess helper;
    helper.start(QStringLiteral(GUARDEDAPP_HELPER), {});
    ASSERT_TRUE(helper.waitForFinished(30000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 7);   // reached the last handler, which ends the loop normally
    EXPECT_EQ(helper.readAllStandardOutput().trimmed(), QByteArray("caught 3"));
}
