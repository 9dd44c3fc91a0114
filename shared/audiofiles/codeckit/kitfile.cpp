// The open file of a kit file object: its decoder or encoder and the format of the sample arrays.
#include "shared/audiofiles/codeckit/kitfile.h"

#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/codeckit/ffmpegio.h"

namespace codeckit {

KitFile::KitFile() = default;

KitFile::~KitFile()
{
    try {
        close();
    } catch (...) {
        // Ending the object must not throw; the file stays as far as it was written.
    }
}

qint32 KitFile::state() const
{
    if (m_encoder)
        return stateWriting;
    if (m_decoder)
        return stateReading;
    return stateClosed;
}

void KitFile::startReading(std::unique_ptr<AudioDecoder> decoder)
{
    close();
    m_decoder = std::move(decoder);
}

void KitFile::startWriting(std::unique_ptr<AudioEncoder> encoder)
{
    close();
    m_encoder = std::move(encoder);
}

void KitFile::close()
{
    m_decoder.reset();
    if (m_encoder) {
        std::unique_ptr<AudioEncoder> encoder = std::move(m_encoder);
        encoder->finish();   // throws when the end of the file could not be written
    }
}

void KitFile::setArrayFormat(qint32 sampleRate, qint32 channels)
{
    if (sampleRate <= 0 || channels < 1 || channels > 8)
        throw CodecKitError(ckeBadFormat, QStringLiteral("Unsupported array format: %1 Hz, %2 channels")
                                              .arg(sampleRate).arg(channels));
    if (m_encoder && (sampleRate != m_arrayRate || channels != m_arrayChannels))
        throw CodecKitError(ckeBadFormat, QStringLiteral("The array format cannot change while writing"));
    m_arrayRate = sampleRate;
    m_arrayChannels = channels;
}

qint64 KitFile::write(const qint16* samples, qsizetype sampleCount)
{
    if (!m_encoder)
        throw CodecKitError(ckeNotOpen, QStringLiteral("No file is open for writing"));
    const qint64 frames = sampleCount / m_arrayChannels;
    m_encoder->write(samples, frames);
    return frames;
}

QList<qint16> KitFile::read(qint64 frames)
{
    if (!m_decoder)
        throw CodecKitError(ckeNotOpen, QStringLiteral("No file is open for reading"));
    return m_decoder->read(frames);
}

qint64 KitFile::seek(qint64 position, qint32 mode)
{
    if (!m_decoder)
        throw CodecKitError(ckeNotOpen, QStringLiteral("No file is open for reading"));
    switch (mode) {
    case seekCurrent:
        if (position == 0)
            return m_decoder->position();
        return m_decoder->seek(m_decoder->position() + position);
    case seekFromEnd:
        return m_decoder->seek(m_decoder->totalSamples() - position);
    case seekFromStart:
        return m_decoder->seek(position);
    default:
        throw CodecKitError(ckeSeekFailed, QStringLiteral("Unknown seek mode %1").arg(mode));
    }
}

}  // namespace codeckit
