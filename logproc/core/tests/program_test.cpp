// The program as the capture program runs it: one copy at a time, a failed conversion retried by the
// next pass, and a kill at any step of a replacement losing no audio.
#include "logprocfixture.h"
#include "processrunner.h"

#include "platform/registry/registrystore.h"
#include "shared/logmodel/clog.h"
#include "testsupport/otheruser.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace logprocfixture;
using namespace logproctest;

namespace {

QProcessEnvironment envWith(const QString& name, const QString& value)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(name, value);
    return env;
}

QString toolFolderWith(const QByteArray& script)
{
    const QString root = testsupport::makeTempFolder("tool");
    const QString dir = root + "/Brindle Shared/Reencoder";
    QDir().mkpath(dir);
    QFile f(dir + "/reencode");
    f.open(QIODevice::WriteOnly);
    f.write(script);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return root;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { platform::RegistryStore::instance().deleteKey(kListKey); }
};

}  // namespace

TEST_F(ProgramTest, OneCopyAtATime)
{
    setLogCount(0);
    // A stale id naming a running process of another program does not block the start.
    platform::RegistryStore::instance().setValue(kListKey, "LastProcessID", int(QCoreApplication::applicationPid()));
    CaptureEndpoint capture;
    auto first = startProcessor({"/KEEPALIVE", "/SILENT", kListKey});
    ASSERT_TRUE(pollUntil([&] {
        const auto pid = platform::RegistryStore::instance().value(kListKey, "LastProcessID");
        return pid && pid->toLongLong() == first->processId();
    }, 10000));

    const RunResult loud = runProcessor({kListKey}, 20000);
    EXPECT_TRUE(loud.finished);
    EXPECT_NE(loud.exitCode, 0);
    EXPECT_TRUE(loud.stderrText.contains("There is already a copy of the Log Processor running!")) << loud.stderrText.constData();
    const RunResult quiet = runProcessor({"/SILENT", kListKey}, 20000);
    EXPECT_NE(quiet.exitCode, 0);
    EXPECT_FALSE(quiet.stderrText.contains("already a copy"));
    const auto pid = platform::RegistryStore::instance().value(kListKey, "LastProcessID");
    EXPECT_EQ(pid->toLongLong(), first->processId());   // a refused start changes nothing

    ASSERT_TRUE(platform::sendCopyDataText("Log Processor", "SHUTDOWN"));
    const RunResult stopped = waitProcessor(*first, 20000);
    EXPECT_TRUE(stopped.finished);
    EXPECT_EQ(stopped.exitCode, 0);
    EXPECT_TRUE(pollUntil([&] { return capture.texts.contains("IDLE"); }, 5000));
}

// Without a log to work on (none configured, or a stray word taken as the key) the processor ends
// with a line that says why instead of waiting for the next hour.
TEST_F(ProgramTest, EndsWithAClearLineWhenThereIsNothingToDo)
{
    const struct {
        const char* what;
        QStringList arguments;
        const char* said;
        bool listed;          // the program's log list exists (with no log in it)
        bool blamesTheWord;   // the line says a word of the command line was taken as the key
    } cases[] = {
        {"no log configured", {"/SILENT", kListKey}, "No log to process under HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindle", true,
         false},
        {"a stray word", {"/SILENT", "stray"}, "The log list key HKEY_LOCAL_MACHINE\\stray does not exist", true, true},
        {"never configured", {"/SILENT"},
         "The log list key HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindle\\Arvo v4\\Capture does not exist", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.listed)
            setLogCount(0);
        else
            platform::RegistryStore::instance().deleteKey(kListKey);
        const RunResult run = runProcessor(c.arguments, 60000);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.stderrText.contains(c.said)) << run.stderrText.constData();
        EXPECT_EQ(run.stderrText.contains("taken as the key"), c.blamesTheWord) << run.stderrText.constData();
    }
    // A settings store that cannot be read is named as the reason, and left alone.
    const QString unreadable = testsupport::makeTempFolder("unreadable store") + "/registry.ini";
    ASSERT_TRUE(QDir().mkpath(unreadable));
    const RunResult run = runProcessor({"/SILENT", kListKey}, 60000, envWith("ARVO_REGISTRY_FILE", unreadable));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.stderrText.contains("cannot start: the settings store " + unreadable.toLocal8Bit() + " cannot be read"))
        << run.stderrText.constData();
    EXPECT_TRUE(QFileInfo(unreadable).isDir());
}

