// Notices the wall clock being set while the program runs (a time server reached late, an
// administrator correcting it): the wall clock jumps and the monotonic clock does not. A change of
// their difference beyond kStepMs between two looks is a step; anything smaller (the clock slewed
// while it is corrected, the jitter of two reads) is left alone, as before.
#pragma once

#include <QtGlobal>

namespace platform {

// Simulated clock only (tests, benchmarks): the wall clock is set on (or back, ms < 0) as an
// administrator or a time server does; the monotonic clock and the timers do not move.
void setSimulatedWallClock(qint64 ms);

class WallClockSteps {
public:
    static constexpr qint64 kStepMs = 1000;

    // Reads both clocks; answers the step since the last look (0: none; the first look sets the
    // reference).
    qint64 look();
    // The same with readings taken by the caller: the wall clock's ms of the epoch and the
    // monotonic clock's ms.
    qint64 look(qint64 wallMs, qint64 monotonicMs);
    // Every step noticed since the first look, added up.
    qint64 total() const { return m_total; }

private:
    bool m_started = false;
    qint64 m_offset = 0;   // wall less monotonic at the last look
    qint64 m_total = 0;
};

}  // namespace platform
