// A benchmark's switch, kept out of normal use: ARVO_BENCH_SIMULATED_RUN="<local start>/<seconds>"
// (start as yyyy-MM-ddThh:mm:ss) runs the capture program on the simulated clock from that instant
// as fast as the machine goes, prints its resident set and heap at the start and after every
// simulated hour on stdout, and closes it as a system shutdown would once that much audio time has
// passed, but waiting for every conversion (main.cpp). "<local start>/<seconds>/<at>:<set>" also sets
// the wall clock on by <set> seconds (back when negative) once <at> seconds have passed, the
// monotonic clock going on as it was. Without the variable the program keeps the
// system clock and nothing here runs. The recording benchmark drives its road the same way.
#pragma once

#include <QObject>
#include <QDateTime>
#include <QTimer>

#include <functional>
#include <memory>

class SimulatedRun : public QObject {
public:
    // The run the environment asks for, nullptr when it asks for none. A malformed value is said on
    // stderr and asks for none.
    static std::unique_ptr<SimulatedRun> fromEnvironment();

    SimulatedRun(const QDateTime& start, qint64 seconds, qint64 setAtSeconds = -1, qint64 setSeconds = 0);
    // Puts the program on the simulated clock; call before anything reads the time.
    void startClock();
    // Moves the clock on a second at a time from the event loop (standing still while a program
    // is waited for); finish runs once the run's length has passed, or at once after stop().
    void drive(std::function<void()> finish);
    // Ends the run early (a benchmark whose recording failed).
    void stop();

private:
    void step();

    QDateTime m_start;
    qint64 m_totalMs = 0;
    qint64 m_doneMs = 0;
    qint64 m_setAtMs = -1;   // when the wall clock is set (-1: never), and by how much
    qint64 m_setMs = 0;
    std::function<void()> m_finish;
    bool m_stopped = false;
    QTimer m_timer;
};
