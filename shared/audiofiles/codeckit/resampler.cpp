// Interleaved 16-bit PCM from one rate and channel count to another.
#include "shared/audiofiles/codeckit/resampler.h"

#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/codeckit/ffmpegsupport.h"

extern "C" {
#include <libswresample/swresample.h>
}

namespace codeckit {

// Runs PCM through one libswresample context kept for the object's life, or copies it unchanged
// when both formats match and the context stays null. Pieces go to convert in stream order, then
// flush comes last, because a rate change holds some frames back between calls.
Resampler::Resampler(qint32 inRate, qint32 inChannels, qint32 outRate, qint32 outChannels)
    : m_inRate(inRate), m_inChannels(inChannels), m_outRate(outRate), m_outChannels(outChannels)
{
    checkFormat(inRate, inChannels);
    checkFormat(outRate, outChannels);
    if (inRate == outRate && inChannels == outChannels)
        return;
    m_swr = makeConverter(defaultLayout(inChannels), AV_SAMPLE_FMT_S16, inRate, defaultLayout(outChannels),
                          AV_SAMPLE_FMT_S16, outRate, ckeBadFormat);
}

Resampler::~Resampler()
{
    swr_free(&m_swr);
}

void Resampler::convert(const qint16* in, qint64 frames, std::vector<qint16>& out)
{
    if (frames <= 0)
        return;
    if (!m_swr) {
        // A frame is one sample per channel, so 100 stereo frames append 200 values.
        out.insert(out.end(), in, in + frames * m_inChannels);
        return;
    }
    const uint8_t* inPtr = reinterpret_cast<const uint8_t*>(in);
    const int got = convertAppend(m_swr, &inPtr, int(frames), m_outChannels, out);
    if (got < 0)
        throw CodecKitError(ckeBadFormat, QStringLiteral("Conversion failed: ") + ffmpegError(got));
}

void Resampler::flush(std::vector<qint16>& out)
{
    // Null input with a count of 0 drains the frames still held; the plain copy never holds any.
    if (m_swr)
        convertAppend(m_swr, nullptr, 0, m_outChannels, out);
}

}  // namespace codeckit
