// Where a copy of the frame counter lies against the counter itself. The counter's mono samples are
// the low 16 bits of each frame's index: it rises by one a frame and falls from its highest value to
// its lowest once every 65,536 frames. A copy's place is read two ways, each of which some codec
// blurs by a few frames: where it falls (IMA ADPCM's step size takes a few frames to follow the
// fall), and its values, where a copy late by n frames holds values n lower (a lossy codec's noise
// moves the middle value of a second by a few). A copy out of place is out of place both ways. The
// copy is taken piece by piece as it is read, so an hour of it needs no more memory than a second.
#pragma once

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace clienttest {

class CounterPlace {
public:
    // first: the counter's value at the copy's first frame; rate: frames in a second of the copy.
    CounterPlace(qint16 first, int rate) : m_first(quint16(first)), m_rate(rate) {}

    void add(const qint16* samples, qsizetype count)
    {
        for (qsizetype i = 0; i < count; ++i)
            take(samples[i]);
    }
    // The last, part second.
    void finish()
    {
        if (!m_behind.empty())
            endSecond();
    }

    qint64 frames() const { return m_frames; }
    // Frames the copy lies behind its place (negative: ahead) where it lies furthest off, in the
    // reading that finds it less far off; empty problem when the copy falls as often as the counter.
    double largestLag() const { return std::abs(m_byFalls) < std::abs(m_byValues) ? m_byFalls : m_byValues; }
    QString problem() const
    {
        // The counter falls onto its lowest value at frames first + i = 32768 (mod 65536); those far
        // enough from the copy's ends to be seen.
        const auto floorDiv = [](qint64 a) { return a >= 0 ? a / 65536 : -((-a + 65535) / 65536); };
        const qint64 r = (32768 - qint64(m_first) + 65536) % 65536;
        const qint64 falls = floorDiv(m_frames - kReach - 1 - r) - floorDiv(kReach - 1 - r);
        if (m_falls != falls)
            return QStringLiteral("the copy falls %1 times, the counter %2 times").arg(m_falls).arg(falls);
        return {};
    }

private:
    static constexpr int kReach = 8;   // frames around a fall that must lie near the counter's ends

    void take(qint16 sample)
    {
        const qint64 at = m_frames + qint64(m_behind.size());   // this sample's frame in the copy
        m_recent[size_t(at % m_recent.size())] = sample;
        const quint16 value = quint16(m_first + quint64(at));
        m_behind.push_back(qint16(quint16(value - quint16(sample))));
        findFall(at - kReach);
        if (qsizetype(m_behind.size()) == m_rate)
            endSecond();
    }
    qint16 recent(qint64 frame) const { return m_recent[size_t(frame % m_recent.size())]; }

    // A fall of the copy between frame i - 1 and i: where it crosses zero, to a fraction, against
    // where the counter's fall crosses it (half a frame after its highest value).
    void findFall(qint64 i)
    {
        if (i < kReach || i < m_nextFallSearch)
            return;
        const qint16 before = recent(i - 1);
        const qint16 after = recent(i);
        if (!(before > 0 && after <= 0 && recent(i - kReach) > 16000 && recent(i + kReach) < -16000))
            return;
        ++m_falls;
        m_nextFallSearch = i + kReach;
        const double copy = double(i - 1) + double(before) / double(before - after);
        // The counter's highest value (32767) nearest to the copy's fall.
        const qint64 highest = (qint64(32767) - qint64(m_first) + 65536 * 4) % 65536;
        const qint64 k = highest + std::llround(double(i - 1 - highest) / 65536) * 65536;
        const double lag = copy - (double(k) + 32767.0 / 65535.0);
        if (std::abs(lag) > std::abs(m_byFalls))
            m_byFalls = lag;
    }

    void endSecond()
    {
        m_frames += qint64(m_behind.size());
        std::nth_element(m_behind.begin(), m_behind.begin() + qsizetype(m_behind.size() / 2), m_behind.end());
        const double lag = m_behind[m_behind.size() / 2];
        if (std::abs(lag) > std::abs(m_byValues))
            m_byValues = lag;
        m_behind.clear();
    }

    quint16 m_first;
    int m_rate;
    std::vector<qint16> m_behind;   // the current second: how far each frame lies behind its value
    std::array<qint16, 2 * kReach + 2> m_recent{};
    qint64 m_frames = 0;            // frames of the seconds ended
    qint64 m_nextFallSearch = 0;
    qint64 m_falls = 0;
    double m_byFalls = 0;
    double m_byValues = 0;
};

}  // namespace clienttest
