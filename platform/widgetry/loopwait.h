// The one wait a window makes for work off the event loop (a log's writer, a worker of OffLoop):
// - the event loop turns meanwhile, the operator's input held back unless the wait lets it through
//   (a transfer's progress box with its Cancel);
// - the operator sees what it waits for: the program installs how (SetShowing; the capture program
//   shows a busy cursor and the text in its main window's status bar), and every wait gives its text;
// - it ends at the latest after its bound, counted from its start or the work's last progress, and
//   early when the program's event loop is told to end (QCoreApplication::exit ends every loop of
//   the thread) or the program's stop begins (EndForTheStop). Then the work is "not done": its
//   future is cancelled (work that has not begun is dropped where its runner looks first), the
//   caller gets no result and acts on that. The work's result travels in its future, so it never
//   writes into the waiting caller's frame.
// While it waits it counts as a wait that turns the loop (GeneralUtilities::LoopTurningWaits): the
// program's close is put off until it is over. The program's stop (EndForTheStop) ends it at once,
// so that close goes on within the stop's bound.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QString>

#include <functional>
#include <optional>
#include <type_traits>

class LoopWait {
public:
    enum class End {
        Done,        // the work is done (its result, if it has one, in the future)
        TimedOut,    // the bound passed first
        LoopEnded,   // the program's event loop was told to end
        Failed,      // the work ended without its result (it threw, or it was dropped)
    };
    struct Bound {
        int ms = 60000;
        bool programClock = false;   // on the program's clock (simulated in tests), else in real time
        bool inputGoesOn = false;    // the operator's input is handled meanwhile (a box with Cancel)
    };

    // Waits for future; every end but Done cancels it. what is what the operator is shown.
    template <typename T>
    static End For(QFuture<T> future, const QString& what, const Bound& bound)
    {
        QFutureWatcher<T> watcher;
        watcher.setFuture(future);
        End end = wait(watcher, [&future] { return future.isFinished(); }, what, bound);
        if (end != End::Done)
            future.cancel();
        else if constexpr (std::is_void_v<T>)
            end = future.isCanceled() ? End::Failed : End::Done;
        else
            end = future.isCanceled() || future.resultCount() == 0 ? End::Failed : End::Done;
        return end;
    }
    // The work's result, or none when it is not done (end, when given, tells why).
    template <typename T>
    static std::optional<T> Result(QFuture<T> future, const QString& what, const Bound& bound, End* end = nullptr)
    {
        const End e = For(future, what, bound);
        if (end)
            *end = e;
        if (e != End::Done)
            return std::nullopt;
        return future.takeResult();
    }

    // How an end that is not Done is told ("<what>: no answer within 60 s" and the like).
    static QString NotDoneText(End end, const QString& what, const Bound& bound);

    // Shows the operator what a wait waits for; called with the text when a wait begins, with the
    // text of the wait around it when a nested one ends, and with an empty text when the last ends.
    using Showing = std::function<void(const QString& what)>;
    static void SetShowing(Showing showing);
    // Waits under way right now on this program's thread.
    static int Waiting();

    // The program stops: every wait under way ends now as LoopEnded, and every wait begun from now
    // on ends so at once, save the stop's own (StopsOwnWaits). What a window waited for is not done
    // (as when its loop is told to end), and the close it put off goes on. The program's thread.
    static void EndForTheStop();
    static bool EndedForTheStop();
    // While one lives, the waits begun are the stop's own (its logs' writers closing their files,
    // its last writes), each bounded by the stop itself: EndForTheStop ends none of them.
    class StopsOwnWaits {
    public:
        StopsOwnWaits();
        ~StopsOwnWaits();
        StopsOwnWaits(const StopsOwnWaits&) = delete;
        StopsOwnWaits& operator=(const StopsOwnWaits&) = delete;
    };

private:
    static End wait(QFutureWatcherBase& watcher, const std::function<bool()>& finished, const QString& what,
                    const Bound& bound);
};
