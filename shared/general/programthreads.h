// The threads of the program that end on their own once their work is given, held by one owner
// until the program's end: a log's writer (its object lets it go, and it closes the log's files
// and ends), and the workers of OffLoop. Nothing detaches them. main drains them before its
// application object and the static objects go (the debug log, the settings files' read cache,
// the folder claims the threads still use); a thread stuck on a disk that does not answer is
// named in the debug log and the program ends without it (EndUnlessDrained), rather than tearing
// down what the thread uses under it.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class ProgramThreads {
public:
    // How long the program's end waits for its threads.
    static constexpr int kDrainMs = 30000;
    // How long the end gives work off the loop that is not waited for (looks, a claim let go).
    static constexpr int kShortWorkMs = 2000;
    // How long a program's stop takes at most in order, from its start (BeginStop) to the process's
    // end, whatever a disk does: the waits for the logs' writers, the conversions and the drain all
    // count against it. A watch outside the event loop ends the process a little later still
    // (TerminationSignals).
    static constexpr int kStopMs = 20000;

    using Id = quint64;
    // Runs body on a thread of its own, named threadName for the system (at most 15 characters) and
    // name in the drain's debug line. What body holds goes before the thread counts as ended. The
    // thread is its starter's (its object gives it work) until LetGo: from then on it ends on its own.
    static Id Start(const char* threadName, const QString& name, std::function<void()> body);
    static void Rename(Id id, const QString& name);
    static void LetGo(Id id);

    // The program's stop begins: from now on every wait of its end (BoundByStop) ends at the latest
    // boundMs from here. A second call keeps the first bound.
    static void BeginStop(int boundMs = kStopMs);
    // ms, or what is left of the stop's bound when a stop began (0 once it has passed).
    static int BoundByStop(int ms);
    static bool Stopping();
    // Something the stop leaves running that no thread here holds (a tool stuck in a call on a share
    // that does not answer): said now, named again by the drain, and the program then ends without
    // tearing down what it may still use.
    static void LeftBehind(const QString& what);

    // Waits at most boundMs (less when the stop's bound ends sooner) until every thread let go of,
    // all work of OffLoop's workers and of Qt's global pool has ended: true when none is left and
    // the stop left nothing behind; otherwise a debug line names what did not finish in time.
    static bool Drain(int boundMs = kDrainMs);
    // The end of a program's main: Drain, and when something did not finish or a thread is still
    // its starter's (named too), the process ends at once with exitCode, its static objects left as
    // they are for the threads still using them.
    static void EndUnlessDrained(int exitCode, int boundMs = kDrainMs);

    // Threads started here that have not ended (let go of or not).
    static int Running();

    // Made right after a program's application object: when main returns, once the objects made
    // after it (its recorders) are gone, EndUnlessDrained(exitCode) before the application goes.
    class DrainOnReturn {
    public:
        explicit DrainOnReturn(int exitCode = 1) : m_exitCode(exitCode) {}
        ~DrainOnReturn() { EndUnlessDrained(m_exitCode); }
        DrainOnReturn(const DrainOnReturn&) = delete;
        DrainOnReturn& operator=(const DrainOnReturn&) = delete;

    private:
        int m_exitCode;
    };
};
