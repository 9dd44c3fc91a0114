// The capture program as a process: usage, a second copy, the debug switch, and an orderly end on
// SIGTERM that tells a log processor endpoint "SHUTDOWN" and writes its settings back.
#include "platform/registry/registrystore.h"
#include "platform/winmsg/messagewindow.h"
#include "testsupport/otheruser.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ProgramRun {
    QString folder;
    QString registry;
    QProcessEnvironment env;

    ProgramRun()
    {
        folder = testsupport::makeTempFolder(QStringLiteral("run"));
        registry = folder + QStringLiteral("/registry.ini");
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ARVO_REGISTRY_FILE"), registry);
        env.insert(QStringLiteral("ARVO_VIRTUAL_DEVICES"), QStringLiteral("in:tone:440;out:sink"));
        env.insert(QStringLiteral("ARVO_CAPTURE_DATA"), folder + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), folder + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/xdgdata"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    std::unique_ptr<QProcess> start(const QStringList& args) const
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(folder);
        p->start(QStringLiteral(HARVESTOR_PROGRAM), args);
        return p;
    }
    QString debugLogText() const
    {
        QString all;
        QDirIterator it(folder + QStringLiteral("/state"), {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(f.readAll());
        }
        return all;
    }
};

bool waitForEndpoint()
{
    return testsupport::pollUntil(
        [] { return platform::sendCopyDataText(QStringLiteral("HarvestorMsgHandler"), QStringLiteral("IDLE")); }, 20000);
}

// A run with no runtime or cache folder named, a home of its own and a temporary folder every user
// may write in: the places a single-copy lock could fall back on.
void useSharedTmpAndOwnHome(ProgramRun& run, QString* sharedTmp, QString* home)
{
    *sharedTmp = testsupport::makeTempFolder(QStringLiteral("shared tmp"));
    testsupport::openFolderToEveryone(*sharedTmp);
    *home = run.folder + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(*home));
    run.env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    run.env.remove(QStringLiteral("XDG_CACHE_HOME"));
    run.env.insert(QStringLiteral("TMPDIR"), *sharedTmp);
    run.env.insert(QStringLiteral("HOME"), *home);
}

TEST(HarvestorProgram, UsageOnly)
{
    ProgramRun run;
    auto p = run.start({QStringLiteral("/?"), QStringLiteral("/RESTOREBACKUP")});
    ASSERT_TRUE(p->waitForFinished(30000));
    EXPECT_EQ(p->exitCode(), 0);
    const QString err = QString::fromLocal8Bit(p->readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("Brindle Arvo Capture: Usage: harvestor.exe [/RESTOREBACKUP]"))) << err.toStdString();
    EXPECT_FALSE(QFile::exists(run.registry));
}

