// Tests of text messages between programs over real local sockets.
#include "platform/winmsg/messagewindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include "platform/errors/diagnostics.h"
#include "platform/profile/filelock.h"
#include "platform/winmsg/sharedfolderlock.h"
#include "platform/winmsg/singlecopylock.h"
#include "testsupport/otheruser.h"
#include "testsupport/testsandbox.h"
#include <memory>

using platform::MessageWindow;
using platform::sendCopyDataText;

namespace {

// Runs the event loop until cond holds or the time is up.
template <typename F>
bool spinUntil(F cond, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct Received {
    QStringList texts;
    explicit Received(MessageWindow& w)
    {
        QObject::connect(&w, &MessageWindow::textReceived, [this](const QString& t) { texts << t; });
    }
};

std::unique_ptr<QProcess> startHelper(const QStringList& args)
{
    auto p = std::make_unique<QProcess>();
    p->start(QStringLiteral(WINMSG_HELPER), args);
    return p;
}

QStringList numbered(const QString& prefix, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("%1 %2").arg(prefix).arg(i);
    return out;
}

// A window is found by its title in any mix of case, long titles included.
TEST(MessageWindow, TitleIsMatchedWithoutCase)
{
    const struct {
        const char* title;
        const char* target;
    } cases[] = {
        {"Log Processor", "LOG PROCESSOR"},
        {"HarvestorMsgHandler", "harvestormsghandler"},
        {"Caf\xc3\xa9 window", "CAF\xc3\x89 WINDOW"},
        {"A rather long window title that is named by its digest", "a RATHER long WINDOW title THAT is NAMED by ITS digest"},
    };
    for (const auto& c : cases) {
        MessageWindow window(QString::fromUtf8(c.title));
        ASSERT_TRUE(window.isListening()) << c.title;
        Received got(window);
        EXPECT_TRUE(sendCopyDataText(QString::fromUtf8(c.target), QStringLiteral("hello"))) << c.target;
        EXPECT_TRUE(spinUntil([&] { return !got.texts.isEmpty(); })) << c.target;
        EXPECT_EQ(got.texts, QStringList{QStringLiteral("hello")}) << c.target;
    }
}

TEST(MessageWindow, TextsFromAnotherProgramArriveInOrder)
{
    MessageWindow window(QStringLiteral("HarvestorMsgHandler"));
    ASSERT_TRUE(window.isListening());
    Received got(window);
    const QStringList texts = numbered(QStringLiteral("Progress"), 40)
        << QStringLiteral("Caf\u00e9 \u20ac \u65e5\u672c") << QString() << QStringLiteral("line\r\nbreak");
    auto sender = startHelper(QStringList{QStringLiteral("send"), QStringLiteral("HarvestorMsgHandler")} + texts);
    ASSERT_TRUE(spinUntil([&] { return sender->state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(sender->exitCode(), 0);
    ASSERT_TRUE(spinUntil([&] { return got.texts.size() >= texts.size(); }));
    EXPECT_EQ(got.texts, texts);
}

TEST(MessageWindow, SeveralSendersEachKeepTheirOrder)
{
    MessageWindow window(QStringLiteral("Log Processor"));
    Received got(window);
    const QStringList a = numbered(QStringLiteral("A"), 30);
    const QStringList b = numbered(QStringLiteral("B"), 30);
    auto sa = startHelper(QStringList{QStringLiteral("send"), QStringLiteral("Log Processor")} + a);
    auto sb = startHelper(QStringList{QStringLiteral("send"), QString::number(window.handle())} + b);   // by handle
    ASSERT_TRUE(spinUntil([&] { return sa->state() == QProcess::NotRunning && sb->state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(sa->exitCode(), 0);
    EXPECT_EQ(sb->exitCode(), 0);
    ASSERT_TRUE(spinUntil([&] { return got.texts.size() >= 60; }));
    QStringList onlyA, onlyB;
    for (const QString& t : std::as_const(got.texts))
        (t.startsWith(QLatin1Char('A')) ? onlyA : onlyB) << t;
    EXPECT_EQ(onlyA, a);
    EXPECT_EQ(onlyB, b);
}

TEST(MessageWindow, UnknownTargetsFail)
{
    EXPECT_FALSE(sendCopyDataText(QStringLiteral("Nobody Listens Here"), QStringLiteral("x")));
    EXPECT_FALSE(sendCopyDataText(QStringLiteral("123456"), QStringLiteral("x")));
    EXPECT_FALSE(sendCopyDataText(QString(), QStringLiteral("x")));
    auto sender = startHelper({QStringLiteral("send"), QStringLiteral("Nobody Listens Here"), QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_TRUE(sender->waitForFinished(10000));
    EXPECT_EQ(sender->exitCode(), 2);   // both sends failed
}

TEST(MessageWindow, WindowsOfDifferentTitlesInAnotherProgram)
{
    auto first = startHelper({QStringLiteral("listen"), QStringLiteral("HarvestorMsgHandler")});
    auto second = startHelper({QStringLiteral("listen"), QStringLiteral("Log Processor")});
    for (QProcess* p : {first.get(), second.get()})
        ASSERT_TRUE(spinUntil([&] { return p->canReadLine(); }));
    const QByteArray firstHandle = first->readLine().trimmed().mid(7);
    const QByteArray secondHandle = second->readLine().trimmed().mid(7);
    ASSERT_GT(firstHandle.toLongLong(), 0);
    ASSERT_LE(firstHandle.toLongLong(), 0x7FFFFFFF);   // fits a 32-bit window handle
    ASSERT_NE(firstHandle, secondHandle);

    EXPECT_TRUE(sendCopyDataText(QStringLiteral("HarvestorMsgHandler"), QStringLiteral("to first")));
    EXPECT_TRUE(sendCopyDataText(QString::fromLatin1(secondHandle), QStringLiteral("to second by handle")));
    EXPECT_TRUE(sendCopyDataText(QStringLiteral("Log Processor"), QStringLiteral("to second")));
    EXPECT_TRUE(sendCopyDataText(QString::fromLatin1(firstHandle), QStringLiteral("quit")));
    EXPECT_TRUE(sendCopyDataText(QStringLiteral("Log Processor"), QStringLiteral("quit")));
    ASSERT_TRUE(first->waitForFinished(10000));
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(first->readAllStandardOutput(), QByteArray("got to first\ngot quit\n"));
    EXPECT_EQ(second->readAllStandardOutput(), QByteArray("got to second by handle\ngot to second\ngot quit\n"));

    // Gone now: sending fails at once.
    EXPECT_FALSE(sendCopyDataText(QStringLiteral("Log Processor"), QStringLiteral("late")));
}

TEST(MessageWindow, KilledOwnerLeavesNoBlockingSocket)
{
    auto owner = startHelper({QStringLiteral("listen"), QStringLiteral("Crashy Window")});
    ASSERT_TRUE(spinUntil([&] { return owner->canReadLine(); }));
    ::kill(pid_t(owner->processId()), SIGKILL);
    ASSERT_TRUE(owner->waitForFinished(10000));
    EXPECT_FALSE(sendCopyDataText(QStringLiteral("Crashy Window"), QStringLiteral("x"), 500));
    MessageWindow again(QStringLiteral("Crashy Window"));   // takes over the stale name
    Received got(again);
    auto sender = startHelper({QStringLiteral("send"), QStringLiteral("Crashy Window"), QStringLiteral("hello")});
    ASSERT_TRUE(spinUntil([&] { return sender->state() == QProcess::NotRunning; }));
    EXPECT_EQ(sender->exitCode(), 0);
    EXPECT_EQ(got.texts, QStringList{QStringLiteral("hello")});
}

QByteArray frame(const QByteArray& utf8)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(utf8.size()), out.data());
    return out + utf8;
}

TEST(MessageWindow, ManyFramesOnOneConnectionAndBadFrames)
{
    MessageWindow window(QStringLiteral("Frames"));
    Received got(window);
    const QString path = platform::messageSocketFolder() + QStringLiteral("/h%1").arg(window.handle());
    QLocalSocket socket;
    socket.connectToServer(path);
    ASSERT_TRUE(socket.waitForConnected(2000));
    const QByteArray all = frame("one") + frame("two") + frame("") + frame("four \xE2\x82\xAC");
    for (char c : all) {   // byte by byte: frames split anywhere
        socket.write(&c, 1);
        socket.flush();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(spinUntil([&] { return got.texts.size() >= 4; }));
    EXPECT_EQ(got.texts, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QString(), QStringLiteral("four \u20ac")}));
    // One acknowledgement per text.
    ASSERT_TRUE(spinUntil([&] { return socket.bytesAvailable() >= 4; }));

    // A frame claiming a huge length is not ours: the connection is dropped, the window stays.
    socket.write(QByteArray("\xFF\xFF\xFF\xFF garbage"));
    socket.flush();
    ASSERT_TRUE(spinUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(got.texts.size(), 4);
    auto sender = startHelper({QStringLiteral("send"), QStringLiteral("Frames"), QStringLiteral("still here")});
    ASSERT_TRUE(spinUntil([&] { return sender->state() == QProcess::NotRunning; }));
    EXPECT_EQ(got.texts.last(), QStringLiteral("still here"));
}

TEST(MessageWindow, SameProgramAndSameTitle)
{
    MessageWindow window(QStringLiteral("Local Window"));
    Received got(window);
    EXPECT_TRUE(sendCopyDataText(QStringLiteral("local window"), QStringLiteral("direct")) ||
                sendCopyDataText(QStringLiteral("Local Window"), QStringLiteral("direct")));
    EXPECT_TRUE(sendCopyDataText(QString::number(window.handle()), QStringLiteral("by handle")));
    EXPECT_EQ(got.texts, (QStringList{QStringLiteral("direct"), QStringLiteral("by handle")}));

    // A second window cannot take a title in use; it is still reachable by its handle.
    MessageWindow twin(QStringLiteral("Local Window"));
    Received twinGot(twin);
    EXPECT_NE(twin.handle(), window.handle());
    EXPECT_TRUE(sendCopyDataText(QStringLiteral("Local Window"), QStringLiteral("first one")));
    EXPECT_TRUE(sendCopyDataText(QString::number(twin.handle()), QStringLiteral("twin")));
    EXPECT_EQ(got.texts.last(), QStringLiteral("first one"));
    EXPECT_EQ(twinGot.texts, QStringList{QStringLiteral("twin")});
}

// The end's close makes no call on the runtime folder itself: its socket files go by a thread of
// their own, nothing reaches the window from then on, and its title is free again.
TEST(MessageWindow, TheEndsCloseLeavesNoSocketAndFreesTheTitle)
{
    auto window = std::make_unique<MessageWindow>(QStringLiteral("Closing Window"));
    Received got(*window);
    const QString folder = platform::messageSocketFolder();
    const QStringList before = QDir(folder).entryList(QDir::System | QDir::Files);
    const QString byHandle = QStringLiteral("h%1").arg(window->handle());
    ASSERT_TRUE(before.contains(byHandle)) << before.join(QLatin1Char(' ')).toStdString();
    window->closeForTheEnd();
    EXPECT_FALSE(window->isListening());
    EXPECT_TRUE(spinUntil([&] { return !QDir(folder).entryList(QDir::System | QDir::Files).contains(byHandle); }));
    EXPECT_FALSE(sendCopyDataText(QString::number(window->handle()), QStringLiteral("late"), 500));
    EXPECT_FALSE(sendCopyDataText(QStringLiteral("Closing Window"), QStringLiteral("late"), 500));
    window.reset();
    EXPECT_TRUE(got.texts.isEmpty());
    MessageWindow again(QStringLiteral("Closing Window"));
    EXPECT_TRUE(again.ownsTitle());
}

// Points an environment variable elsewhere for one test; a null value unsets it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QString& value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, QFile::encodeName(value));
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

// The message layer's runtime folder, and the cache folder it falls back on.
struct RuntimeDir : ScopedEnv {
    explicit RuntimeDir(const QString& dir) : ScopedEnv("XDG_RUNTIME_DIR", dir) {}
};
struct CacheDir : ScopedEnv {
    explicit CacheDir(const QString& dir) : ScopedEnv("XDG_CACHE_HOME", dir) {}
};

struct Diagnostics {
    QStringList lines;
    Diagnostics()
    {
        platform::setDiagnosticHandler([this](const QString& t) { lines << t; });
    }
    ~Diagnostics() { platform::setDiagnosticHandler(nullptr); }
};

// A private folder that someone else made or opened, or that is a link, is never used: no socket
// or lock is made in it and nothing is sent through it. The user's own cache folder takes its
// place; when that is spoilt too, no window listens, no lock is taken, and both say why.
TEST(MessageFolder, AFolderThatIsNotPrivatelyOursIsRefused)
{
    struct Case {
        const char* what;
        std::function<bool(const QString& folder)> make;   // false: cannot be arranged here
    };
    const QList<Case> cases{
        {"owned by another user",
         [](const QString& folder) {
             return QDir().mkpath(folder) && ::geteuid() == 0 && testsupport::giveToNobody(folder);
         }},
        {"open to others", [](const QString& folder) { return QDir().mkpath(folder) && ::chmod(QFile::encodeName(folder).constData(), 0755) == 0; }},
        {"a link to a private folder",
         [](const QString& folder) {
             const QString real = folder + QStringLiteral("-real");
             return QDir().mkpath(real) && ::chmod(QFile::encodeName(real).constData(), 0700) == 0
                    && QFile::link(real, folder);
         }},
        {"a file", [](const QString& folder) {
             QFile f(folder);
             return f.open(QIODevice::WriteOnly);
         }},
    };
    const QString leaf = QStringLiteral("/arvo-msg-%1").arg(::geteuid());
    for (const Case& c : cases) {
        for (const bool cacheSpoilt : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (cacheSpoilt ? ", cache folder spoilt too" : ""));
            const QString base = testsupport::makeTempFolder(QStringLiteral("runtime"));
            const QString cache = testsupport::makeTempFolder(QStringLiteral("cache"));
            RuntimeDir runtime(base);
            CacheDir cacheDir(cache);
            const QString folder = base + leaf;
            if (!c.make(folder) || (cacheSpoilt && !c.make(cache + leaf))) {
                ADD_FAILURE() << "could not arrange the case";
                continue;
            }
            Diagnostics diag;
            MessageWindow window(QStringLiteral("Squatted"));
            platform::SingleCopyLock lock(QStringLiteral("squatted.lock"));
            const platform::SingleCopyLock::Result locked = lock.acquire();
            EXPECT_TRUE(diag.lines.join(QLatin1Char('\n')).contains(QLatin1String("refused"))) << diag.lines.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(QDir(folder).entryList(QDir::System | QDir::Files).isEmpty());
            if (cacheSpoilt) {
                EXPECT_FALSE(window.isListening());
                EXPECT_FALSE(window.ownsTitle());
                EXPECT_FALSE(sendCopyDataText(QStringLiteral("Squatted"), QStringLiteral("x"), 500));
                EXPECT_TRUE(platform::messageSocketFolder().isEmpty());
                EXPECT_EQ(locked, platform::SingleCopyLock::Result::Failed);
                EXPECT_TRUE(lock.problem().contains(QLatin1String("refused"))) << lock.problem().toStdString();
                EXPECT_TRUE(QDir(cache + leaf).entryList(QDir::System | QDir::Files).isEmpty());
            } else {
                EXPECT_TRUE(window.ownsTitle());
                EXPECT_EQ(platform::messageSocketFolder(), cache + leaf);
                Received got(window);
                auto sender = startHelper({QStringLiteral("send"), QStringLiteral("Squatted"), QStringLiteral("through")});
                ASSERT_TRUE(spinUntil([&] { return sender->state() == QProcess::NotRunning; }));
                EXPECT_EQ(sender->exitCode(), 0);
                EXPECT_EQ(got.texts, QStringList{QStringLiteral("through")});
                EXPECT_EQ(locked, platform::SingleCopyLock::Result::Acquired);
                EXPECT_EQ(lock.path(), cache + leaf + QStringLiteral("/squatted.lock"));
            }
        }
    }
}

// One holder at a time, in the private folder, with a file only this user may read; a lock file
// that is not a plain file of this user is never taken, and the refusal says why.
TEST(SingleCopyLock, OneHolderAtATimeAndOnlyOnAPlainFile)
{
    const QString base = testsupport::makeTempFolder(QStringLiteral("locks"));
    ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0700), 0);
    RuntimeDir runtime(base);
    platform::SingleCopyLock first(QStringLiteral("one.lock"));
    ASSERT_EQ(first.acquire(), platform::SingleCopyLock::Result::Acquired) << first.problem().toStdString();
    EXPECT_EQ(first.path(), platform::messageSocketFolder() + QStringLiteral("/one.lock"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(first.path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    platform::SingleCopyLock second(QStringLiteral("one.lock"));
    EXPECT_EQ(second.acquire(), platform::SingleCopyLock::Result::HeldElsewhere);
    EXPECT_TRUE(second.problem().contains(QLatin1String("another copy"))) << second.problem().toStdString();
    // A look from another holder sees it held, and takes nothing: the holder's end frees it.
    platform::SingleCopyLock look(QStringLiteral("one.lock"));
    QString why;
    EXPECT_EQ(look.isHeldElsewhere(&why), platform::SingleCopyLock::Result::HeldElsewhere);
    EXPECT_FALSE(why.isEmpty());
    first.release();
    EXPECT_EQ(look.isHeldElsewhere(), platform::SingleCopyLock::Result::Acquired);
    EXPECT_EQ(second.acquire(), platform::SingleCopyLock::Result::Acquired);
    EXPECT_TRUE(second.problem().isEmpty());
    // A lock never made is free, and the look does not make it.
    platform::SingleCopyLock never(QStringLiteral("never.lock"));
    EXPECT_EQ(never.isHeldElsewhere(), platform::SingleCopyLock::Result::Acquired);
    EXPECT_FALSE(QFileInfo::exists(never.path()));

    const QString folder = platform::messageSocketFolder();
    const struct {
        const char* name;
        std::function<bool(const QString&)> make;
    } cases[] = {
        {"a link", [](const QString& p) { return QFile::link(p + QStringLiteral("-target"), p); }},
        {"a pipe", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
        {"a folder", [](const QString& p) { return QDir().mkdir(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral(".lock");
        ASSERT_TRUE(c.make(folder + QLatin1Char('/') + name));
        platform::SingleCopyLock lock(name);
        EXPECT_EQ(lock.acquire(), platform::SingleCopyLock::Result::Failed);
        EXPECT_FALSE(lock.problem().isEmpty());
        QString why;
        EXPECT_EQ(lock.isHeldElsewhere(&why), platform::SingleCopyLock::Result::Failed);
        EXPECT_FALSE(why.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + name + QStringLiteral("-target")));
    }
}

// The single-copy lock has one place that no other user can move: the user's runtime folder when
// it is theirs alone, else the user's own cache folder, never the shared temporary folder. What
// another user does there, or whether the message folder fell back, does not move the lock; a
// place that cannot be used is refused, with no second choice.
TEST(SingleCopyLock, HasOneFixedPlaceOfItsUser)
{
    const QString leaf = QStringLiteral("/arvo-msg-%1").arg(::geteuid());
    const QString sharedTmp = testsupport::makeTempFolder(QStringLiteral("shared tmp"));
    testsupport::openFolderToEveryone(sharedTmp);
    ScopedEnv tmp("TMPDIR", sharedTmp);
    struct Case {
        const char* what;
        int runtimeMode;         // -1: no runtime folder set
        int cacheMode;           // mode of the cache folder
        bool squat;              // another user makes the message folder's name in the shared tmp
        const char* lockedIn;    // "runtime", "cache" or nullptr: refused
    };
    const Case cases[] = {
        {"a private runtime folder", 0700, 0755, false, "runtime"},
        {"a runtime folder open to others", 0755, 0755, false, "cache"},
        {"no runtime folder", -1, 0700, false, "cache"},
        {"no runtime folder, its name in tmp taken", -1, 0755, true, "cache"},
        {"a cache folder others may write in", -1, 0777, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.squat && !testsupport::canRunAsNobody())
            continue;
        const QString runtimeBase = testsupport::makeTempFolder(QStringLiteral("runtime"));
        const QString cache = testsupport::makeTempFolder(QStringLiteral("cache"));
        ASSERT_EQ(::chmod(QFile::encodeName(cache).constData(), mode_t(c.cacheMode)), 0);
        if (c.runtimeMode >= 0) {
            ASSERT_EQ(::chmod(QFile::encodeName(runtimeBase).constData(), mode_t(c.runtimeMode)), 0);
        }
        RuntimeDir runtime(c.runtimeMode >= 0 ? runtimeBase : QString());
        CacheDir cacheDir(cache);
        if (c.squat) {
            ASSERT_EQ(testsupport::runAsNobody(QStringLiteral("/bin/mkdir"), {sharedTmp + leaf}), 0);
        }

        platform::SingleCopyLock first(QStringLiteral("fixed.lock"));
        const platform::SingleCopyLock::Result got = first.acquire();
        EXPECT_FALSE(QFileInfo::exists(sharedTmp + leaf + QStringLiteral("/fixed.lock")));
        if (!c.lockedIn) {
            EXPECT_EQ(got, platform::SingleCopyLock::Result::Failed);
            EXPECT_TRUE(first.problem().contains(QLatin1String("refused"))) << first.problem().toStdString();
            EXPECT_TRUE(first.path().isEmpty());
            continue;
        }
        ASSERT_EQ(got, platform::SingleCopyLock::Result::Acquired) << first.problem().toStdString();
        const QString expected = (QLatin1String(c.lockedIn) == QLatin1String("runtime") ? runtimeBase : cache) + leaf
                                 + QStringLiteral("/fixed.lock");
        EXPECT_EQ(first.path(), expected);
        if (c.squat) {
            // The other user takes the folder away: the next copy still finds the lock held.
            ASSERT_EQ(testsupport::runAsNobody(QStringLiteral("/bin/rmdir"), {sharedTmp + leaf}), 0);
            (void)platform::messageSocketFolder();   // the message layer makes its own there again
        }
        platform::SingleCopyLock second(QStringLiteral("fixed.lock"));
        EXPECT_EQ(second.acquire(), platform::SingleCopyLock::Result::HeldElsewhere);
        EXPECT_EQ(second.path(), expected);
        ::rmdir(QFile::encodeName(sharedTmp + leaf).constData());
        ASSERT_FALSE(QFileInfo::exists(sharedTmp + leaf)) << "a folder of the case is left behind";
    }
}

TEST(MessageFolder, WithoutARuntimeFolderAPrivateOneIsMade)
{
    RuntimeDir runtime{QString()};
    const QString folder = platform::messageSocketFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.startsWith(QDir::tempPath()));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    MessageWindow window(QStringLiteral("No Runtime"));
    Received got(window);
    EXPECT_TRUE(window.ownsTitle());
    auto sender = startHelper({QStringLiteral("send"), QStringLiteral("No Runtime"), QStringLiteral("hi")});
    ASSERT_TRUE(spinUntil([&] { return sender->state() == QProcess::NotRunning; }));
    EXPECT_EQ(sender->exitCode(), 0);
    EXPECT_EQ(got.texts, QStringList{QStringLiteral("hi")});
}

TEST(MessageWindow, AWindowThatCannotTakeItsTitleSaysSo)
{
    MessageWindow first(QStringLiteral("Only One"));
    EXPECT_TRUE(first.ownsTitle());
    Diagnostics diag;
    MessageWindow second(QStringLiteral("ONLY ONE"));
    EXPECT_FALSE(second.ownsTitle());
    EXPECT_TRUE(second.isListening());   // by its handle
    EXPECT_TRUE(diag.lines.join(QLatin1Char('\n')).contains(QLatin1String("another window has this name")));
}

// Both ends check the user of the other: text never reaches another user's program, and another
// user's program cannot hand the window text.
TEST(MessageWindow, OnlyThisUsersProgramsTakePart)
{
    if (!testsupport::canRunAsNobody())
        GTEST_SKIP() << "needs root to run a helper as another user";
    const QString base = testsupport::makeTempFolder(QStringLiteral("peers"));
    testsupport::openFolderToEveryone(base);
    RuntimeDir runtime(base);

    // Another user's window, reached through a link in our folder (as a squatter would arrange it).
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), base);
    other.setProcessEnvironment(env);
    other.start(QStringLiteral("/usr/sbin/runuser"), {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"),
                                                      QStringLiteral(WINMSG_HELPER), QStringLiteral("listen"),
                                                      QStringLiteral("Peer Check")});
    ASSERT_TRUE(spinUntil([&] { return other.canReadLine(); }));
    const QString otherSocket = base + QStringLiteral("/arvo-msg-%1/t-peer%20check").arg(65534);
    const QString ours = platform::messageSocketFolder();
    ASSERT_FALSE(ours.isEmpty());
    ASSERT_TRUE(QFileInfo::exists(otherSocket)) << otherSocket.toStdString();
    ASSERT_TRUE(QFile::link(otherSocket, ours + QStringLiteral("/t-peer%20check")));
    Diagnostics diag;
    EXPECT_FALSE(sendCopyDataText(QStringLiteral("Peer Check"), QStringLiteral("secret"), 2000));
    EXPECT_TRUE(diag.lines.join(QLatin1Char('\n')).contains(QLatin1String("belongs to user")));
    // runuser hands a termination on to the helper it started; a kill would leave the helper behind.
    other.terminate();
    if (!other.waitForFinished(10000)) {
        other.kill();
        other.waitForFinished(5000);
    }
    EXPECT_FALSE(other.readAllStandardOutput().contains("got"));

    // Another user's program connecting to our window.
    MessageWindow window(QStringLiteral("Guarded"));
    Received got(window);
    const QString socket = ours + QStringLiteral("/h%1").arg(window.handle());
    ASSERT_EQ(::chmod(QFile::encodeName(ours).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(socket).constData(), 0777), 0);
    const auto result = testsupport::runAsNobody(QStringLiteral(WINMSG_HELPER), {QStringLiteral("rawsend"), socket, QStringLiteral("intrusion")});
    ::chmod(QFile::encodeName(ours).constData(), 0700);
    ASSERT_TRUE(result.has_value());
    EXPECT_NE(*result, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(got.texts.isEmpty());
    EXPECT_TRUE(diag.lines.join(QLatin1Char('\n')).contains(QLatin1String("refused")));
    // Our own programs still get through.
    auto sender = startHelper({QStringLiteral("send"), QString::number(window.handle()), QStringLiteral("mine")});
    ASSERT_TRUE(spinUntil([&] { return sender->state() == QProcess::NotRunning; }));
    EXPECT_EQ(got.texts, QStringList{QStringLiteral("mine")});
}

// What one connection may hold: a frame past the limit drops it, and so does a frame left half
// sent; the window goes on serving others.
TEST(MessageWindow, OneConnectionCannotHoldTheWindow)
{
    MessageWindow::setPartialFrameTimeoutMs(300);
    MessageWindow window(QStringLiteral("Bounded"));
    Received got(window);
    const QString path = platform::messageSocketFolder() + QStringLiteral("/h%1").arg(window.handle());

    QLocalSocket largest;
    largest.connectToServer(path);
    ASSERT_TRUE(largest.waitForConnected(2000));
    const QByteArray big(int(MessageWindow::maxFrameBytes()), 'a');
    largest.write(frame(big));
    ASSERT_TRUE(spinUntil([&] { return got.texts.size() == 1; }));
    EXPECT_EQ(got.texts.first().size(), big.size());

    QLocalSocket tooBig;
    tooBig.connectToServer(path);
    ASSERT_TRUE(tooBig.waitForConnected(2000));
    QByteArray header(4, '\0');
    qToBigEndian<quint32>(MessageWindow::maxFrameBytes() + 1, header.data());
    tooBig.write(header + "abc");
    ASSERT_TRUE(spinUntil([&] { return tooBig.state() == QLocalSocket::UnconnectedState; }));

    QLocalSocket half;
    half.connectToServer(path);
    ASSERT_TRUE(half.waitForConnected(2000));
    half.write(frame("never finished").left(9));
    half.flush();
    ASSERT_TRUE(spinUntil([&] { return half.state() == QLocalSocket::UnconnectedState; }));

    EXPECT_EQ(got.texts.size(), 1);
    EXPECT_TRUE(sendCopyDataText(QString::number(window.handle()), QStringLiteral("after")) );
    EXPECT_EQ(got.texts.last(), QStringLiteral("after"));
    MessageWindow::setPartialFrameTimeoutMs(5000);
}

}  // namespace

namespace {

// What a claim of another process answers: "acquired" (then held until its input ends), "held" or
// "failed ...".
struct ClaimHolder {
    std::unique_ptr<QProcess> process;
    QString answer;
    ClaimHolder(const QString& folder, const QString& name)
        : process(startHelper({QStringLiteral("claim"), folder, name.isEmpty() ? QStringLiteral("-") : name}))
    {
    }
    bool answered()
    {
        if (!spinUntil([&] { return process->canReadLine() || process->state() == QProcess::NotRunning; }))
            return false;
        answer = QString::fromLocal8Bit(process->readLine()).trimmed();
        return true;
    }
    void end()
    {
        process->closeWriteChannel();
        process->waitForFinished(10000);
    }
};

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace

// A claim on a shared folder: one holder at a time, in this process and across processes; a claim
// on one file of the folder never meets the folder's own claim or another file's; a killed holder
// frees it; no file is made for it.
TEST(SharedFolderLock, OneHolderAtATimeWhateverTheProcess)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("shared"));
    platform::SharedFolderLock first(folder);
    ASSERT_EQ(first.acquire(), platform::SharedFolderLock::Result::Acquired) << first.problem().toStdString();
    platform::SharedFolderLock second(folder);
    EXPECT_EQ(second.acquire(), platform::SharedFolderLock::Result::HeldElsewhere);
    EXPECT_TRUE(second.problem().contains(QLatin1String("held by another copy"))) << second.problem().toStdString();
    platform::SharedFolderLock store(folder, QStringLiteral("registry.ini"));
    EXPECT_EQ(store.acquire(), platform::SharedFolderLock::Result::Acquired);
    platform::SharedFolderLock other(folder, QStringLiteral("other.ini"));
    EXPECT_EQ(other.acquire(), platform::SharedFolderLock::Result::Acquired);
    EXPECT_TRUE(entriesOf(folder).isEmpty()) << entriesOf(folder).join(QLatin1Char(' ')).toStdString();

    ClaimHolder elsewhere(folder, QString());
    ASSERT_TRUE(elsewhere.answered());
    EXPECT_EQ(elsewhere.answer, QStringLiteral("held"));
    elsewhere.end();
    first.release();
    ClaimHolder holder(folder, QStringLiteral("registry.ini"));
    ASSERT_TRUE(holder.answered());
    EXPECT_EQ(holder.answer, QStringLiteral("held"));
    holder.end();
    store.release();

    ClaimHolder killed(folder, QStringLiteral("registry.ini"));
    ASSERT_TRUE(killed.answered());
    ASSERT_EQ(killed.answer, QStringLiteral("acquired"));
    EXPECT_EQ(store.acquire(), platform::SharedFolderLock::Result::HeldElsewhere);
    ::kill(pid_t(killed.process->processId()), SIGKILL);
    ASSERT_TRUE(killed.process->waitForFinished(10000));
    EXPECT_EQ(store.acquire(), platform::SharedFolderLock::Result::Acquired) << store.problem().toStdString();
    EXPECT_TRUE(entriesOf(folder).isEmpty());

    platform::SharedFolderLock missing(folder + QStringLiteral("/not there"));
    EXPECT_EQ(missing.acquire(), platform::SharedFolderLock::Result::Failed);
    EXPECT_TRUE(missing.problem().contains(QLatin1String("cannot be opened"))) << missing.problem().toStdString();
}

// A claim let go while a child forked meanwhile still holds a copy of its descriptor (a tool the
// program starts, between its fork and its exec) is free at once: a restart of the log right
// after its stop is not refused as if another copy recorded it.
TEST(SharedFolderLock, AReleaseFreesTheClaimWhateverAForkedChildHolds)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("forked"));
    for (const QString& name : {QString(), QStringLiteral("registry.ini")}) {
        platform::SharedFolderLock first(folder, name);
        ASSERT_EQ(first.acquire(), platform::SharedFolderLock::Result::Acquired) << first.problem().toStdString();
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {   // holds every descriptor it was forked with until the gate closes
            ::close(gate[1]);
            char c;
            while (::read(gate[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(gate[0]);
        first.release();
        platform::SharedFolderLock again(folder, name);
        EXPECT_EQ(again.acquire(), platform::SharedFolderLock::Result::Acquired) << again.problem().toStdString();
        ::close(gate[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
}

// A held claim never keeps the folder's writers waiting: they take the folder's lock at once and
// replace their files as before.
TEST(SharedFolderLock, WritersOfTheFolderAreNotHeldUp)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("written"));
    platform::SharedFolderLock claim(folder);
    ASSERT_EQ(claim.acquire(), platform::SharedFolderLock::Result::Acquired);
    const QString file = folder + QStringLiteral("/Arvo.ini");
    {
        const platform::FileLock writer(file, 0);
        EXPECT_TRUE(writer.isLocked());
        EXPECT_TRUE(platform::writeFileAtomically(file, "[General]\r\nName=News\r\n"));
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[General]\r\nName=News\r\n"));
    EXPECT_TRUE(claim.isHeld());
}

// Copies started together: exactly one of them holds the claim, however their starts interleave.
TEST(SharedFolderLock, OfCopiesStartedTogetherOneWins)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("raced"));
    std::vector<std::unique_ptr<ClaimHolder>> copies;
    for (int i = 0; i < 6; ++i)
        copies.push_back(std::make_unique<ClaimHolder>(folder, QString()));
    int acquired = 0;
    for (auto& copy : copies) {
        ASSERT_TRUE(copy->answered());
        acquired += copy->answer == QLatin1String("acquired") ? 1 : 0;
        EXPECT_TRUE(copy->answer == QLatin1String("acquired") || copy->answer == QLatin1String("held"))
            << copy->answer.toStdString();
    }
    EXPECT_EQ(acquired, 1);
    for (auto& copy : copies)
        copy->end();
}
