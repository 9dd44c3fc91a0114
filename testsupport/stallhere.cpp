// A window test run again in a child with the stalling disk loaded; see stallhere.h.
#include "testsupport/stallhere.h"

#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace testsupport::stallhere {

namespace {

// Runs the current test again in a child process and gives that child its hold on the stall.
// ranInChild() makes a temporary folder and passes the paths in it through these environment
// variables, which the child's copy of the test and the preloaded module both read. In the child,
// freeze() and thaw() make and remove the control file, loopWaits() reads the module's report, and
// ThawAfter removes the control file from a second thread when its time runs out.
const char kChild[] = "ARVO_STALLHERE_CHILD";
const char kPath[] = "ARVO_STALL_PATH";
const char kControl[] = "ARVO_STALL_CONTROL";
const char kReport[] = "ARVO_STALL_REPORT";
constexpr int kChildMs = 15 * 60 * 1000;

QString fromEnv(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

}  // namespace

bool ranInChild()
{
    // The marker is inherited with the environment; without this test the child would start a
    // child of its own, and so on.
    if (qEnvironmentVariableIsSet(kChild))
        return false;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test) {
        ADD_FAILURE() << "ranInChild() outside a test";
        return true;
    }
    const QString folder = makeTempFolder(QStringLiteral("stallhere"));
    const QString stalling = folder + QStringLiteral("/stalling");
    // Made before the child starts, because the module resolves the stall path once and keeps the
    // result.
    if (!QDir().mkpath(stalling)) {
        ADD_FAILURE() << "cannot make " << stalling.toStdString();
        return true;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
    env.insert(QString::fromLatin1(kPath), stalling);
    // The control file and the report lie beside the stalling folder, not in it, so that making,
    // removing and reading them is not held.
    env.insert(QString::fromLatin1(kControl), folder + QStringLiteral("/frozen"));
    env.insert(QString::fromLatin1(kReport), folder + QStringLiteral("/loop-waited"));
    const QString preload = env.value(QStringLiteral("LD_PRELOAD"));
    env.insert(QStringLiteral("LD_PRELOAD"),
               QStringLiteral(STALLINGDISK_MODULE) + (preload.isEmpty() ? QString() : QLatin1Char(' ') + preload));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(test->test_suite_name()),
                                                            QString::fromUtf8(test->name()))});
    if (!child.waitForStarted(60000)) {
        ADD_FAILURE() << "the child did not start: " << child.errorString().toStdString();
        return true;
    }
    const bool ended = child.waitForFinished(kChildMs);
    if (!ended) {
        child.kill();
        // Waits for the killed child to end, so that the output collected below is what it wrote
        // up to then.
        child.waitForFinished(60000);
    }
    const QByteArray output = child.readAll();
    if (!ended || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        ADD_FAILURE() << "the test failed in its child with the stalling disk"
                      << (ended ? "" : " (cut after 15 minutes)") << ":\n"
                      << output.toStdString();
    return true;
}

QString root()
{
    return fromEnv(kPath);
}

void freeze()
{
    QFile control(fromEnv(kControl));
    // Opening for writing creates the file; only its existence counts, so nothing is written.
    ASSERT_TRUE(control.open(QIODevice::WriteOnly)) << "not in a stalling child";
}

void thaw()
{
    const QByteArray control = qgetenv(kControl);
    if (!control.isEmpty())
        ::unlink(control.constData());
}

QStringList loopWaits()
{
    QFile report(fromEnv(kReport));
    // The module creates the report with its first line, so a missing file means no waits.
    if (!report.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(report.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

struct ThawAfter::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
    std::atomic<bool> thawed{false};
    std::thread thread;
};

ThawAfter::ThawAfter(int ms) : m_state(std::make_shared<State>())
{
    m_state->thread = std::thread([state = m_state, ms] {
        std::unique_lock lock(state->mutex);
        // The predicate form ignores spurious wake-ups and returns false only when the time ran
        // out with cancelled still unset.
        if (!state->changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return state->cancelled; })) {
            // Set before the thaw, so that a call let go by it already finds thawed() true.
            state->thawed = true;
            thaw();
        }
    });
}

ThawAfter::~ThawAfter() { cancel(); }

bool ThawAfter::thawed() const { return m_state->thawed; }

void ThawAfter::cancel()
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->cancelled = true;
    }
    m_state->changed.notify_all();
    // A second cancel(), as from the destructor after an explicit one, finds the thread already
    // joined.
    if (m_state->thread.joinable())
        m_state->thread.join();
}

}  // namespace testsupport::stallhere
