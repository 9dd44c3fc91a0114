// Notices the wall clock being set while the program runs (a time server that steps it, an
// administrator correcting it): the wall clock jumps and the monotonic clock does not. Every change of
// their difference beyond what a slew accounts for (the clock corrected gradually, at most
// kSlewMsPerSecond) is a step, however small; steps too small to tell from the reads' own jitter add
// up until they are noticed. A slew is never a step, however long it lasts.
#pragma once

#include <QtGlobal>

namespace platform {

// Simulated clock only (tests, benchmarks): the wall clock is set on (or back, ms < 0) as an
// administrator or a time server does; the monotonic clock and the timers do not move.
void setSimulatedWallClock(qint64 ms);

class WallClockSteps {
public:
    // The most a slew moves the wall clock against the monotonic clock.
    static constexpr double kSlewMsPerSecond = 0.5;
    // Changes below this wait until they add up: both clocks are read to the ms.
    static constexpr qint64 kNoticeMs = 3;
    // The smallest step a recording follows at once (smaller ones it absorbs): more than the jitter
    // of the clocks' reading and of a capture stamp.
    static constexpr qint64 kFollowMs = 20;

    // Reads both clocks; answers the step since the last look (0: none; the first look sets the
    // reference).
    qint64 look();
    // The same with readings taken by the caller: the wall clock's ms of the epoch and the
    // monotonic clock's ms.
    qint64 look(qint64 wallMs, qint64 monotonicMs);
    // How far the wall clock was set since the first look, as its last noticed step left it: the
    // steps noticed, added up to within the reads' jitter however many there are (a slew between
    // them is counted too).
    qint64 total() const { return m_total; }
    // The wall clock (ms of the epoch) as the last look read it: the moment its answer holds for. A
    // caller that goes by the step takes its time from here, never from a later read, which may hold
    // a set the look has not seen.
    qint64 wallMs() const { return m_wallMs; }

private:
    bool m_started = false;
    qint64 m_first = 0;            // wall less monotonic at the first look
    double m_reference = 0;        // wall less monotonic, as the last step left it and a slew moved it since
    qint64 m_lastMonotonicMs = 0;
    qint64 m_total = 0;
    qint64 m_wallMs = 0;
};

}  // namespace platform
