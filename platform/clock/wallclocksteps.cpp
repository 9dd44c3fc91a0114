// The watch for a wall clock that is set.
#include "platform/clock/wallclocksteps.h"

#include "platform/clock/clock.h"

#include <cstdlib>

namespace platform {

qint64 WallClockSteps::look()
{
    const qint64 monotonic = Clock::elapsedMs();
    return look(Clock::nowUtc().toMSecsSinceEpoch(), monotonic);
}

qint64 WallClockSteps::look(qint64 wallMs, qint64 monotonicMs)
{
    const qint64 offset = wallMs - monotonicMs;
    const qint64 change = offset - m_offset;
    const bool first = !m_started;
    m_started = true;
    // The reference follows every look, so a slow slew never adds up to a step.
    m_offset = offset;
    if (first || std::llabs(change) < kStepMs)
        return 0;
    m_total += change;
    return change;
}

}  // namespace platform