// Started outside a login (no runtime folder), the processor keeps its single-copy lock where only
// its user can write: another user's lock of that name in the shared temporary folder does not keep
// it from running. When no private folder can be had at all, the refusal says why.
TEST_F(ProgramTest, AnotherUserCannotKeepItFromRunning)
{
    if (!testsupport::canRunAsNobody())
        GTEST_SKIP() << "needs root to run a helper as another user";
    const QString leaf = QStringLiteral("arvo-msg-%1").arg(::geteuid());
    for (const bool spoilAll : {false, true}) {
        SCOPED_TRACE(spoilAll ? "no private folder anywhere" : "a lock held by another user");
        setLogCount(0);
        const QString sharedTmp = testsupport::makeTempFolder("shared tmp");
        const QString home = testsupport::makeTempFolder("home");
        testsupport::openFolderToEveryone(sharedTmp);
        QProcess holder;
        if (spoilAll) {
            ASSERT_EQ(testsupport::runAsNobody("/bin/mkdir", {sharedTmp + "/" + leaf}).value_or(-1), 0);
            ASSERT_TRUE(QDir().mkpath(home + "/.cache"));
            QFile spoilt(home + "/.cache/" + leaf);
            ASSERT_TRUE(spoilt.open(QIODevice::WriteOnly));
        } else {
            const QString lock = sharedTmp + QStringLiteral("/arvo-logproc-%1.lock").arg(::geteuid());
            holder.start("/usr/sbin/runuser", {"-u", "nobody", "--", "flock", "-x", lock, "cat"});
            ASSERT_TRUE(pollUntil([&] {
                const int fd = ::open(QFile::encodeName(lock).constData(), O_RDONLY | O_CLOEXEC);
                const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
                if (fd >= 0)
                    ::close(fd);
                return held;
            }, 20000));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("XDG_RUNTIME_DIR");
        env.remove("XDG_CACHE_HOME");
        env.insert("TMPDIR", sharedTmp);
        env.insert("HOME", home);
        auto p = startProcessor({"/SILENT", kListKey}, env);
        const qint64 pid = p->processId();
        const RunResult run = waitProcessor(*p, 60000);
        holder.closeWriteChannel();
        holder.waitForFinished(10000);
        ASSERT_TRUE(run.finished);
        EXPECT_FALSE(run.stderrText.contains("already a copy")) << run.stderrText.constData();
        const auto stored = platform::RegistryStore::instance().value(kListKey, "LastProcessID");
        if (spoilAll) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(run.stderrText.contains("cannot start: the single-copy test failed")) << run.stderrText.constData();
            EXPECT_TRUE(run.stderrText.contains("refused")) << run.stderrText.constData();
            EXPECT_FALSE(stored.has_value() && stored->toLongLong() == pid);
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.stderrText.constData();
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(stored->toLongLong(), pid);
        }
    }
}

