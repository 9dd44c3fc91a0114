// The watch of a capture device's frames against its clock.
#include "platform/wave/captureclockwatch.h"

#include "platform/clock/wallclocksteps.h"

#include <algorithm>
#include <cmath>

namespace platform {

CaptureClockWatch::CaptureClockWatch(int sampleRate, qint64 periodFrames)
    : m_rate(std::max(sampleRate, 1)),
      m_bound(periodFrames > 0 ? periodFrames - periodFrames / 4 : frames(kBoundMs)),
      m_confirm(std::max(frames(kConfirmMs), 4 * periodFrames)),
      m_regrow(std::max(frames(kRegrowMs), 2 * periodFrames))
{
}

double CaptureClockWatch::clockMsOf(qint64 delivered) const
{
    // At the usual lag, the frames delivered and pending end at the look's time: a frame lies
    // the baseline's frames before the clock's count of it.
    double originMs = m_origins.empty() ? 0.0 : m_origins.front().ms;
    for (const Origin& origin : m_origins)
        if (origin.from <= delivered)
            originMs = origin.ms;
    return originMs + (double(delivered) + m_baseline) * 1000.0 / double(m_rate);
}

qint64 CaptureClockWatch::setAfter(qint64 delivered) const
{
    for (const Origin& origin : m_origins)
        if (origin.from > delivered)
            return origin.from;
    return -1;
}

CaptureClockWatch::Shortfall CaptureClockWatch::observe(qint64 due, qint64 delivered, qint64 pending, qint64 wallMs,
                                                        qint64 originMs, qint64 fresh)
{
    const double origin = originMs >= 0 ? double(originMs) : double(wallMs) - double(due) * 1000.0 / double(m_rate);
    if (m_origins.empty() || std::abs(origin - m_origins.back().ms) >= double(WallClockSteps::kNoticeMs)) {
        m_origins.push_back({std::max<qint64>(0, delivered - fresh), origin});
        if (m_origins.size() > kOriginsKept)
            m_origins.erase(m_origins.begin());
    } else {
        m_origins.back().ms = origin;
    }
    // How far the delivered audio is behind the clock (the card's latency, drift and losses).
    const double lag = double(due - delivered - pending);
    // The stream's end, in the clock's time: the frames not handed on yet are the latest, and
    // before them what the card is late by beyond its usual lag.
    const auto endMs = [&](double late) {
        return wallMs - qint64(std::ceil((double(pending) + std::max(0.0, late)) * 1000.0 / double(m_rate)));
    };
    if (!m_started) {
        m_started = true;
        m_baseline = lag;
        m_lastDue = due;
        m_goodPosition = delivered;
        m_goodMs = endMs(0);
        return {};
    }
    const double excess = lag - m_baseline;
    // After an overrun any shortfall is a loss; otherwise only one past the bound.
    const double bound = m_overrun ? 0.5 : double(m_bound);
    if (excess > bound) {
        // A shortfall still growing is watched from where it has got to, so it is owed whole.
        if (!m_suspect || excess > m_leastExcess + double(m_regrow)) {
            m_suspect = true;
            m_suspectSince = due;
            m_looksInDoubt = 0;
            m_leastExcess = excess;
        }
        m_leastExcess = std::min(m_leastExcess, excess);
        ++m_looksInDoubt;
        // (The drift allowance goes on accruing from the last whole look meanwhile.)
        if (due - m_suspectSince < m_confirm || m_looksInDoubt < kConfirmLooks)
            return {};
        // It lasted: the least excess seen is lost, beyond the jitter of the looks and what was
        // only late.
        Shortfall s;
        s.lostFrames = std::llround(m_leastExcess);
        s.owedFrames = std::min(s.lostFrames, frames(kMaxOwedSeconds * 1000));
        s.position = m_goodPosition;
        s.fromMs = m_goodMs;
        s.overrun = m_overrun;
        // What is not owed is taken as if the card had drifted: the watch goes on from here.
        m_baseline += double(s.lostFrames - s.owedFrames);
        m_suspect = false;
        m_overrun = false;
        m_lastDue = due;
        m_goodPosition = delivered + s.owedFrames;
        m_goodMs = endMs(excess - double(s.lostFrames));
        return s;
    }
    // Whole (or late, and come since): the usual lag follows the card's drift upwards only as
    // fast as a clock may drift, and any lower lag at once.
    m_suspect = false;
    m_overrun = false;
    m_baseline = std::min(m_baseline + kDriftAllowance * double(due - m_lastDue), lag);
    m_lastDue = due;
    m_goodPosition = delivered;
    m_goodMs = endMs(lag - m_baseline);
    return {};
}

}  // namespace platform
