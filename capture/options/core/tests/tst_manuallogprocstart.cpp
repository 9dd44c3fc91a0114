// "Start Processing Logs Now": arguments by debug level and the line each enabled log gets.
#include "capture/options/core/manuallogprocstart.h"

#include "optionstesthost.h"
#include "testsupport/qtprinters.h"

#include <gtest/gtest.h>

namespace {

// A host that records what Run asks of it. It calls done before returning, so a test can look at
// the reported line as soon as Run comes back.
class LogProcHost : public OptionsTestHost {
public:
    bool LogEnabled(int n) const override { return enabled.contains(n); }
    void AddToEventHistory(int n, const QString& text) override { history << QStringLiteral("%1:").arg(n) + text; }
    void StartLogProcessorUnlessRunning(const QStringList& args, std::function<void(LogProcessorStart)> done) override
    {
        if (running) {
            done(LogProcessorStart::AlreadyRunning);
            return;
        }
        // Recorded before the outcome is chosen, so a start that fails still counts as one
        // attempt, while the already running case returns earlier and counts none.
        started << args;
        done(startWorks ? LogProcessorStart::Started : LogProcessorStart::Failed);
    }
    QList<int> enabled;
    QStringList history;
    bool running = false;
    bool startWorks = true;
    QList<QStringList> started;
};

TEST(ManualLogProcStart, ArgumentsByDebugLevel)
{
    const QString key = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture");
    EXPECT_EQ(ManualLogProcStart::Arguments(0), QStringList{key});
    // The switch comes before the registry key. Level 3, below, gets no switch, just like level 0.
    EXPECT_EQ(ManualLogProcStart::Arguments(5), (QStringList{"/DEBUG", key}));
    EXPECT_EQ(ManualLogProcStart::Arguments(10), (QStringList{"/DEBUGFULL", key}));
    EXPECT_EQ(ManualLogProcStart::Arguments(3), QStringList{key});
}

TEST(ManualLogProcStart, OutcomeGoesToEnabledLogsOnly)
{
    // Being already running is decided first: in the first row a start would have worked, yet none
    // is tried.
    const struct { bool running; bool works; const char* line; int starts; } cases[] = {
        {true, true, "Manual Log Processor Start failed.  Was already running.", 0},
        {false, true, "Manual Log Processor Start Successful", 1},
        {false, false, "Manual Log Processor start failed.", 1},
    };
    for (const auto& c : cases) {
        LogProcHost host;
        host.logCount = 3;
        // Log 2 lies within logCount but is not enabled, so it must be missing from the history,
        // which holds the lines for 1 and 3 in that order.
        host.enabled = {1, 3};
        host.running = c.running;
        host.startWorks = c.works;
        QString said;
        ManualLogProcStart::Run(host, 5, [&](const QString& line) { said = line; });
        EXPECT_EQ(said, QString::fromLatin1(c.line));
        EXPECT_EQ(host.history, (QStringList{"1:" + QString::fromLatin1(c.line), "3:" + QString::fromLatin1(c.line)}));
        EXPECT_EQ(host.started.size(), c.starts);
    }
}

} // namespace
