// The stop watch: a program whose stop does not end in order is ended by the watch the termination
// signal's handler armed, however its main thread stands: in a wait a signal ends, and in one that
// no signal ends (as a call on a share whose server has gone).
#include "capture/shell/core/terminationsignals.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

TEST(StopWatch, AStopThatDoesNotEndIsEndedByTheWatch)
{
    struct Case {
        const char* name;
        QStringList arguments;
    };
    const std::vector<Case> cases{{"main thread in a wait a signal ends", {}},
                                  {"main thread in a wait no signal ends", {QStringLiteral("unending")}}};
    // Both at once: each waits out the watch's half minute.
    std::vector<std::unique_ptr<QProcess>> helpers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto helper = std::make_unique<QProcess>();
        helper->start(QStringLiteral(STOPWATCH_HELPER), c.arguments);
        ASSERT_TRUE(helper->waitForStarted(60000));
        ASSERT_TRUE(helper->waitForReadyRead(60000));
        ASSERT_TRUE(helper->readAllStandardOutput().startsWith("ready"));
        helpers.push_back(std::move(helper));
    }
    for (const auto& helper : helpers)
        ::kill(pid_t(helper->processId()), SIGTERM);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        QProcess& helper = *helpers[i];
        // The watch's time and room for a loaded machine; the figure itself is not asserted.
        const bool ended = helper.waitForFinished(int(TerminationSignals::kStopWatchSeconds) * 1000 + 90000);
        if (!ended) {
            helper.kill();
            helper.waitForFinished(60000);
        }
        EXPECT_TRUE(ended) << "the watch did not end the process";
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(helper.exitCode(), TerminationSignals::kStopWatchExitCode);
        EXPECT_TRUE(helper.readAllStandardError().contains("the stop did not end in time"));
    }
}
