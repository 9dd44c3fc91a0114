// The one bounded wait for work off the event loop, and the one way to run such work.
#include "platform/clock/clock.h"
#include "platform/errors/diagnostics.h"
#include "platform/errors/raisederror.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/loopwait.h"
#include "platform/widgetry/offloop.h"
#include "platform/widgetry/orderedwork.h"

#include <QCoreApplication>
#include <QPromise>
#include <QTimeZone>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace {

// Runs body inside the program's own event loop (as a window's wait runs), which ends once body
// has returned, or earlier when body tells it to (QCoreApplication::exit).
void insideTheProgramsLoop(const std::function<void()>& body)
{
    QTimer::singleShot(0, qApp, [&body] {
        body();
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
}

struct EndCase {
    const char* name;
    LoopWait::End expected;
    // What happens to the work once the wait has begun (promise: the work's; the wait's bound
    // is 300 ms of real time).
    std::function<void(QPromise<int>& promise)> meanwhile;
};

}  // namespace

// Whatever ends the wait, the caller learns whether the work was done; only then does it get a
// result, and a wait that ended early cancels the work, which has nothing left to write into.
TEST(LoopWait, EndsDoneOrSaysWhyNot)
{
    const std::vector<EndCase> cases{
        {"done", LoopWait::End::Done,
         [](QPromise<int>& promise) {
             promise.addResult(42);
             promise.finish();
         }},
        {"the bound passes", LoopWait::End::TimedOut, [](QPromise<int>&) {}},
        {"the program's loop is told to end", LoopWait::End::LoopEnded, [](QPromise<int>&) { QCoreApplication::exit(0); }},
        {"the work ends without its result", LoopWait::End::Failed, [](QPromise<int>& promise) { promise.finish(); }},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto promise = std::make_shared<QPromise<int>>();
        promise->start();
        QStringList shown;
        LoopWait::SetShowing([&shown](const QString& what) { shown << what; });
        int countedMeanwhile = -1;
        std::optional<int> result;
        LoopWait::End end = LoopWait::End::Done;
        insideTheProgramsLoop([&] {
            QTimer::singleShot(0, [&] {
                countedMeanwhile = GeneralUtilities::LoopTurningWaits();
                c.meanwhile(*promise);
            });
            result = LoopWait::Result(promise->future(), QStringLiteral("Waiting for the test"), {300}, &end);
        });
        LoopWait::SetShowing({});
        EXPECT_EQ(end, c.expected);
        EXPECT_EQ(result.has_value(), c.expected == LoopWait::End::Done);
        if (result) {
            EXPECT_EQ(*result, 42);
        }
        EXPECT_EQ(promise->isCanceled(), c.expected != LoopWait::End::Done && c.expected != LoopWait::End::Failed)
            << "a wait that ended early cancels what it waited for";
        EXPECT_EQ(countedMeanwhile, 1) << "the program's close is put off while it waits";
        EXPECT_EQ(GeneralUtilities::LoopTurningWaits(), 0);
        EXPECT_EQ(shown, (QStringList{QStringLiteral("Waiting for the test"), QString()}));
        EXPECT_FALSE(LoopWait::NotDoneText(end, QStringLiteral("x"), {300}).isEmpty());
    }
}

// The program's stop ends a wait under way at once, not done, the work cancelled; a wait begun
// after it ends at once too, save the stop's own, which still waits for its work. The stop is the
// program's for good, so it runs in a child copy of this test.
TEST(LoopWait, TheStopEndsAWindowsWaitButNotItsOwn)
{
    const auto run = [] {
        auto held = std::make_shared<QPromise<int>>();
        held->start();
        LoopWait::End interrupted = LoopWait::End::Done;
        LoopWait::End begunAfter = LoopWait::End::Done;
        LoopWait::End stopsOwn = LoopWait::End::TimedOut;
        insideTheProgramsLoop([&] {
            QTimer::singleShot(0, [] { LoopWait::EndForTheStop(); });
            // A bound no test waits out: only the stop ends it.
            interrupted = LoopWait::For(held->future(), QStringLiteral("Waiting for a share"), {600000});
            auto later = std::make_shared<QPromise<int>>();
            later->start();
            begunAfter = LoopWait::For(later->future(), QStringLiteral("Waiting again"), {600000});
            const LoopWait::StopsOwnWaits theStopsOwn;
            auto own = std::make_shared<QPromise<int>>();
            own->start();
            QTimer::singleShot(0, [own] {
                own->addResult(1);
                own->finish();
            });
            stopsOwn = LoopWait::For(own->future(), QStringLiteral("Closing the files"), {600000});
        });
        if (interrupted != LoopWait::End::LoopEnded)
            return 1;
        if (!held->isCanceled())
            return 2;
        if (begunAfter != LoopWait::End::LoopEnded)
            return 3;
        if (stopsOwn != LoopWait::End::Done)
            return 4;
        if (GeneralUtilities::LoopTurningWaits() != 0 || LoopWait::Waiting() != 0)
            return 5;
        return LoopWait::EndedForTheStop() ? 0 : 6;
    };
    EXPECT_FALSE(LoopWait::EndedForTheStop());
    EXPECT_EXIT(std::_Exit(run()), ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(LoopWait::EndedForTheStop()) << "the child's stop reached this program";
}

// Work that tells its progress keeps the wait going: the bound counts from the last progress (a
// long transfer), on the program's clock where the wait asks for it.
TEST(LoopWait, ProgressRestartsTheBound)
{
    platform::Clock::setSimulated(QDateTime(QDate(2024, 3, 1), QTime(10, 0), QTimeZone::utc()));
    QPromise<void> promise;
    promise.start();
    const auto second = [&promise] {
        platform::Clock::advance(600);   // 1,200 ms since the start, 600 since the progress
        QTimer::singleShot(0, [&promise] { promise.finish(); });
    };
    QTimer::singleShot(0, [&] {
        platform::Clock::advance(600);
        promise.setProgressValue(1);
        QTimer::singleShot(0, second);   // after the progress is told
    });
    const LoopWait::End end = LoopWait::For(promise.future(), QStringLiteral("Copying"), {1000, true});
    platform::Clock::setSystem();
    EXPECT_EQ(end, LoopWait::End::Done);
}

// The work runs on a worker and what follows on the loop of its context; a context that is gone
// by then has nothing run for it. Work waiting for a worker while the wait ends early is dropped.
TEST(OffLoop, RunsThenContinuesOnTheLoopOfItsContext)
{
    QObject context;
    std::optional<int> got;
    bool onTheLoop = false;
    OffLoop::Run(QStringLiteral("Adding"), &context, [] { return 6 * 7; }, [&](int value) {
        got = value;
        onTheLoop = QThread::currentThread() == qApp->thread();
    });
    auto gone = std::make_unique<QObject>();
    bool ranForTheGone = false;
    auto held = std::make_shared<QPromise<void>>();
    held->start();
    OffLoop::Run(QStringLiteral("Held"), gone.get(), [future = held->future()]() mutable { future.waitForFinished(); },
                 [&ranForTheGone] { ranForTheGone = true; });
    gone.reset();
    held->finish();
    const QFuture<int> done = OffLoop::Start(QStringLiteral("Last"), [] { return 1; });
    EXPECT_EQ(LoopWait::For(done, QStringLiteral("Last"), {60000}), LoopWait::End::Done);
    ASSERT_TRUE(OffLoop::Workers().waitForDone(60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(got, 42);
    EXPECT_TRUE(onTheLoop);
    EXPECT_FALSE(ranForTheGone);
    EXPECT_TRUE(OffLoop::Running().isEmpty());
}

namespace {

// The diagnostic lines said while it lives.
class HeardLines {
public:
    HeardLines()
    {
        platform::setDiagnosticHandler([this](const QString& line) {
            const std::lock_guard lock(m_mutex);
            m_lines << line;
        });
    }
    ~HeardLines() { platform::setDiagnosticHandler({}); }
    QStringList lines() const
    {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

}  // namespace

// Work that throws is said, naming the work and what it threw, whether it waits with LoopWait, has
// a continuation (which does not run) or is a look whose taker reads its future (which failed).
TEST(OffLoop, WorkThatThrowsIsSaidAndEndsFailed)
{
    const HeardLines heard;
    EXPECT_EQ(LoopWait::For(OffLoop::Start(QStringLiteral("Counting the hours"),
                                           []() -> int { throw std::runtime_error("the folder went away"); }),
                            QStringLiteral("Counting"), {60000}),
              LoopWait::End::Failed);
    QObject context;
    bool followed = false;
    OffLoop::Run(QStringLiteral("Reading the peers"), &context,
                 [] { throw RaisedError(53, QStringLiteral("KnownPeers.Read"), QStringLiteral("no such file")); },
                 [&followed] { followed = true; });
    std::optional<bool> lookFailed;
    OffLoop::Then(OffLoop::Look(QStringLiteral("a look at /mnt/gone"), []() -> qint64 { throw 7; }), &context,
                  [&lookFailed](QFuture<qint64> looked) { lookFailed = looked.isCanceled(); });
    ASSERT_TRUE(OffLoop::Workers().waitForDone(60000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(followed);
    EXPECT_EQ(lookFailed, true);
    const QStringList lines = heard.lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("ERROR: Counting the hours failed: the folder went away"))) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("ERROR: Reading the peers failed: no such file (error 53 in KnownPeers.Read)")))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("ERROR: a look at /mnt/gone failed: unknown exception"))) << lines.join('\n').toStdString();
}

// A context destroyed on its thread just as its work ends on a worker: nothing is run for it and
// nothing is posted to it (a continuation that checked the context on the worker could post to an
// object already being destroyed).
TEST(OffLoop, AContextGoneAsItsWorkEndsHasNothingRunForIt)
{
    int ranForTheGone = 0;
    for (int i = 0; i < 500; ++i) {
        auto context = std::make_unique<QObject>();
        auto release = std::make_shared<QPromise<void>>();
        release->start();
        OffLoop::Run(QStringLiteral("Ending"), context.get(), [future = release->future()]() mutable { future.waitForFinished(); },
                     [&ranForTheGone] { ++ranForTheGone; });
        release->finish();
        context.reset();
    }
    ASSERT_TRUE(OffLoop::Workers().waitForDone(60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(ranForTheGone, 0);
}

// Pieces of ordered work on a file whose disk does not answer: the first holds one worker, and the
// many queued behind it hold none, so other work goes on meanwhile; once the disk answers they run
// in the order given.
TEST(OrderedWork, AFileThatDoesNotAnswerHoldsOneWorker)
{
    OrderedWork work;
    auto answer = std::make_shared<QPromise<void>>();
    answer->start();
    std::mutex mutex;
    QStringList ran;
    const auto note = [&](const QString& what) {
        const std::lock_guard lock(mutex);
        ran << what;
    };
    (void)work.Start(QStringLiteral("first"), [&, disk = answer->future()]() mutable {
        disk.waitForFinished();
        note(QStringLiteral("first"));
    });
    QStringList expected{QStringLiteral("first")};
    for (int i = 0; i < 2 * OffLoop::kMostWorkers; ++i) {
        (void)work.Start(QStringLiteral("piece %1").arg(i), [&, i] { note(QString::number(i)); });
        expected << QString::number(i);
    }
    const LoopWait::End other = LoopWait::For(OffLoop::Start(QStringLiteral("other work"), [] { return 1; }),
                                              QStringLiteral("other work"), LoopWait::Bound{30000});
    answer->finish();
    EXPECT_EQ(other, LoopWait::End::Done) << "work elsewhere waited for the file that does not answer";
    ASSERT_TRUE(work.WaitForAll(60000));
    EXPECT_EQ(ran.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
}

// A piece whose waiter gave up before it began is dropped, one that throws ends failed; each lets
// the next go only once the pieces before it have ended, however many wait before it.
TEST(OrderedWork, ADroppedOrFailedPieceKeepsTheOrder)
{
    OrderedWork work;
    auto answer = std::make_shared<QPromise<void>>();
    answer->start();
    std::mutex mutex;
    QStringList ran;
    const auto note = [&](const QString& what) {
        const std::lock_guard lock(mutex);
        ran << what;
    };
    (void)work.Start(QStringLiteral("first"), [&, disk = answer->future()]() mutable {
        disk.waitForFinished();
        note(QStringLiteral("first"));
    });
    QStringList expected{QStringLiteral("first")};
    for (int i = 0; i < 2 * OffLoop::kMostWorkers; ++i) {
        (void)work.Start(QStringLiteral("piece %1").arg(i), [&, i] { note(QString::number(i)); });
        expected << QString::number(i);
    }
    QFuture<void> dropped = work.Start(QStringLiteral("dropped"), [&] { note(QStringLiteral("dropped")); });
    dropped.cancel();
    const QFuture<int> threw = work.Start(QStringLiteral("throwing"), []() -> int { throw std::runtime_error("disk gone"); });
    const QFuture<int> last = work.Start(QStringLiteral("last"), [&] {
        note(QStringLiteral("last"));
        return 7;
    });
    answer->finish();
    ASSERT_TRUE(work.WaitForAll(60000));
    expected << QStringLiteral("last");
    EXPECT_EQ(ran.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
    EXPECT_TRUE(dropped.isCanceled());
    EXPECT_EQ(LoopWait::For(threw, QStringLiteral("throwing"), LoopWait::Bound{1000}), LoopWait::End::Failed);
    ASSERT_TRUE(last.isFinished());
    EXPECT_EQ(last.result(), 7);
}
