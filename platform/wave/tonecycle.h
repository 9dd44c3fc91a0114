// One channel of the tone generator.
#pragma once

#include <QtGlobal>

#include <vector>

namespace platform {

// A sine at a whole number of hertz repeats every rate / gcd(frequency, rate) frames, so the
// generator keeps one cycle as a table and a day of tone costs a look-up per sample, not a sine.
// Other frequencies are computed sample by sample. Both give the same samples.
class ToneCycle {
public:
    ToneCycle(double frequency, int rate, double peak);

    // The sample at a frame, from the frame number alone, so a long run keeps its precision.
    static qint16 sample(double frequency, int rate, double peak, qint64 frame);

    // Writes the samples of frames [first, first + count) into out, stride samples apart.
    void fill(qint64 first, qint64 count, qint16* out, int stride) const;

    // Frames in the table (0: computed sample by sample).
    qint64 cycleLength() const { return qint64(m_cycle.size()); }

private:
    double m_frequency;
    int m_rate;
    double m_peak;
    std::vector<qint16> m_cycle;
};

}  // namespace platform
