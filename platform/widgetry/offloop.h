// The one way to run work off the event loop where no log's writer does it (a log's writer keeps
// the work on its folder in order): the work runs on one of the program's workers, then what
// follows runs on the event loop of a context object (Qt's run-then-continue), never once that
// object is gone. Work that a window must wait for is waited for by LoopWait.
//
// The workers are a pool of their own, not Qt's global one: their work mostly waits on disks, and
// a share that stops answering must not hold up work on the others. The program's end waits for
// them, bounded (ProgramThreads::Drain), and Running names what is still under way. A look at a
// volume that may never answer (Look) is not waited for at the end: a program whose look hangs
// ends at once, without tearing down what the look would use when it returns. The pool itself is
// never destroyed, so nothing at the process's exit waits for its work.
//
// Work that throws is said (a diagnostic line naming the work and what it threw, through the one
// guard) and ends its future failed: a waiter sees it failed, and what would follow runs not.
#pragma once

#include "platform/errors/guard.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class OffLoop {
public:
    // At most this many workers at once; a disk that stalls holds only the ones it holds.
    static constexpr int kMostWorkers = 64;

    // Runs work on a worker; its future tells when it is done and holds its result (what it throws
    // is said and kept in the future, never leaves the worker). what names it while it runs.
    template <typename Work>
    static auto Start(const QString& what, Work work) -> QFuture<std::invoke_result_t<Work&>>
    {
        return QtConcurrent::run(&Workers(), [what, named = Named(what, true), work = std::move(work)]() mutable {
            return said(what, work);
        });
    }
    // As Start, for a look at a volume or folder that may never answer (a share whose server is
    // gone): the program's end does not wait for it.
    template <typename Work>
    static auto Look(const QString& what, Work work) -> QFuture<std::invoke_result_t<Work&>>
    {
        return QtConcurrent::run(&Workers(), [what, named = Named(what, false), work = std::move(work)]() mutable {
            return said(what, work);
        });
    }

    // Runs work on a worker, then then(result) (then() for work without a result) on context's
    // thread while context exists. Work that throws has no continuation.
    template <typename Work, typename Follow>
    static void Run(const QString& what, QObject* context, Work work, Follow then)
    {
        Then(Start(what, std::move(work)), context, std::move(then));
    }

    // Once future ends, then(result) (then() for a future without a result, then(future) for a
    // then that takes the future itself, told also when the work failed) on context's thread while
    // context exists; a future that failed or was cancelled has no continuation otherwise. Call on
    // context's thread. The end is posted to an object of that thread that never goes, and context
    // is looked at there: a context destroyed on its thread as the work ends on a worker is never
    // posted to (a continuation that checks the context on the worker could post to it as it goes).
    template <typename T, typename F>
    static void Then(QFuture<T> future, QObject* context, F then)
    {
        QObject* relay = Relay(context);
        future.then(QtFuture::Launch::Sync,
                    [relay, alive = QPointer<QObject>(context), then = std::move(then)](QFuture<T> ended) mutable {
                        QMetaObject::invokeMethod(
                            relay,
                            [alive = std::move(alive), then = std::move(then), ended]() mutable {
                                if (!alive)
                                    return;
                                if constexpr (std::is_invocable_v<F&, QFuture<T>>) {
                                    then(ended);
                                } else if (ended.isCanceled()) {
                                    return;
                                } else if constexpr (std::is_void_v<T>) {
                                    then();
                                } else if (ended.resultCount() > 0) {
                                    then(ended.result());
                                }
                            },
                            Qt::QueuedConnection);
                    });
    }

    static QThreadPool& Workers();
    // What the workers are doing right now.
    static QStringList Running();
    // Waits at most ms until no work the program's end waits for is under way (every Look aside).
    static bool WaitForWaitedWork(int ms);

    // The line that says what work threw.
    static QString ThrewText(const QString& what, const platform::CaughtError& caught);
    // The object of context's thread that continuations are posted to, never destroyed (the program's
    // thread's; context itself on another thread).
    static QObject* Relay(QObject* context);

private:
    // Runs work; what it throws is said, then thrown on into the work's future.
    template <typename Work>
    static auto said(const QString& what, Work& work) -> std::invoke_result_t<Work&>
    {
        try {
            return work();
        } catch (...) {
            platform::guarded([] { throw; }, [&what](const platform::CaughtError& caught) { tell(ThrewText(what, caught)); });
            throw;
        }
    }
    static void tell(const QString& line);

    // Names work in Running for as long as the token lives (with the work's function, from its
    // start to its end on a worker); waited: the program's end waits for it.
    static std::shared_ptr<const void> Named(const QString& what, bool waited);
};
