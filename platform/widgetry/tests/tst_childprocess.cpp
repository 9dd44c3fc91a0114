// Children started through the spawner: what the program's callers rely on (exit code, the signal
// that ended it, a program that is not there, a kill, its errors read, its folder and environment),
// that no child, nor the spawner, holds a file the program opened, even one opened without
// close-on-exec as a library might, and what happens when a spawner is killed: the one standing by
// takes its place, the children it had started end when they end, and the program forks nothing.
#include "platform/widgetry/childprocess.h"
#include "platform/widgetry/childspawner.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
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

// The parent of a process of ours (0 when it is gone).
qint64 parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // After the name in parentheses: the state, then the parent.
    return line.mid(line.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

// The processes whose parent is pid.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 candidate = entry.toLongLong(&number);
        if (number && parentOf(candidate) == pid)
            children << candidate;
    }
    return children;
}

// What the spawners' notices said while it lives.
class Notices {
public:
    Notices()
    {
        platform::ChildSpawner::SetNotice([this](const QString& text) {
            const std::lock_guard lock(m_mutex);
            m_texts << text;
        });
    }
    ~Notices() { platform::ChildSpawner::SetNotice({}); }
    QString all() const
    {
        const std::lock_guard lock(m_mutex);
        return m_texts.join(QLatin1Char('\n'));
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_texts;
};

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

// The spawner is killed while a child it started runs and while a start it has not taken waits
// in its socket (it is stopped first, so it takes nothing more). The one standing by takes its
// place and starts the waiting one; the running child goes on, now the program's own, and its end
// is the one it makes (not the spawner's kill); a new spawner stands by, made by the one now
// starting children, and one that stands by and is killed is replaced too. Each is said.
TEST(ChildProcess, AKilledSpawnerIsReplacedAndItsChildrenEndAsTheyEnd)
{
    const Notices notices;
    ASSERT_TRUE(testsupport::pollUntil([] { return platform::ChildSpawner::StandbyPid() > 0; }, 30000));
    const qint64 first = platform::ChildSpawner::SpawnerPid();
    const qint64 standby = platform::ChildSpawner::StandbyPid();
    EXPECT_EQ(parentOf(standby), first);

    const QString folder = testsupport::makeTempFolder(QStringLiteral("spawner end"));
    const QString go = folder + QStringLiteral("/go");
    ASSERT_EQ(::mkfifo(QFile::encodeName(go).constData(), 0600), 0);
    platform::ChildProcess waiting;
    bool waitingEnded = false;
    QObject::connect(&waiting, &platform::ChildProcess::finished, [&] { waitingEnded = true; });
    waiting.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read line < \"$1\"; exit 3"),
                                              QStringLiteral("sh"), go});
    ASSERT_TRUE(testsupport::pollUntil([&] { return waiting.state() == platform::ChildProcess::State::Running; }, 30000));
    EXPECT_EQ(parentOf(waiting.processId()), first);

    ASSERT_EQ(::kill(pid_t(first), SIGSTOP), 0);
    platform::ChildProcess late;
    late.setReadErrors(true);
    const Ending lateSeen = [&] {
        Ending seen;
        QObject::connect(&late, &platform::ChildProcess::failedToStart, [&] { seen.failed = true; });
        QObject::connect(&late, &platform::ChildProcess::finished, [&] { seen.ended = true; });
        late.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $PPID >&2; exit 5")});
        EXPECT_EQ(::kill(pid_t(first), SIGKILL), 0);
        EXPECT_TRUE(testsupport::pollUntil([&] { return seen.failed || seen.ended; }, 30000));
        return seen;
    }();
    EXPECT_TRUE(lateSeen.ended) << late.errorString().toStdString();
    EXPECT_EQ(late.exitCode(), 5);
    EXPECT_EQ(late.standardError().trimmed().toLongLong(), standby);
    EXPECT_EQ(platform::ChildSpawner::SpawnerPid(), standby);

    // The child of the killed spawner runs on, the program's own now.
    EXPECT_FALSE(waitingEnded);
    EXPECT_EQ(waiting.state(), platform::ChildProcess::State::Running);
    EXPECT_EQ(parentOf(waiting.processId()), qint64(::getpid()));
    {
        QFile word(go);
        ASSERT_TRUE(word.open(QIODevice::WriteOnly));
        word.write("end\n");
    }
    ASSERT_TRUE(testsupport::pollUntil([&] { return waitingEnded; }, 30000));
    EXPECT_FALSE(waiting.crashed());
    EXPECT_EQ(waiting.exitCode(), 3);

    // The spawner that stands by once the one before it has gone (0 when none comes).
    const auto standingAfter = [](qint64 gone) {
        qint64 now = 0;
        testsupport::pollUntil([&] {
            now = platform::ChildSpawner::StandbyPid();
            return now > 0 && now != gone;
        }, 30000);
        return now != gone ? now : 0;
    };
    const qint64 next = standingAfter(standby);
    ASSERT_GT(next, 0);
    EXPECT_EQ(parentOf(next), standby);
    ASSERT_EQ(::kill(pid_t(next), SIGKILL), 0);
    const qint64 third = standingAfter(next);
    ASSERT_GT(third, 0);
    EXPECT_EQ(parentOf(third), standby);

    const QString said = notices.all();
    EXPECT_TRUE(said.contains(QStringLiteral("The program's spawner (process %1) has ended (killed by signal 9); the program "
                                             "follows the 1 children it had started to their end; spawner process %2, which "
                                             "stood by, starts the program's children from now on")
                                  .arg(first)
                                  .arg(standby)))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("The spawner standing by (process %1) has ended").arg(next))) << said.toStdString();
}

