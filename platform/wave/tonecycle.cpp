/*
 * Serves 16-bit sine samples by frame number, from a table the constructor builds for whole
 * frequencies and by direct computation otherwise; the table is filled through sample as well.
 */
#include "platform/wave/tonecycle.h"

#include <cmath>
#include <numbers>
#include <numeric>

namespace platform {

ToneCycle::ToneCycle(double frequency, int rate, double peak) : m_frequency(frequency), m_rate(rate), m_peak(peak)
{
    // Whole frequencies well inside a double's exact integers; the table is at most a second long.
    if (rate <= 0 || frequency != std::floor(frequency) || std::abs(frequency) >= 2147483648.0)
        return;
    const qint64 whole = std::llabs(qint64(frequency));
    // 440 Hz at 48000 has a gcd of 40, so 1200 frames hold 11 whole periods.
    const qint64 length = rate / std::gcd(whole, qint64(rate));
    m_cycle.resize(size_t(length));
    for (qint64 n = 0; n < length; ++n)
        m_cycle[size_t(n)] = sample(frequency, rate, peak, n);
}

void ToneCycle::fill(qint64 first, qint64 count, qint16* out, int stride) const
{
    if (m_cycle.empty()) {
        for (qint64 i = 0; i < count; ++i)
            out[i * stride] = sample(m_frequency, m_rate, m_peak, first + i);
        return;
    }
    const size_t length = m_cycle.size();
    // first must not be negative: a negative remainder would turn into a huge index.
    size_t at = size_t(first % qint64(length));
    for (qint64 i = 0; i < count; ++i) {
        out[i * stride] = m_cycle[at];
        if (++at == length)
            at = 0;
    }
}

qint16 ToneCycle::sample(double frequency, int rate, double peak, qint64 frame)
{
    // Whole periods are dropped first, keeping the sine's argument within one turn.
    const double cycles = std::fmod(frequency * double(frame), double(rate)) / double(rate);
    return qint16(std::lround(peak * std::sin(2 * std::numbers::pi * cycles)));
}

}  // namespace platform
