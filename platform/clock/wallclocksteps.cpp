// The watch for a wall clock that is set.
#include "platform/clock/wallclocksteps.h"

#include "platform/clock/clock.h"

#include <algorithm>
#include <cmath>

namespace platform {

qint64 WallClockSteps::look()
{
    // The two clocks read at one moment: a thread preempted between the reads would see a step
    // that is none, so the reads are taken again when the monotonic clock moved meanwhile.
    qint64 before = Clock::elapsedMs();
    qint64 wall = Clock::nowUtc().toMSecsSinceEpoch();
    qint64 after = Clock::elapsedMs();
    for (int tries = 0; after - before > 1 && tries < 3; ++tries) {
        before = after;
        wall = Clock::nowUtc().toMSecsSinceEpoch();
        after = Clock::elapsedMs();
    }
    return look(wall, before + (after - before) / 2);
}

qint64 WallClockSteps::look(qint64 wallMs, qint64 monotonicMs)
{
    m_wallMs = wallMs;
    const qint64 offset = wallMs - monotonicMs;
    if (!m_started) {
        m_started = true;
        m_first = offset;
        m_reference = double(offset);
        m_lastMonotonicMs = monotonicMs;
        return 0;
    }
    // A slew moves the reference along with the clock, as far as a slew can have gone since the
    // last look; what is left beyond it was set.
    const double slew = kSlewMsPerSecond * double(std::max<qint64>(0, monotonicMs - m_lastMonotonicMs)) / 1000.0;
    m_lastMonotonicMs = monotonicMs;
    m_reference += std::clamp(double(offset) - m_reference, -slew, slew);
    const qint64 step = std::llround(double(offset) - m_reference);
    if (std::llabs(step) < kNoticeMs)
        return 0;
    // The total from the readings themselves, so that the rounding and the slew's share of each step
    // do not add up over many.
    m_reference = double(offset);
    m_total = offset - m_first;
    return step;
}

}  // namespace platform