// A detached start is answered as an event: while the spawner is stopped (as one that does not
// answer) the call returns at once and the answer waits; it comes once the spawner goes on, on the
// context's thread, and never to a context that has gone.
TEST(ChildProcess, ADetachedStartIsAnsweredAsAnEvent)
{
    ASSERT_TRUE(testsupport::pollUntil([] { return platform::ChildSpawner::SpawnerPid() > 0; }, 30000));
    const qint64 spawner = platform::ChildSpawner::SpawnerPid();
    ASSERT_EQ(::kill(pid_t(spawner), SIGSTOP), 0);
    struct Answer {
        bool came = false;
        qint64 pid = 0;
        QString why;
    };
    QObject context;
    Answer started;
    Answer missing;
    bool goneAnswered = false;
    platform::ChildProcess::StartDetached(QStringLiteral("/bin/true"), {}, {}, &context, [&](qint64 pid, const QString& why) {
        started = {true, pid, why};
    });
    platform::ChildProcess::StartDetached(QStringLiteral("/no/such/program"), {}, {}, &context,
                                          [&](qint64 pid, const QString& why) { missing = {true, pid, why}; });
    {
        QObject gone;
        platform::ChildProcess::StartDetached(QStringLiteral("/bin/true"), {}, {}, &gone,
                                              [&](qint64, const QString&) { goneAnswered = true; });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(started.came);
    ASSERT_EQ(::kill(pid_t(spawner), SIGCONT), 0);
    ASSERT_TRUE(testsupport::pollUntil([&] { return started.came && missing.came; }, 30000));
    EXPECT_GT(started.pid, 0) << started.why.toStdString();
    EXPECT_TRUE(started.why.isEmpty());
    EXPECT_EQ(missing.pid, 0);
    EXPECT_TRUE(missing.why.contains(QLatin1String("/no/such/program"))) << missing.why.toStdString();
    // The one whose context went has been answered to nobody by now (answers come in order).
    QCoreApplication::processEvents();
    EXPECT_FALSE(goneAnswered);
}

// The program adopts what ends up without a parent beneath it (it follows its spawners' children
// so): a program started by another road in a session of its own (as the desktop starts a web
// browser for a link) is reaped once it ends, not left a zombie of the program's.
TEST(ChildProcess, AProgramStartedElsewhereIsNotLeftAZombieOfTheProgram)
{
    qint64 pid = 0;
    ASSERT_TRUE(QProcess::startDetached(QStringLiteral("/bin/true"), {}, {}, &pid));
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(testsupport::pollUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }, 60000));
}

// With both spawners gone (the one standing by killed while the other is stopped, then that one)
// nothing can be started: a start fails and says why, a detached start is answered so, it is said,
// and the program forks no new spawner of its own. In a process of its own (a re-run of this test
// program), whose spawners this may end.
TEST(ChildProcessDeathTest, WithNoSpawnerLeftNothingStartsAndNothingIsForkedFromTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const Notices notices;
            bool standing = testsupport::pollUntil([] { return platform::ChildSpawner::StandbyPid() > 0; }, 30000);
            const qint64 active = platform::ChildSpawner::SpawnerPid();
            const qint64 standby = platform::ChildSpawner::StandbyPid();
            ::kill(pid_t(active), SIGSTOP);
            ::kill(pid_t(standby), SIGKILL);
            ::kill(pid_t(active), SIGKILL);
            const bool gone = testsupport::pollUntil([] { return platform::ChildSpawner::SpawnerPid() == 0; }, 30000);
            const QList<qint64> childrenBefore = childrenOf(::getpid());
            platform::ChildProcess child;
            const Ending seen = runToEnd(child, QStringLiteral("/bin/true"), {});
            bool answered = false;
            QString why;
            QObject context;
            platform::ChildProcess::StartDetached(QStringLiteral("/bin/true"), {}, {}, &context, [&](qint64 pid, const QString& w) {
                answered = pid == 0;
                why = w;
            });
            testsupport::pollUntil([&] { return answered; }, 30000);
            const bool said = testsupport::pollUntil(
                [&] { return notices.all().contains(QLatin1String("none stands by: no conversion, e-mail or log processor")); }, 30000);
            // No process of this program's that was not there before the starts (the spawners it
            // adopted are reaped as they come, so some may have gone).
            int forked = 0;
            for (const qint64 pid : childrenOf(::getpid()))
                forked += childrenBefore.contains(pid) ? 0 : 1;
            const bool ok = standing && gone && seen.failed && !seen.started
                            && child.errorString().contains(QLatin1String("none stands in")) && answered
                            && why == child.errorString() && said && forked == 0;
            std::fprintf(stderr, "standing %d gone %d failed %d answered %d said %d forked %d: %s\n", standing, gone,
                         seen.failed, answered, said, forked, qPrintable(child.errorString()));
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
