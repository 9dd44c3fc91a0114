// 16-bit PCM sample-rate and channel converter.
#include "shared/audiofiles/codeckit/wavefileobject.h"

#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/codeckit/resampler.h"

#include <cstring>
#include <vector>

using codeckit::Resampler;

namespace {

// Converts 16-bit PCM between a source and a destination format through two independent
// resamplers, one for each direction. The order is both formats first, then the Prepare call of a
// direction, then its buffers one after another, then its Flush for the tail still held. Setting
// either format drops both resamplers, so Prepare has to follow again. Until then a Convert call
// throws, while a Flush just returns an empty result.
QByteArray toBytes(const std::vector<qint16>& samples)
{
    return QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(qint16)));
}

QList<qint16> toList(const std::vector<qint16>& samples)
{
    QList<qint16> list(qsizetype(samples.size()));
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero bytes.
    if (!samples.empty())
        std::memcpy(list.data(), samples.data(), samples.size() * sizeof(qint16));
    return list;
}

}  // namespace

WaveFileObject::WaveFileObject() = default;
WaveFileObject::~WaveFileObject() = default;

void WaveFileObject::SetSourceFormat(qint32 sampleRate, qint32 channels)
{
    m_srcRate = sampleRate;
    m_srcChannels = channels;
    m_forward.reset();
    m_reverse.reset();
}

void WaveFileObject::SetDestinationFormat(qint32 sampleRate, qint32 channels, qint32 bitsPerSample)
{
    // Checked before any field changes, so a refused depth leaves the old format and both
    // resamplers usable.
    if (bitsPerSample != 16)
        throw CodecKitError(ckeBadFormat, QStringLiteral("Only 16-bit PCM is converted"));
    m_dstRate = sampleRate;
    m_dstChannels = channels;
    m_forward.reset();
    m_reverse.reset();
}

void WaveFileObject::PrepareForward(qint32)
{
    m_forward = std::make_unique<Resampler>(m_srcRate, m_srcChannels, m_dstRate, m_dstChannels);
}

void WaveFileObject::PrepareReverse(qint32)
{
    m_reverse = std::make_unique<Resampler>(m_dstRate, m_dstChannels, m_srcRate, m_srcChannels);
}

QByteArray WaveFileObject::ConvertForward(const qint16* samples, qsizetype sampleCount)
{
    if (!m_forward)
        throw CodecKitError(ckeNotOpen, QStringLiteral("The converter is not prepared for the forward direction"));
    std::vector<qint16> out;
    // sampleCount counts single values over all channels, the resampler wants frames: 2048 stereo
    // values are 1024 frames.
    m_forward->convert(samples, sampleCount / m_srcChannels, out);
    return toBytes(out);
}

QByteArray WaveFileObject::ConvertForward(const QList<qint16>& samples)
{
    return ConvertForward(samples.constData(), samples.size());
}

QByteArray WaveFileObject::FlushForward()
{
    std::vector<qint16> out;
    if (m_forward)
        m_forward->flush(out);
    return toBytes(out);
}

QList<qint16> WaveFileObject::ConvertReverse(const void* bytes, qsizetype byteCount)
{
    if (!m_reverse)
        throw CodecKitError(ckeNotOpen, QStringLiteral("The converter is not prepared for the reverse direction"));
    std::vector<qint16> out;
    // A stereo frame takes 2 * 2 = 4 bytes, so 4096 bytes are 1024 frames; a part frame at the end
    // is not carried into the next call.
    const qsizetype frames = byteCount / qsizetype(sizeof(qint16) * m_dstChannels);
    m_reverse->convert(static_cast<const qint16*>(bytes), frames, out);
    return toList(out);
}

QList<qint16> WaveFileObject::ConvertReverse(const QByteArray& bytes)
{
    return ConvertReverse(bytes.constData(), bytes.size());
}

QList<qint16> WaveFileObject::FlushReverse()
{
    std::vector<qint16> out;
    if (m_reverse)
        m_reverse->flush(out);
    return toList(out);
}
