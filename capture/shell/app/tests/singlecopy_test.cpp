// One recorder per log whatever the environment: a copy of the capture program that records a log,
// and second copies started beside it by the same user with another environment (no runtime
// folder, another one, another cache or home folder, a runtime folder of another user, a settings
// store of its own that names the same log). Each second copy is refused with a clear message,
// makes nothing of its own, and the log is left as the first copy alone recorded it.
#include "capture/shell/app/tests/programrun.h"
#include "demo/demolog.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "testsupport/otheruser.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the built capture program as child processes and judges them from outside, by exit code,
// standard error and the files they leave. The fixture first writes a log and its settings from
// the test process, then takes a snapshot of the environment that each child's own is derived
// from. The test waits until the first copy is recording, because a refusal proves something only
// while that copy holds the store and the log. A table of cases then alters one environment at a
// time and names the reason expected in the refusal. The first copy is stopped last, so its exit
// and its files also show whether any second copy disturbed it.
const QString kCaptureKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture");

// Joins the files' contents with nothing between them, which is enough for a search. A file that
// cannot be opened is left out, and a folder without files gives an empty string.
QString textOfFilesUnder(const QString& folder)
{
    QString all;
    for (const QString& file : programrun::filesUnder(folder)) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(f.readAll());
    }
    return all;
}

// Mode 0700 is what the XDG base directory specification asks of a runtime folder, so the folder's
// mode gives a copy no reason to turn it down.
QString privateFolder(const QString& hint)
{
    const QString folder = testsupport::makeTempFolder(hint);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

class SingleCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's own devices, so the log is seeded on the first sound card as the copies have it.
        qputenv("ARVO_VIRTUAL_DEVICES", "in:tone:440;out:sink");
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        root = testsupport::makeTempFolder(QStringLiteral("single copy"));
        logFolder = root + QStringLiteral("/News");
        // A fatal failure here or below makes GoogleTest skip the test body, so no copy starts on
        // a half-seeded log.
        ASSERT_TRUE(QDir().mkpath(logFolder));
        CLog log;
        log.LoadDefaults(LogSettings::All);
        log.setName(QStringLiteral("News"));
        log.setlogNum(1);
        // 120 segments an hour make each one 30 s long, so the first copy may pass through several
        // while the cases run.
        log.setNumLogSegmentsPerHour(120);
        DemoLog::setOutputs(log, {DemoLog::wavFormat(44100, 2)});
        ASSERT_TRUE(DemoLog::saveAutostartLog(log, logFolder, 44100, 2));
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LogCount"), 1);
        RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0);
        // Taken after the qputenv calls above, since the snapshot does not follow later changes to
        // the environment.
        base = QProcessEnvironment::systemEnvironment();
        base.insert(QStringLiteral("ARVO_CAPTURE_DATA"), root + QStringLiteral("/data"));
    }

    // Returns without waiting for the process to start. The caller owns it, and QProcess kills a
    // child still running when it is destroyed, so an assertion that ends the test early leaves no
    // copy behind.
    std::unique_ptr<QProcess> start(const QProcessEnvironment& env) const
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(HARVESTOR_PROGRAM), {QStringLiteral("/debug")});
        return p;
    }

    // The environment of a copy with a debug log folder of its own.
    QProcessEnvironment copyEnvironment(const QString& name) const
    {
        QProcessEnvironment env = base;
        // A state folder for each name, such as "state first", keeps one copy's debug log apart
        // from another's.
        env.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/state ") + name);
        return env;
    }

    QString root;
    QString logFolder;
    QProcessEnvironment base;
};

