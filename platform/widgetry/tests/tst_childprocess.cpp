// Children started through the spawner: what the program's callers rely on (exit code, the signal
// that ended it, a program that is not there, a kill, its errors read, its folder and environment),
// and that no child, nor the spawner, holds a file the program opened, even one opened without
// close-on-exec as a library might.
#include "platform/widgetry/childprocess.h"
#include "platform/widgetry/childspawner.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

// As the capture program does: the spawner begins before anything is open.
const bool kSpawnerEarly = (platform::ChildSpawner::StartEarly(), true);

struct Ending {
    bool started = false;
    bool failed = false;
    bool ended = false;
};

Ending runToEnd(platform::ChildProcess& child, const QString& program, const QStringList& arguments)
{
    Ending seen;
    QObject::connect(&child, &platform::ChildProcess::started, [&] { seen.started = true; });
    QObject::connect(&child, &platform::ChildProcess::failedToStart, [&] { seen.failed = true; });
    QObject::connect(&child, &platform::ChildProcess::finished, [&] { seen.ended = true; });
    child.start(program, arguments);
    EXPECT_TRUE(testsupport::pollUntil([&] { return seen.failed || seen.ended; }, 30000)) << program.toStdString();
    return seen;
}

// The files a process of ours holds open, as their links name them.
QStringList openFilesOf(qint64 pid)
{
    QStringList files;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        files << QFile::symLinkTarget(folder + QLatin1Char('/') + fd);
    return files;
}

TEST(ChildProcess, EndsAsTheProgramEnds)
{
    ASSERT_TRUE(kSpawnerEarly);
    const QString folder = QFileInfo(testsupport::makeTempFolder(QStringLiteral("child folder"))).canonicalFilePath();
    // Set after the spawner began: a child gets the program's environment as it is at the start.
    qputenv("ARVO_CHILD_TEST", "seen here");
    const QString tricky = QStringLiteral("a b;c $(touch /tmp/x) \"q\"");
    const struct Case {
        const char* what;
        QString program;
        QStringList arguments;
        QString folder;
        bool starts;
        int exitCode;
        bool crashed;
    } cases[] = {
        {"an exit code", "/bin/sh", {"-c", "exit 7"}, {}, true, 7, false},
        {"ended by a signal", "/bin/sh", {"-c", "kill -TERM $$"}, {}, true, SIGTERM, true},
        {"arguments as they are", "/bin/sh", {"-c", QStringLiteral("test \"$1\" = '%1'").arg(tricky), "sh", tricky}, {}, true, 0, false},
        {"an empty input", "/bin/cat", {}, {}, true, 0, false},
        {"its folder", "/bin/sh", {"-c", "test \"$(pwd)\" = \"$1\"", "sh", folder}, folder, true, 0, false},
        {"the environment now", "/bin/sh", {"-c", "test \"$ARVO_CHILD_TEST\" = 'seen here'"}, {}, true, 0, false},
        {"no such program", "/no/such/program", {}, {}, false, 0, false},
        {"no such folder", "/bin/true", {}, folder + QStringLiteral("/gone"), false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ChildProcess child;
        child.setWorkingDirectory(c.folder);
        const Ending seen = runToEnd(child, c.program, c.arguments);
        EXPECT_EQ(seen.started, c.starts);
        EXPECT_EQ(seen.ended, c.starts);
        EXPECT_EQ(seen.failed, !c.starts);
        EXPECT_EQ(child.state(), platform::ChildProcess::State::NotRunning);
        if (c.starts) {
            EXPECT_EQ(child.exitCode(), c.exitCode);
            EXPECT_EQ(child.crashed(), c.crashed);
        } else {
            EXPECT_FALSE(child.errorString().isEmpty());
        }
    }
    qunsetenv("ARVO_CHILD_TEST");
}

TEST(ChildProcess, AKillEndsItAndItsErrorsAreRead)
{
    platform::ChildProcess sleeper;
    bool ended = false;
    QObject::connect(&sleeper, &platform::ChildProcess::finished, [&] { ended = true; });
    sleeper.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    // A kill before the start is answered reaches it too.
    sleeper.kill();
    ASSERT_TRUE(testsupport::pollUntil([&] { return ended; }, 30000));
    EXPECT_TRUE(sleeper.crashed());
    EXPECT_EQ(sleeper.exitCode(), SIGKILL);

    platform::ChildProcess talker;
    talker.setReadErrors(true);
    const Ending seen = runToEnd(talker, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo oops >&2; exit 3")});
    EXPECT_TRUE(seen.ended);
    EXPECT_EQ(talker.exitCode(), 3);
    EXPECT_EQ(talker.standardError(), QByteArray("oops\n"));

    // A child still running when its object goes is killed.
    qint64 pid = 0;
    {
        platform::ChildProcess left;
        left.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
        ASSERT_TRUE(testsupport::pollUntil([&] { return left.state() == platform::ChildProcess::State::Running; }, 30000));
        pid = left.processId();
    }
    EXPECT_TRUE(testsupport::pollUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }, 30000));
}

TEST(ChildProcess, NoChildHoldsAFileOfTheProgram)
{
    const QString folder = QFileInfo(testsupport::makeTempFolder(QStringLiteral("log folder"))).canonicalFilePath();
    const QString plain = folder + QStringLiteral("/plain.wav");
    const QString qtFile = folder + QStringLiteral("/qt.wav");
    // Opened without close-on-exec, as a library might.
    const int fd = ::open(QFile::encodeName(plain).constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    QFile held(qtFile);
    ASSERT_TRUE(held.open(QIODevice::WriteOnly));
    ASSERT_TRUE(openFilesOf(::getpid()).contains(plain));

    platform::ChildProcess child;
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(testsupport::pollUntil([&] { return child.state() == platform::ChildProcess::State::Running; }, 30000));
    QString why;
    const qint64 detached = platform::ChildProcess::StartDetached(QStringLiteral("/bin/sleep"), {QStringLiteral("600")}, {}, &why);
    ASSERT_GT(detached, 0) << why.toStdString();

    const qint64 spawner = platform::ChildSpawner::SpawnerPid();
    ASSERT_GT(spawner, 0);
    for (const qint64 pid : {child.processId(), detached, spawner}) {
        SCOPED_TRACE(pid);
        const QStringList files = openFilesOf(pid);
        EXPECT_FALSE(files.isEmpty()) << "its descriptors were not read";
        for (const QString& file : files)
            EXPECT_FALSE(file.startsWith(folder)) << file.toStdString();
    }
    child.kill();
    ::kill(pid_t(detached), SIGKILL);
    ::close(fd);

    EXPECT_EQ(platform::ChildProcess::StartDetached(QStringLiteral("/no/such/program"), {}, {}, &why), 0);
    EXPECT_TRUE(why.contains(QLatin1String("/no/such/program"))) << why.toStdString();
}

}  // namespace