// The orderly end: one "SHUTDOWN" to the log processor, the settings written back into a store
// only its owner can read (it holds the e-mail and DLS passwords), status 0.
void expectOrderlyEnd(const ProgramRun& run, QProcess& program, const QStringList& received)
{
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    ASSERT_TRUE(testsupport::pollUntil([&] { return received.contains(QStringLiteral("SHUTDOWN")); }, 5000));
    EXPECT_EQ(received.count(QStringLiteral("SHUTDOWN")), 1);

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(run.registry).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    platform::RegistryStore store(run.registry);
    EXPECT_EQ(store.value(QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture\\Calibration"), QStringLiteral("BufferRatio")),
              QVariant(QStringLiteral("0.25")));
    EXPECT_EQ(store.value(QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture"), QStringLiteral("ClientError")), QVariant(0));
    EXPECT_EQ(store.value(QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture"), QStringLiteral("LogCount")), QVariant(1));
    const QString log = run.debugLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("START ARVO")));
    EXPECT_TRUE(log.contains(QStringLiteral("Send Log Proc shutdown message")));
}

TEST(HarvestorProgram, SecondCopyAndOrderlyEndOnSigterm)
{
    ProgramRun run;
    platform::MessageWindow logProcessor(QStringLiteral("Log Processor"));
    QStringList received;
    QObject::connect(&logProcessor, &platform::MessageWindow::textReceived, [&](const QString& t) { received << t; });

    auto first = run.start({QStringLiteral("/debug")});
    ASSERT_TRUE(first->waitForStarted(10000));
    // The endpoint opens inside the main window's load, after the signal handler is in place:
    // SIGTERM now lands somewhere in the rest of the start-up or in the running program.
    ASSERT_TRUE(waitForEndpoint());

    auto second = run.start({});
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitCode(), 1);
    EXPECT_TRUE(QString::fromLocal8Bit(second->readAllStandardError()).contains(QStringLiteral("Arvo Capture v4 is already running")));

    ::kill(pid_t(first->processId()), SIGTERM);
    expectOrderlyEnd(run, *first, received);
}

// The signals the process blocks, as /proc shows its signal mask (bit n - 1 for signal n).
quint64 blockedSignals(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigBlk:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    return 0;
}

// True once the process holds SIGTERM back (its first step).
bool holdsTermination(qint64 pid)
{
    return (blockedSignals(pid) >> (SIGTERM - 1)) & 1;
}

// A SIGTERM at the very start ends the program in order with status 0, never by the default
// action: at 30 moments through its first fifth of a second after it started, from the first line
// of main on, where it holds the signal back. (Before that, while the loader maps its libraries, a
// signal ends it as it ends any program: it has opened nothing yet.) The pause picks the moment to
// signal at; nothing waits on it.
TEST(HarvestorProgram, SigtermAtTheVeryStartEndsInOrder)
{
    constexpr int kMoments = 30;
    int inOrder = 0;
    for (int i = 0; i < kMoments; ++i) {
        const int afterMs = i * 200 / (kMoments - 1);
        SCOPED_TRACE(afterMs);
        ProgramRun run;
        auto program = run.start({QStringLiteral("/debug")});
        ASSERT_TRUE(program->waitForStarted(10000));
        QElapsedTimer sinceStart;
        sinceStart.start();
        // Looked at without a pause, so the signal follows the hold as closely as it can.
        QDeadlineTimer deadline(20000);
        // The hold lasts a few milliseconds: what was seen counts (a second look may come after it).
        bool held = false;
        while (!(held = holdsTermination(program->processId())) && program->state() == QProcess::Running && !deadline.hasExpired()) {
        }
        ASSERT_TRUE(held) << "the program never held SIGTERM back";
        if (const qint64 left = afterMs - sinceStart.elapsed(); left > 0)
            QThread::msleep(left);
        ::kill(pid_t(program->processId()), SIGTERM);
        ASSERT_TRUE(program->waitForFinished(60000));
        const bool ended = program->exitStatus() == QProcess::NormalExit && program->exitCode() == 0;
        EXPECT_TRUE(ended) << program->readAllStandardError().toStdString();
        inOrder += ended ? 1 : 0;
    }
    EXPECT_EQ(inOrder, kMoments);
}

// A SIGTERM while the program waits for its drivers (before any window exists) ends the wait and
// is held: the program finishes starting, then closes in order instead of dying with the signal.
TEST(HarvestorProgram, SigtermDuringStartUpIsHeldUntilTheWindowCanClose)
{
    ProgramRun run;
    platform::MessageWindow logProcessor(QStringLiteral("Log Processor"));
    QStringList received;
    QObject::connect(&logProcessor, &platform::MessageWindow::textReceived, [&](const QString& t) { received << t; });

    auto program = run.start({QStringLiteral("/debug"), QStringLiteral("/DELAYSTART=600")});
    ASSERT_TRUE(program->waitForStarted(10000));
    ASSERT_TRUE(testsupport::pollUntil([&] { return run.debugLogText().contains(QStringLiteral("Waiting for Driver Startup")); },
                                       30000));
    ::kill(pid_t(program->processId()), SIGTERM);
    expectOrderlyEnd(run, *program, received);
    EXPECT_TRUE(run.debugLogText().contains(QStringLiteral("held during start-up")));
}

// Starts the program and waits until its main window is up (or it has ended).
bool startsAndShowsItsWindow(const ProgramRun& run, QProcess& program)
{
    return testsupport::pollUntil(
        [&] { return program.state() == QProcess::NotRunning || run.debugLogText().contains(QStringLiteral("Show Main Window")); },
        60000)
        && program.state() != QProcess::NotRunning;
}

// Ends a started program as the system would and expects it to close in order.
void terminateInOrder(QProcess& program)
{
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// What service managers and the operator rely on: the process started is the program (the same
// pid), named "harvestor" in ps and /proc, with the arguments it was given, running the file
// harvestor from its folder, where it finds its own files.
TEST(HarvestorProgram, KeepsItsNameItsPidItsArgumentsAndItsFolder)
{
    ProgramRun run;
    const QStringList arguments{QStringLiteral("/debug"), QStringLiteral("/DISABLETIMERS"), QStringLiteral("with blanks")};
    auto program = run.start(arguments);
    ASSERT_TRUE(program->waitForStarted(10000));
    ASSERT_TRUE(startsAndShowsItsWindow(run, *program)) << program->readAllStandardError().toStdString();
    const QString proc = QStringLiteral("/proc/%1").arg(program->processId());
    QFile comm(proc + QStringLiteral("/comm"));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    EXPECT_EQ(comm.readAll(), QByteArray("harvestor\n"));
    QFile cmdline(proc + QStringLiteral("/cmdline"));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    QByteArray expected = QByteArray(HARVESTOR_PROGRAM) + '\0';
    for (const QString& a : arguments)
        expected += a.toLocal8Bit() + '\0';
    EXPECT_EQ(cmdline.readAll(), expected);
    EXPECT_EQ(QFileInfo(proc + QStringLiteral("/exe")).canonicalFilePath(),
              QFileInfo(QStringLiteral(HARVESTOR_PROGRAM)).canonicalFilePath());
    // Its debug log is harvestor's, as before.
    QDirIterator logs(run.folder + QStringLiteral("/state"), {QStringLiteral("harvestor.*.log")}, QDir::Files,
                      QDirIterator::Subdirectories);
    EXPECT_TRUE(logs.hasNext());
    terminateInOrder(*program);
}

// True when another process holds an exclusive lock on the file.
bool heldByAnother(const QString& file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// Started outside a login (no runtime folder), the program keeps its single-copy lock where only
// its user can write. Another user who holds a lock of that name in the shared temporary folder,
// or who takes the name of the private folder there, no longer keeps it from starting; when no
// private folder can be had at all, the refusal says why.
TEST(HarvestorProgram, AnotherUserCannotKeepItFromStarting)
{
    if (!testsupport::canRunAsNobody())
        GTEST_SKIP() << "needs root to run a helper as another user";
    const QString leaf = QStringLiteral("arvo-msg-%1").arg(::geteuid());
    struct Case {
        const char* what;
        std::function<void(const QString& sharedTmp, const QString& home, QProcess& holder)> arrange;
        bool starts;
    };
    const Case cases[] = {
        {"a lock held by another user",
         [](const QString& sharedTmp, const QString&, QProcess& holder) {
             const QString lock = sharedTmp + QStringLiteral("/arvo-harvestor-%1.lock").arg(::geteuid());
             holder.start(QStringLiteral("/usr/sbin/runuser"),
                          {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"), QStringLiteral("flock"),
                           QStringLiteral("-x"), lock, QStringLiteral("cat")});
             ASSERT_TRUE(testsupport::pollUntil([&] { return heldByAnother(lock); }, 20000));
         },
         true},
        {"the private folder's name taken by another user",
         [leaf](const QString& sharedTmp, const QString&, QProcess&) {
             ASSERT_EQ(testsupport::runAsNobody(QStringLiteral("/bin/mkdir"), {sharedTmp + QLatin1Char('/') + leaf}), 0);
         },
         true},
        {"no private folder anywhere",
         [leaf](const QString& sharedTmp, const QString& home, QProcess&) {
             ASSERT_EQ(testsupport::runAsNobody(QStringLiteral("/bin/mkdir"), {sharedTmp + QLatin1Char('/') + leaf}), 0);
             ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.cache")));
             QFile spoilt(home + QStringLiteral("/.cache/") + leaf);
             ASSERT_TRUE(spoilt.open(QIODevice::WriteOnly));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun run;
        QString sharedTmp, home;
        useSharedTmpAndOwnHome(run, &sharedTmp, &home);
        if (::testing::Test::HasFatalFailure())
            return;
        QProcess holder;
        c.arrange(sharedTmp, home, holder);
        if (::testing::Test::HasFatalFailure())
            return;

        auto program = run.start({QStringLiteral("/debug")});
        ASSERT_TRUE(program->waitForStarted(10000));
        if (c.starts) {
            ASSERT_TRUE(startsAndShowsItsWindow(run, *program)) << program->readAllStandardError().toStdString();
            terminateInOrder(*program);
        } else {
            ASSERT_TRUE(program->waitForFinished(60000));
            EXPECT_EQ(program->exitCode(), 1);
            const QString err = QString::fromLocal8Bit(program->readAllStandardError());
            EXPECT_TRUE(err.contains(QStringLiteral("Arvo Capture v4: cannot start: the single-copy test failed"))) << err.toStdString();
            EXPECT_TRUE(err.contains(QStringLiteral("refused"))) << err.toStdString();
            EXPECT_TRUE(run.debugLogText().contains(QStringLiteral("the single-copy test failed"))) << run.debugLogText().toStdString();
        }
        holder.closeWriteChannel();
        holder.waitForFinished(10000);
    }
}

// Switches that would put other settings in place of the station's ask first: "/FORCEWIZARD"
// before it removes every log's settings, "/RESTOREBACKUP" for the backup to restore. With no
// display nobody can answer, so the switch is refused with a line on stderr, the configuration
// stays as it was and the program starts (a restore used to wait for ever on its folder chooser).
TEST(HarvestorProgram, SettingsSwitchesWithoutADisplayKeepTheSettings)
{
    for (const char* sw : {"/FORCEWIZARD", "/RESTOREBACKUP"}) {
        SCOPED_TRACE(sw);
        ProgramRun run;
        const QString capture = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture");
        const QString logFolder = run.folder + QStringLiteral("/Station log");
        {
            platform::RegistryStore store(run.registry);
            ASSERT_TRUE(store.setValue(capture, QStringLiteral("LogCount"), 1));
            ASSERT_TRUE(store.setValue(capture + QStringLiteral("\\Logger1"), QStringLiteral("LogPath"), logFolder));
            ASSERT_TRUE(store.setValue(capture + QStringLiteral("\\Logger1"), QStringLiteral("Enabled"), 0));
        }
        auto program = run.start({QString::fromLatin1(sw), QStringLiteral("/debug")});
        ASSERT_TRUE(program->waitForStarted(10000));
        ASSERT_TRUE(startsAndShowsItsWindow(run, *program));
        terminateInOrder(*program);
        const QString err = QString::fromLocal8Bit(program->readAllStandardError());
        const QString refused = QString::fromLatin1(sw) + QStringLiteral(" refused");
        EXPECT_TRUE(err.contains(refused)) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("Are you sure"))) << err.toStdString();
        EXPECT_TRUE(run.debugLogText().contains(refused));
        platform::RegistryStore store(run.registry);
        EXPECT_EQ(store.value(capture + QStringLiteral("\\Logger1"), QStringLiteral("LogPath")), QVariant(logFolder));
        EXPECT_EQ(store.value(capture, QStringLiteral("LogCount")), QVariant(1));
    }
}

// A settings store that exists but cannot be read is left alone; the program, which could load no
// log and save nothing, does not start and says why (it used to end on a failed write of a first
// log's settings).
TEST(HarvestorProgram, AnUnreadableSettingsStoreIsReported)
{
    ProgramRun run;
    ASSERT_TRUE(QDir().mkpath(run.registry));   // a folder where the store's file belongs
    auto program = run.start({QStringLiteral("/debug")});
    ASSERT_TRUE(program->waitForFinished(60000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 1);
    const QString err = QString::fromLocal8Bit(program->readAllStandardError());
    const QString said = QStringLiteral("cannot start: the settings store %1 cannot be read (not a regular file)").arg(run.registry);
    EXPECT_TRUE(err.contains(said)) << err.toStdString();
    EXPECT_TRUE(run.debugLogText().contains(said)) << run.debugLogText().toStdString();
    EXPECT_TRUE(QFileInfo(run.registry).isDir());
    EXPECT_TRUE(QDir(run.registry).isEmpty());
}

}  // namespace

namespace {

// A settings store that is damaged is no first run: the program does not put a default log in
// place of the station's loggers, nor records a logger somewhere else than it was meant to (the one
// of two paths it read last, a folder below wherever it was started), does not start and says why;
// the store and the log folder stay byte for byte, and nothing is made elsewhere. A count of 0 that
// leaves out only a disabled logger (the store the deletion of the last enabled log leaves) is no
// damage: the program starts with log 1 disabled.
TEST(HarvestorProgram, ADamagedSettingsStoreIsNotAFirstRun)
{
    const QByteArray capture = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindle\\Arvo v4\\Capture]\n";
    const QByteArray loggerKey = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindle\\Arvo v4\\Capture\\Logger1]\n";
    const QByteArray enabled = "\"Enabled\"=dword:00000001\n";
    QByteArray random(4096, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + (i >> 3) * 104729) & 0xff);
    const QByteArray logger1 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindle\\Arvo v4\\Capture\\Logger1";
    const struct {
        const char* what;
        QByteArray store;   // "<log>" stands for the log folder, "<other>" for another folder
        QString said;       // empty: the program starts
    } cases[] = {
        {"no LogCount line", "Arvo registry 1\n\n" + capture + "\"ServerName\"=\"studio\"\n\n" + loggerKey + "\"LogPath\"=\"<log>\"\n" + enabled,
         QStringLiteral("it holds loggers but no LogCount")},
        {"a damaged LogCount line", "Arvo registry 1\n\n" + capture + "\"LogCount\"=dword:0000zz01\n\n" + loggerKey + "\"LogPath\"=\"<log>\"\n" + enabled,
         QStringLiteral("line 4 does not parse")},
        {"a LogCount that is no number", "Arvo registry 1\n\n" + capture + "\"LogCount\"=\"one\"\n\n" + loggerKey + "\"LogPath\"=\"<log>\"\n" + enabled,
         QStringLiteral("its LogCount is not a number")},
        {"a LogCount of 0 beside an enabled logger", "Arvo registry 1\n\n" + capture + "\"LogCount\"=dword:00000000\n\n" + loggerKey + "\"LogPath\"=\"<log>\"\n" + enabled,
         QStringLiteral("its LogCount 0 leaves out the enabled Logger1")},
        {"a second LogCount line of 0", "Arvo registry 1\n\n" + capture + "\"LogCount\"=dword:00000001\n\"LogCount\"=dword:00000000\n\n" + loggerKey + "\"LogPath\"=\"<log>\"\n" + enabled,
         QStringLiteral("line 5 gives the value \"LogCount\" of [HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindle\\Arvo v4\\Capture] a second time")},
        {"a second LogPath line", "Arvo registry 1\n\n" + capture + "\"LogCount\"=dword:00000001\n\n" + loggerKey + "\"LogPath\"=\"<log>\"\n" + enabled + "\"LogPath\"=\"<other>\"\n",
         QStringLiteral("line 9 gives the value \"LogPath\" of [") + QString::fromLatin1(logger1) + QStringLiteral("] a second time")},
        {"a second Logger1 key", "Arvo registry 1\n\n" + capture + "\"LogCount\"=dword:00000001\n\n" + loggerKey + "\"LogPath\"=\"<log>\"\n" + enabled + "\n" + loggerKey + "\"LogPath\"=\"<other>\"\n",
         QStringLiteral("line 10 names the key [") + QString::fromLatin1(logger1) + QStringLiteral("] a second time")},
        {"a LogPath that is no full path", "Arvo registry 1\n\n" + capture + "\"LogCount\"=dword:00000001\n\n" + loggerKey + "\"LogPath\"=\"Log1\"\n" + enabled,
         QStringLiteral("the LogPath \"Log1\" of Logger1 is no full path")},
        {"an enabled logger without LogPath", "Arvo registry 1\n\n" + capture + "\"LogCount\"=dword:00000001\n\n" + loggerKey + enabled + "\"Autostart\"=dword:ffffffff\n",
         QStringLiteral("the enabled Logger1 names no LogPath")},
        {"random bytes", random, QStringLiteral("does not parse")},
        {"a LogCount of 0 beside a disabled logger", "Arvo registry 1\n\n" + capture + "\"LogCount\"=dword:00000000\n\n" + loggerKey + "\"LogPath\"=\"<log>\"\n",
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun run;
        const QString logFolder = run.folder + QStringLiteral("/News");
        const QByteArray settings = "[General]\r\nName=News\r\n[LogSettings]\r\nSegmentsPerHour=60\r\n";
        ASSERT_TRUE(QDir().mkpath(logFolder));
        {
            QFile f(logFolder + QStringLiteral("/Arvo.ini"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(settings);
        }
        const QString otherFolder = run.folder + QStringLiteral("/Elsewhere");
        const QByteArray store =
            QByteArray(c.store).replace("<log>", QFile::encodeName(logFolder)).replace("<other>", QFile::encodeName(otherFolder));
        {
            QFile f(run.registry);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(store), store.size());
        }
        auto program = run.start({QStringLiteral("/debug")});
        ASSERT_TRUE(program->waitForStarted(10000));
        if (c.said.isEmpty()) {
            ASSERT_TRUE(startsAndShowsItsWindow(run, *program)) << program->readAllStandardError().toStdString();
            terminateInOrder(*program);
            platform::RegistryStore after(run.registry);
            EXPECT_EQ(after.value(QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture"), QStringLiteral("LogCount")), QVariant(1));
            // The disabled logger keeps its folder: it is not made anew with the default one.
            EXPECT_EQ(after.value(QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture\\Logger1"), QStringLiteral("LogPath")),
                      QVariant(logFolder));
            continue;
        }
        ASSERT_TRUE(program->waitForFinished(60000));
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 1);
        const QString err = QString::fromLocal8Bit(program->readAllStandardError());
        const QString said = QStringLiteral("cannot start: the settings store %1 cannot be read (").arg(run.registry);
        EXPECT_TRUE(err.contains(said)) << err.toStdString();
        EXPECT_TRUE(err.contains(c.said)) << err.toStdString();
        EXPECT_TRUE(run.debugLogText().contains(said)) << run.debugLogText().toStdString();
        QFile f(run.registry);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), store);
        EXPECT_EQ(QDir(logFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Arvo.ini")});
        EXPECT_FALSE(QFileInfo::exists(otherFolder));
        EXPECT_FALSE(QFileInfo::exists(run.folder + QStringLiteral("/Log1")));   // below where it was started
        QFile ini(logFolder + QStringLiteral("/Arvo.ini"));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        EXPECT_EQ(ini.readAll(), settings);
    }
}

// A store whose path is a link that leads nowhere (its volume not mounted) is not replaced by a
// fresh store of a first run: the program does not start, says why, and leaves the link as it is.
TEST(HarvestorProgram, AStoreThatIsALinkToNowhereIsNotReplaced)
{
    ProgramRun run;
    const QString target = run.folder + QStringLiteral("/unmounted/registry.ini");
    ASSERT_TRUE(QFile::link(target, run.registry));
    auto program = run.start({QStringLiteral("/debug")});
    ASSERT_TRUE(program->waitForFinished(60000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 1);
    const QString err = QString::fromLocal8Bit(program->readAllStandardError());
    const QString said = QStringLiteral("cannot start: the settings store %1 cannot be read (it is a link to %2, which does not exist)")
                             .arg(run.registry, target);
    EXPECT_TRUE(err.contains(said)) << err.toStdString();
    EXPECT_TRUE(run.debugLogText().contains(said)) << run.debugLogText().toStdString();
    EXPECT_TRUE(QFileInfo(run.registry).isSymLink());
    EXPECT_EQ(QFileInfo(run.registry).symLinkTarget(), target);
    EXPECT_FALSE(QFileInfo::exists(run.folder + QStringLiteral("/unmounted")));
}

}  // namespace

namespace {

// A log's settings file holds the DLS service passwords: one that others could read (restored from
// a copy, made by an older version) is closed to them when the program writes to it at its start,
// and stays so.
TEST(HarvestorProgram, ALogSettingsFileHoldingAPasswordIsClosedToOthers)
{
    ProgramRun run;
    const QString capture = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture");
    const QString logFolder = run.folder + QStringLiteral("/Station log");
    ASSERT_TRUE(QDir().mkpath(logFolder));
    {
        platform::RegistryStore store(run.registry);
        ASSERT_TRUE(store.setValue(capture, QStringLiteral("LogCount"), 1));
        ASSERT_TRUE(store.setValue(capture + QStringLiteral("\\Logger1"), QStringLiteral("LogPath"), logFolder));
        ASSERT_TRUE(store.setValue(capture + QStringLiteral("\\Logger1"), QStringLiteral("Enabled"), 0));
    }
    const QString ini = logFolder + QStringLiteral("/Arvo.ini");
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[General]\r\nName=News\r\n[LogSettings]\r\nSegmentsPerHour=60\r\n"
                "[ZIR]\r\nEnabled=1\r\nLogServiceName=News\r\nLogServicePassword=Kq5tZ\r\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(ini).constData(), 0644), 0);

    auto program = run.start({QStringLiteral("/debug")});
    ASSERT_TRUE(program->waitForStarted(10000));
    ASSERT_TRUE(startsAndShowsItsWindow(run, *program)) << program->readAllStandardError().toStdString();
    terminateInOrder(*program);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(ini).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(run.debugLogText().contains(QStringLiteral("The log settings file %1 was open to other users (mode 644)").arg(ini)))
        << run.debugLogText().toStdString();
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("LogServicePassword=Kq5tZ"));
}

}  // namespace

namespace {

// Started outside a login (no runtime folder), the program keeps its single-copy lock in one place
// of its user's own: another user who makes the message folder's name in the shared temporary
// folder, lets a first copy start elsewhere and then takes the name away, gets no second copy
// started beside it. Without any home folder to keep the lock in, the program says so and stops.
TEST(HarvestorProgram, AnotherUserCannotGetASecondCopyStarted)
{
    if (!testsupport::canRunAsNobody())
        GTEST_SKIP() << "needs root to run a helper as another user";
    const QString leaf = QStringLiteral("arvo-msg-%1").arg(::geteuid());
    ProgramRun run;
    QString sharedTmp, home;
    useSharedTmpAndOwnHome(run, &sharedTmp, &home);
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_EQ(testsupport::runAsNobody(QStringLiteral("/bin/mkdir"), {sharedTmp + QLatin1Char('/') + leaf}), 0);

    auto first = run.start({QStringLiteral("/debug")});
    ASSERT_TRUE(first->waitForStarted(10000));
    ASSERT_TRUE(startsAndShowsItsWindow(run, *first)) << first->readAllStandardError().toStdString();
    ASSERT_EQ(testsupport::runAsNobody(QStringLiteral("/bin/rmdir"), {sharedTmp + QLatin1Char('/') + leaf}), 0);

    auto second = run.start({});
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitCode(), 1);
    const QString err = QString::fromLocal8Bit(second->readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("Arvo Capture v4 is already running"))) << err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/.cache/") + leaf + QStringLiteral("/arvo-harvestor-%1.lock").arg(::geteuid())));
    terminateInOrder(*first);

    // A user whose account has no home folder, started without $HOME: no lock in the shared
    // temporary folder, a refusal that names the place it needs.
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    QProcessEnvironment env = run.env;
    env.remove(QStringLiteral("HOME"));
    QProcess homeless;
    homeless.setProcessEnvironment(env);
    homeless.start(QStringLiteral("/usr/bin/setpriv"),
                   {QStringLiteral("--reuid=%1").arg(nobody->pw_uid), QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                    QStringLiteral("--clear-groups"), QStringLiteral(HARVESTOR_PROGRAM), QStringLiteral("/debug")});
    ASSERT_TRUE(homeless.waitForFinished(60000));
    EXPECT_EQ(homeless.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(homeless.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("Arvo Capture v4: cannot start: the single-copy test failed"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QFile::decodeName(nobody->pw_dir) + QStringLiteral("/.cache"))) << said.toStdString();
    QDirIterator inTmp(sharedTmp, {QStringLiteral("*.lock")}, QDir::Files | QDir::System, QDirIterator::Subdirectories);
    EXPECT_FALSE(inTmp.hasNext()) << inTmp.next().toStdString();
}

}  // namespace