TEST_F(SingleCopy, ACopyOfAnotherEnvironmentIsRefused)
{
    const QString uid = QString::number(::geteuid());
    // For user 1000 this is "/arvo-msg-1000", the entry looked for later in each folder a refused
    // copy was given.
    const QString leaf = QStringLiteral("/arvo-msg-") + uid;
    QProcessEnvironment firstEnv = copyEnvironment(QStringLiteral("first"));
    auto first = start(firstEnv);
    ASSERT_TRUE(first->waitForStarted(10000));
    // It records: the segment's file is there.
    const auto recording = [&] {
        for (const QString& file : programrun::filesUnder(logFolder)) {
            if (file.endsWith(QLatin1String(".wav.part")))
                return true;
        }
        return false;
    };
    // Also ends when the first copy exits, so the next line reports its error output at once
    // instead of after a minute.
    ASSERT_TRUE(testsupport::pollUntil([&] { return first->state() == QProcess::NotRunning || recording(); }, 60000));
    ASSERT_EQ(first->state(), QProcess::Running) << first->readAllStandardError().toStdString();

    struct Case {
        const char* what;
        // Changes env in place and adds the folders in which the refused copy must not create the
        // leaf entry.
        std::function<bool(QProcessEnvironment& env, QStringList& mustStayEmpty)> arrange;   // false: skipped here
        QString why;
    };
    const QString store = base.value(QStringLiteral("ARVO_REGISTRY_FILE"));
    const QString ownStore = root + QStringLiteral("/own store/registry.ini");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(ownStore).path()));
    // Copied after SetUp has written the settings, so this store names the same log. QFile::copy
    // creates no folders, hence the mkpath before it.
    ASSERT_TRUE(QFile::copy(store, ownStore));
    const QString storeHeld = QStringLiteral("another copy runs with the settings store ") + store;
    const Case cases[] = {
        {"without a runtime folder",
         [](QProcessEnvironment& env, QStringList&) {
             env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
             return true;
         },
         storeHeld},
        {"with another runtime folder",
         [](QProcessEnvironment& env, QStringList& empty) {
             const QString runtime = privateFolder(QStringLiteral("runtime"));
             env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
             empty << runtime;
             return true;
         },
         storeHeld},
        {"with another cache folder",
         [](QProcessEnvironment& env, QStringList& empty) {
             const QString cache = privateFolder(QStringLiteral("cache"));
             // An inherited runtime folder would still be common to both copies, so it is taken
             // away for the cache folder to matter.
             env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
             env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
             empty << cache;
             return true;
         },
         storeHeld},
        {"with another home folder",
         [](QProcessEnvironment& env, QStringList& empty) {
             const QString home = privateFolder(QStringLiteral("home"));
             env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
             // By the XDG convention the cache folder lies under HOME only when XDG_CACHE_HOME is
             // unset.
             env.remove(QStringLiteral("XDG_CACHE_HOME"));
             env.insert(QStringLiteral("HOME"), home);
             empty << home;
             return true;
         },
         storeHeld},
        {"with a runtime folder of another user",
         [](QProcessEnvironment& env, QStringList& empty) {
             // Where the test cannot act as the other user or hand the folder over, the case is
             // passed over without failing.
             if (!testsupport::canRunAsNobody())
                 return false;
             const QString runtime = privateFolder(QStringLiteral("nobody's runtime"));
             const QString cache = privateFolder(QStringLiteral("cache beside it"));
             if (!testsupport::giveToNobody(runtime))
                 return false;
             env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
             env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
             // Only the cache folder is checked, as the runtime folder now belongs to the other
             // user.
             empty << cache;
             return true;
         },
         storeHeld},
        {"with a settings store of its own that names the same log",
         [ownStore](QProcessEnvironment& env, QStringList& empty) {
             const QString runtime = privateFolder(QStringLiteral("runtime"));
             env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
             // With the store no longer shared, the log's folder is what the two copies have in
             // common, so the expected reason names that folder instead.
             env.insert(QStringLiteral("ARVO_REGISTRY_FILE"), ownStore);
             empty << runtime;
             return true;
         },
         QStringLiteral("another copy records the log in ") + logFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment env = copyEnvironment(QString::fromLatin1(c.what));
        QStringList mustStayEmpty;
        if (!c.arrange(env, mustStayEmpty))
            continue;
        // Read afresh for each case, to be compared once the copy has ended. A file that cannot be
        // opened gives empty bytes here, but the later ASSERT_TRUE on opening it stops the test.
        const QString ownStoreBefore = QString::fromUtf8([&] {
            QFile f(ownStore);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }());
        auto second = start(env);
        // A copy that is still alive after a minute was not refused; it is asked to stop before
        // the next case so that it does not disturb that one.
        if (!second->waitForFinished(60000)) {
            ::kill(pid_t(second->processId()), SIGTERM);
            second->waitForFinished(60000);
            ADD_FAILURE() << "the second copy ran beside the first";
            continue;
        }
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        // A refusal is an orderly exit with code 1, unlike a crash or the 0 of a normal stop.
        EXPECT_EQ(second->exitCode(), 1);
        const QString err = QString::fromLocal8Bit(second->readAllStandardError());
        EXPECT_TRUE(err.contains(QStringLiteral("Arvo Capture v4 is already running (") + c.why + QLatin1Char(')')))
            << err.toStdString();
        // The refusal must come before the copy gets as far as loading the log. Only this case's
        // state folder is searched, since the first copy writes its log elsewhere.
        EXPECT_FALSE(textOfFilesUnder(env.value(QStringLiteral("XDG_STATE_HOME"))).contains(QLatin1String("Loading Log")));
        for (const QString& folder : mustStayEmpty)
            EXPECT_FALSE(QFileInfo::exists(folder + leaf)) << folder.toStdString();
        QFile f(ownStore);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(f.readAll()), ownStoreBefore);
    }
    EXPECT_EQ(first->state(), QProcess::Running);

    ::kill(pid_t(first->processId()), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(60000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    // What a second recorder would have left: hidden files of segments it never finished.
    for (const QString& file : programrun::filesUnder(logFolder))
        EXPECT_FALSE(QFileInfo(file).fileName().startsWith(QLatin1Char('.'))) << file.toStdString();
}

}  // namespace
