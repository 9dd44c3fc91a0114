// The one way to run work off the event loop where no log's writer does it (a log's writer keeps
// the work on its folder in order): the work runs on one of the program's workers, then what
// follows runs on the event loop of a context object (Qt's run-then-continue), never once that
// object is gone. Work that a window must wait for is waited for by LoopWait.
//
// The workers are a pool of their own, not Qt's global one: their work mostly waits on disks, and
// a share that stops answering must not hold up work on the others. The program's end waits for
// them, bounded (ProgramThreads::Drain), and Running names what is still under way. A look at a
// volume that may never answer (Look) is not waited for at the end: a program whose look hangs
// ends at once, without tearing down what the look would use when it returns.
#pragma once

#include <QFuture>
#include <QObject>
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
    // is kept in the future, never leaves the worker). what names it while it runs.
    template <typename Work>
    static auto Start(const QString& what, Work work) -> QFuture<std::invoke_result_t<Work&>>
    {
        return QtConcurrent::run(&Workers(), [named = Named(what, true), work = std::move(work)]() mutable {
            return work();
        });
    }
    // As Start, for a look at a volume or folder that may never answer (a share whose server is
    // gone): the program's end does not wait for it.
    template <typename Work>
    static auto Look(const QString& what, Work work) -> QFuture<std::invoke_result_t<Work&>>
    {
        return QtConcurrent::run(&Workers(), [named = Named(what, false), work = std::move(work)]() mutable {
            return work();
        });
    }

    // Runs work on a worker, then then(result) (then() for work without a result) on context's
    // thread while context exists. Work that throws has no continuation.
    template <typename Work, typename Then>
    static void Run(const QString& what, QObject* context, Work work, Then then)
    {
        Start(what, std::move(work)).then(context, std::move(then));
    }

    static QThreadPool& Workers();
    // What the workers are doing right now.
    static QStringList Running();
    // Waits at most ms until no work the program's end waits for is under way (every Look aside).
    static bool WaitForWaitedWork(int ms);

private:
    // Names work in Running for as long as the token lives (with the work's function, from its
    // start to its end on a worker); waited: the program's end waits for it.
    static std::shared_ptr<const void> Named(const QString& what, bool waited);
};