// A file size limit (a quota, a full small disk) makes writes fail; the program reports them and ends
// normally instead of being killed by the limit's signal with a file half written.
TEST_F(ProgramTest, AFileSizeLimitFailsWritesWithoutEndingTheProgram)
{
    const QString root = testsupport::makeTempFolder("fsize");
    const QString log = makeLog(root, "Limited", {{"pcm", "ima", "mp3"}});
    registerLogger(1, log);
    setLogCount(1);
    const QString folder = hourFolder(log, today() - 2, 9);
    writeInf(log, today() - 2, 9, {"past", "future", "future"});
    writeAudio(folder + "/090000A.wav", "pcm", 2);
    const QByteArray before = readAll(folder + "/090000A.wav");

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setChildProcessModifier([] {
        const rlimit none{0, 0};   // no file may grow at all: the debug log and the settings store fail
        ::setrlimit(RLIMIT_FSIZE, &none);
    });
    p.start(QStringLiteral(AGETRIM_PATH), {"/DEBUG", "/SILENT", kListKey});
    ASSERT_TRUE(p.waitForStarted(10000));
    const RunResult run = waitProcessor(p, 60000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by signal " << p.exitCode();
    EXPECT_EQ(readAll(folder + "/090000A.wav"), before);   // the hour it could not standardise is as it was
}

// An enabled logger whose folder holds no settings file (the disk it is on not mounted) or is no
// full path is not processed, and the capture program hears why (its error list), not only the
// debug log; nothing is made in either place, and the other loggers are processed.
TEST_F(ProgramTest, ALoggerItCannotProcessIsToldToTheCaptureProgram)
{
    const QString root = testsupport::makeTempFolder("unmounted");
    const QString log = makeLog(root, "Present", {{"pcm", "ima", "mp3"}});
    const QString unmounted = root + "/Unmounted";
    ASSERT_TRUE(QDir().mkpath(unmounted));
    registerLogger(1, unmounted);
    registerLogger(2, "Relative");
    registerLogger(3, log);
    setLogCount(3);
    const QString due = hourFolder(log, today() - 3, 4);
    writeInf(log, today() - 3, 4, {"-1", "-1", "-1"});
    writeAudio(due + "/040000A.wav", "pcm", 0.5);

    CaptureEndpoint capture;
    const RunResult run = runProcessor({"/SILENT", kListKey}, 60000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_TRUE(pollUntil([&] { return capture.texts.contains("IDLE"); }, 5000));
    const QStringList told = capture.texts.filter("PrepareListError:");
    EXPECT_EQ(told, (QStringList{"PrepareListError:Logger1 is not processed: its folder " + unmounted +
                                     " holds no settings file (Arvo.ini), as when the disk it is on is not mounted",
                                 "PrepareListError:Logger2 is not processed: its LogPath \"Relative\" is no full path"}))
        << capture.texts.join("|").toStdString();
    EXPECT_TRUE(QDir(unmounted).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(due));   // the logger that is there is processed
}

// Every file and folder under a log folder, with what each file holds.
static QMap<QString, QByteArray> folderContents(const QString& folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(folder).relativeFilePath(path);
        out.insert(name, it.fileInfo().isDir() ? QByteArray("(folder)") : readAll(path));
    }
    return out;
}

// A log whose settings file is damaged as the capture program refuses it (empty, no text, cut
// short) is not processed by defaults: said to the capture program, its folder left byte for byte
// with nothing new in it, though an hour there is due; the other log is processed.
TEST_F(ProgramTest, ALogWithADamagedSettingsFileIsLeftAsItIs)
{
    const struct {
        const char* what;
        std::function<QByteArray(const QByteArray& whole)> damage;
        const char* said;
    } cases[] = {
        {"cut at 40 %", [](const QByteArray& whole) { return whole.left(whole.size() * 2 / 5); },
         "it ends before the [LogicLines] section every settings file holds"},
        {"empty", [](const QByteArray&) { return QByteArray(); }, "it is empty"},
        {"4,096 NUL bytes", [](const QByteArray&) { return QByteArray(4096, '\0'); }, "it is not text"},
        {"in UTF-16", [](const QByteArray& whole) {
             const QString text = QString::fromLatin1(whole);
             return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
         }, "it is not text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::RegistryStore::instance().deleteKey(kListKey);
        const QString root = testsupport::makeTempFolder("damaged settings");
        const QString damaged = makeLog(root, "Damaged", {{"pcm", "ima", "mp3"}});
        const QString good = makeLog(root, "Good", {{"pcm", "ima", "mp3"}});
        registerLogger(1, damaged);
        registerLogger(2, good);
        setLogCount(2);
        QString due;
        for (const QString& log : {damaged, good}) {
            due = hourFolder(log, today() - 4, 9);
            writeInf(log, today() - 4, 9, {"-1", "-1", "-1"});
            writeAudio(due + "/090000A.wav", "pcm", 0.5);
        }
        const QString settings = CLog::SettingsFilePath(damaged);
        const QByteArray bytes = c.damage(readAll(settings));
        {
            QFile f(settings);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(bytes), bytes.size());
        }
        const QMap<QString, QByteArray> before = folderContents(damaged);

        CaptureEndpoint capture;
        const RunResult run = runProcessor({"/SILENT", kListKey}, 60000);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_TRUE(pollUntil([&] { return capture.texts.contains("IDLE"); }, 5000));
        EXPECT_EQ(capture.texts.filter("PrepareListError:"),
                  QStringList{"PrepareListError:Logger1 is not processed: its settings file " + settings + " is damaged (" +
                              c.said + "); its folder is left as it is"})
            << capture.texts.join("|").toStdString();
        const QMap<QString, QByteArray> after = folderContents(damaged);
        QStringList changed;
        for (const QString& name : before.keys())
            if (!after.contains(name))
                changed << "deleted " + name;
            else if (after.value(name) != before.value(name))
                changed << "changed " + name;
        for (const QString& name : after.keys())
            if (!before.contains(name))
                changed << "made " + name;
        EXPECT_EQ(changed, QStringList());
        EXPECT_FALSE(QFileInfo::exists(due));   // the good log's hour is processed
    }
}

TEST_F(ProgramTest, FailedConversionIsRetriedByTheNextPass)
{
    const QString root = testsupport::makeTempFolder("retry");
    const QString log = makeLog(root, "Retry", {{"pcm", "ima", "mp3"}});
    registerLogger(1, log);
    setLogCount(1);
    const QString folder = hourFolder(log, today() - 2, 9);
    const QString inf = writeInf(log, today() - 2, 9, {"-1", "past", "future"});
    writeAudio(folder + "/090000A.wav", "pcm", 2);
    const QByteArray before = readAll(folder + "/090000A.wav");

    CaptureEndpoint capture;
    const RunResult failed = runProcessor({"/SILENT", kListKey}, 60000,
                                          envWith("ARVO_COMMON_FILES", toolFolderWith("#!/bin/sh\nexit 0\n")));
    ASSERT_TRUE(failed.finished);
    EXPECT_EQ(failed.exitCode, 0);
    ASSERT_TRUE(pollUntil([&] { return capture.texts.contains("IDLE"); }, 5000));
    EXPECT_TRUE(capture.texts.contains("FileArchiveError:" + folder + "/090000A.wav")) << capture.texts.join("|").toStdString();
    EXPECT_EQ(readAll(folder + "/090000A.wav"), before);
    EXPECT_NE(readPoint(inf, "ArchiveAudioAt"), "-1");

    const RunResult good = runProcessor({"/SILENT", kListKey}, 60000);
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_EQ(readPoint(inf, "ArchiveAudioAt"), "-1");
    EXPECT_FALSE(QFileInfo::exists(folder + "/090000A.wav"));
    EXPECT_NEAR(inspect(folder + "/090000A.mp3").seconds, 2.0, 0.1);
}

// The conversion tool is started by the program's spawner, a process the program forks before it
// opens any file of a log, never by the program itself: a start never waits on a file of a share
// the program holds (a child's exec closes every file it was handed).
TEST_F(ProgramTest, TheConversionToolIsStartedByTheSpawnerNotByTheProgram)
{
    const QString root = testsupport::makeTempFolder("spawned tool");
    const QString log = makeLog(root, "Spawned", {{"pcm", "pcm", "mp3"}});
    registerLogger(1, log);
    setLogCount(1);
    const QString folder = hourFolder(log, today() - 2, 9);
    writeInf(log, today() - 2, 9, {"-1", "past", "future"});
    writeAudio(folder + "/090000a.wav", "pcm", 0.5);
    // The tool notes its parent and that one's parent, then fails: the hour stays as it is.
    const QString lineage = root + "/lineage.txt";
    const QString tools = toolFolderWith(
        "#!/bin/sh\necho \"$PPID $(awk '/^PPid:/ {print $2}' /proc/$PPID/status)\" > \"$ARVO_TEST_LINEAGE\"\nexit 1\n");
    QProcessEnvironment env = envWith("ARVO_COMMON_FILES", tools);
    env.insert("ARVO_TEST_LINEAGE", lineage);
    auto processor = startProcessor({"/SILENT", kListKey}, env);
    const qint64 pid = processor->processId();
    const RunResult run = waitProcessor(*processor, 60000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.stderrText.constData();
    const QStringList parents = QString::fromLatin1(readAll(lineage)).simplified().split(' ');
    ASSERT_EQ(parents.size(), 2) << readAll(lineage).constData();
    EXPECT_NE(parents[0].toLongLong(), pid) << "forked by the program itself";
    EXPECT_EQ(parents[1].toLongLong(), pid) << "not forked by the program's spawner";
    EXPECT_TRUE(QFileInfo(folder + "/090000a.wav").isFile());
}

// A segment's own file and its second recording ("_2") alike.
TEST_F(ProgramTest, KillAtAnyStepOfTheReplacementLosesNoAudio)
{
    struct Case {
        const char* step;
        PointSet points;
        const char* finalExt;
        const char* codec;
        const char* base;
    };
    const Case cases[] = {
        {"checked", {"past", "future", "future"}, "wav", "adpcm_ima_wav", "150000A"},
        {"renamed", {"past", "future", "future"}, "wav", "adpcm_ima_wav", "150000A"},
        {"checked", {"-1", "past", "future"}, "mp3", "mp3", "150000A"},
        {"renamed", {"-1", "past", "future"}, "mp3", "mp3", "150000A"},
        {"checked", {"past", "future", "future"}, "wav", "adpcm_ima_wav", "150000A_2"},
        {"renamed", {"-1", "past", "future"}, "mp3", "mp3", "150000A_2"},
    };
    for (const auto& c : cases) {
        platform::RegistryStore::instance().deleteKey(kListKey);
        const QString root = testsupport::makeTempFolder("kill");
        const QString log = makeLog(root, "Kill", {{"pcm", "ima", "mp3"}});
        registerLogger(1, log);
        setLogCount(1);
        const QString folder = hourFolder(log, today() - 2, 15);
        const QString inf = writeInf(log, today() - 2, 15, c.points);
        writeAudio(folder + "/" + QString(c.base) + ".wav", "pcm", 3);
        const std::string what = std::string(c.base) + " " + c.step + " " + c.finalExt;

        auto killed = startProcessor({"/SILENT", kListKey}, envWith("ARVO_LOGPROC_KILL_AT", c.step));
        const RunResult k = waitProcessor(*killed, 60000);
        ASSERT_TRUE(k.finished) << what;
        EXPECT_EQ(killed->exitStatus(), QProcess::CrashExit) << what;
        // The hour's audio is whole under the old or the new name.
        const AudioFacts oldFile = inspect(folder + "/" + QString(c.base) + ".wav");
        const AudioFacts newFile = inspect(folder + "/" + QString(c.base) + "." + QString(c.finalExt));
        EXPECT_TRUE((oldFile.ok && std::abs(oldFile.seconds - 3) < 0.1) || (newFile.ok && std::abs(newFile.seconds - 3) < 0.1))
            << what;

        const RunResult next = runProcessor({"/SILENT", kListKey}, 60000);
        EXPECT_EQ(next.exitCode, 0) << what;
        const AudioFacts done = inspect(folder + "/" + QString(c.base) + "." + QString(c.finalExt));
        EXPECT_EQ(done.codec, c.codec) << what;
        EXPECT_NEAR(done.seconds, 3, 0.1) << what;
        const QStringList left = QDir(folder).entryList(QDir::Files);
        EXPECT_TRUE(left.filter("std").isEmpty() && left.filter("arc").isEmpty()) << left.join(" ").toStdString();
        if (QString(c.finalExt) == "mp3") {
            EXPECT_FALSE(QFileInfo::exists(folder + "/" + QString(c.base) + ".wav")) << what;
        }
        EXPECT_EQ(readPoint(inf, c.points.standard == "-1" ? "ArchiveAudioAt" : "StandardAudioAt"), "-1") << what;
    }
}
