// The stop watch: a program whose stop does not end in order is ended by the watch the termination
// signal's handler armed, however its main thread stands.
#include "capture/shell/core/terminationsignals.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

TEST(StopWatch, AStopThatDoesNotEndIsEndedByTheWatch)
{
    QProcess helper;
    helper.start(QStringLiteral(STOPWATCH_HELPER), {});
    ASSERT_TRUE(helper.waitForStarted(60000));
    ASSERT_TRUE(helper.waitForReadyRead(60000));
    ASSERT_TRUE(helper.readAllStandardOutput().startsWith("ready"));
    ::kill(pid_t(helper.processId()), SIGTERM);
    // The watch's time and room for a loaded machine; the figure itself is not asserted.
    ASSERT_TRUE(helper.waitForFinished(int(TerminationSignals::kStopWatchSeconds) * 1000 + 90000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), TerminationSignals::kStopWatchExitCode);
    EXPECT_TRUE(helper.readAllStandardError().contains("the stop did not end in time"));
}
