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

    using Id = quint64;
    // Runs body on a thread of its own, named threadName for the system (at most 15 characters) and
    // name in the drain's debug line. What body holds goes before the thread counts as ended. The
    // thread is its starter's (its object gives it work) until LetGo: from then on it ends on its own.
    static Id Start(const char* threadName, const QString& name, std::function<void()> body);
    static void Rename(Id id, const QString& name);
    static void LetGo(Id id);

    // Waits at most boundMs until every thread let go of and all work of OffLoop's workers has
    // ended: true when none is left; otherwise a debug line names what did not finish in time.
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
