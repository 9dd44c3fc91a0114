// The open file of a kit file object: its decoder or encoder and the format of the sample arrays.
#include "shared/audiofiles/codeckit/kitfile.h"

#include "shared/audiofiles/codeckit/audiodecoder.h"
#include "shared/audiofiles/codeckit/audioencoder.h"
#include "shared/audiofiles/codeckit/codeckiterror.h"

#include <algorithm>
#include <cstring>

namespace codeckit {

// Holds one file open for either reading or writing: both start methods close first, so a decoder
// and an encoder are not held together, and state() follows from which one is there. Data to write
// passes through writeBytes, which cuts it into whole frames of the array format and keeps a part
// frame in m_carry for the next call. Reads and seeks go straight to the decoder. The array format
// has to be set before startWriting, as it is fixed while an encoder is held.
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
    // When this throws, the new encoder is not taken over and the object ends up closed.
    close();
    m_encoder = std::move(encoder);
    m_carryBytes = 0;
    // Room for one second of frames, 88200 values at 44100 Hz stereo, so that unaligned writes up
    // to that size need no allocation.
    m_aligned.reserve(size_t(m_arrayRate) * m_arrayChannels);
}

void KitFile::close()
{
    m_decoder.reset();
    m_carryBytes = 0;   // a part frame at the end of a recording has no sound to give
    if (m_encoder) {
        // Moved out before finish(), so that the object counts as closed even when finish()
        // throws, and a second close(), such as the destructor's, does not finish the file again.
        std::unique_ptr<AudioEncoder> encoder = std::move(m_encoder);
        encoder->finish();   // throws when the end of the file could not be written
    }
}

void KitFile::setArrayFormat(qint32 sampleRate, qint32 channels)
{
    // The limit of 8 channels also keeps a part frame within the 16 bytes of m_carry.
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
    return writeBytes(samples, sampleCount * qsizetype(sizeof(qint16)));
}

qint64 KitFile::writeBytes(const void* data, qsizetype bytes)
{
    if (!m_encoder)
        throw CodecKitError(ckeNotOpen, QStringLiteral("No file is open for writing"));
    if (bytes <= 0)
        return 0;
    // A buffer the disk cannot take yet leaves everything as it was, the part frame too.
    m_encoder->requireDiskTakesData();
    // Example in stereo, 4 bytes a frame: with 3 bytes carried and 6 arriving, 1 completes the
    // first frame, 4 make a second and 1 is carried on; the result is 2.
    const int frameBytes = int(sizeof(qint16)) * m_arrayChannels;
    const char* at = static_cast<const char*>(data);
    qint64 frames = 0;
    if (m_carryBytes > 0) {
        const int take = int(std::min<qsizetype>(frameBytes - m_carryBytes, bytes));
        std::memcpy(m_carry + m_carryBytes, at, size_t(take));
        m_carryBytes += take;
        at += take;
        bytes -= take;
        if (m_carryBytes < frameBytes)
            return 0;
        // Cleared before the encoder runs, so a throw there does not leave a full frame counted as
        // a part.
        m_carryBytes = 0;
        m_encoder->write(reinterpret_cast<const qint16*>(m_carry), 1);
        frames = 1;
    }
    const qint64 whole = bytes / frameBytes;
    if (whole > 0) {
        // Completing a carried frame can move the address by an odd number of bytes, so alignment
        // is tested here and not on entry.
        if (reinterpret_cast<quintptr>(at) % alignof(qint16) == 0) {
            m_encoder->write(reinterpret_cast<const qint16*>(at), whole);
        } else {
            m_aligned.resize(size_t(whole) * m_arrayChannels);   // grows only past the largest buffer yet
            std::memcpy(m_aligned.data(), at, size_t(whole) * frameBytes);
            m_encoder->write(m_aligned.data(), whole);
        }
        frames += whole;
    }
    m_carryBytes = int(bytes - whole * frameBytes);
    std::memcpy(m_carry, at + whole * frameBytes, size_t(m_carryBytes));
    return frames;
}

bool KitFile::writeSilence(qint64 frames)
{
    if (!m_encoder)
        throw CodecKitError(ckeNotOpen, QStringLiteral("No file is open for writing"));
    // With a part frame waiting, silence would come between its two halves, so it is refused.
    return m_carryBytes == 0 && m_encoder->writeSilence(frames);
}

void KitFile::deferWrites(bool on)
{
    if (m_encoder)
        m_encoder->setDeferring(on);
}

bool KitFile::releaseWrites()
{
    return !m_encoder || m_encoder->releaseDeferred();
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
        // Counted backwards from the end: with 1000 samples in all, position 200 goes to 800.
        return m_decoder->seek(m_decoder->totalSamples() - position);
    case seekFromStart:
        return m_decoder->seek(position);
    default:
        throw CodecKitError(ckeSeekFailed, QStringLiteral("Unknown seek mode %1").arg(mode));
    }
}

}  // namespace codeckit
