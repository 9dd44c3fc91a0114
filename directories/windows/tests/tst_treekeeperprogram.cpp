// The directory manager as its own process: what it sets up before it writes anything.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>

#include "testsupport/polling.h"

namespace {

// The set of signals the process ignores, from its status in /proc; 0 when it cannot be read.
quint64 ignoredSignals(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigIgn:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    return 0;
}

}  // namespace

// A file size limit (a quota, a small full disk) must fail a save with its cause, never end the
// program with the directory file half written: the limit's signal is ignored from the start.
TEST(TreekeeperProgram, IgnoresTheFileSizeLimitSignal)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TREEKEEPER_PATH), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const quint64 bit = quint64(1) << (SIGXFSZ - 1);
    const bool ignored = testsupport::pollUntil([&] { return (ignoredSignals(program.processId()) & bit) != 0; }, 10000);
    const bool running = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished(10000);
    EXPECT_TRUE(running);
    EXPECT_TRUE(ignored);
}
