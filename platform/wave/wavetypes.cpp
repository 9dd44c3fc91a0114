// Result texts and format helpers of the wave device layer.
#include "platform/wave/wavetypes.h"

namespace platform {

WaveFormat WaveFormat::pcm16(int channels, int sampleRate)
{
    WaveFormat f;
    f.formatTag = 1;
    f.channels = quint16(channels);
    f.samplesPerSec = quint32(sampleRate);
    f.bitsPerSample = 16;
    f.blockAlign = quint16(2 * channels);
    f.avgBytesPerSec = f.blockAlign * f.samplesPerSec;
    return f;
}

bool WaveFormat::isPcm16() const
{
    return formatTag == 1 && bitsPerSample == 16 && channels >= 1 && channels <= 8 && samplesPerSec >= 1000
        && samplesPerSec <= 384000 && blockAlign == 2 * channels;
}

}  // namespace platform
