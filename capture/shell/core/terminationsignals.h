// SIGTERM, SIGINT and SIGHUP turned into a Qt signal on the event loop's thread, so the program
// closes in order (as when the system shuts down) instead of dying mid-write.
#pragma once

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // The program's first step: the three signals wait (blocked) until a TerminationSignals is in
    // place, so one sent at the very start ends the program in order too, never by the default
    // action. They stay blocked on the thread that called this and on every thread it starts: from
    // the constructor on, a thread of the watch's own takes them, so a signal still comes through
    // while the event loop's thread waits on a call that no signal ends (a share whose server has
    // gone); one that waited is then delivered to it.
    static void HoldUntilHandled();

    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // The stop watch of a program that uses it (UseStopWatch): from the first termination signal
    // (armed by the signal's handler itself, so however the program's threads stand), or from
    // ArmStopWatch, the process ends with kStopWatchExitCode after kStopWatchSeconds unless it has
    // ended by then. The watch runs on a thread of its own that touches no file, so it ends the
    // process in its time whatever the event loop's thread waits on. The stop in order ends well
    // within it (ProgramThreads::kStopMs); the watch is for a stop that does not.
    static constexpr unsigned kStopWatchSeconds = 29;
    static constexpr int kStopWatchExitCode = 70;
    static void UseStopWatch(bool use);
    // Async-signal-safe; a watch already armed keeps its time.
    static void ArmStopWatch();
    // A stop that may take as long as it needs (the store asks to wait for every conversion).
    static void DisarmStopWatch();

signals:
    void terminationRequested(int signalNumber);

private:
    void onReadable();
    QSocketNotifier* m_notifier = nullptr;
};
