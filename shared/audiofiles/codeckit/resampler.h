// Interleaved 16-bit PCM from one rate and channel count to another.
#pragma once

#include <QtGlobal>
#include <vector>

struct SwrContext;

namespace codeckit {

// Converts interleaved 16-bit PCM between rates and channel counts, keeping its state between calls.
class Resampler {
public:
    Resampler(qint32 inRate, qint32 inChannels, qint32 outRate, qint32 outChannels);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;
    // Appends the converted samples to out.
    void convert(const qint16* in, qint64 frames, std::vector<qint16>& out);
    void flush(std::vector<qint16>& out);
    bool passThrough() const { return m_swr == nullptr; }

private:
    qint32 m_inRate, m_inChannels, m_outRate, m_outChannels;
    SwrContext* m_swr = nullptr;
};

}  // namespace codeckit
