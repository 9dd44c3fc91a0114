// The open file of a kit file object: its decoder or encoder and the format of the sample arrays.
#pragma once

#include <QList>
#include <QtGlobal>
#include <memory>
#include <vector>

namespace codeckit {

class AudioDecoder;
class AudioEncoder;

// What CodecFileObject and WmaFileObject do alike with their one file: the state, the array
// format, writing, reading, seeking and closing. Failures throw CodecKitError.
class KitFile {
public:
    enum State : qint32 { stateClosed = 0, stateReading = 1, stateWriting = 2 };
    enum SeekMode : qint32 { seekCurrent = 1, seekFromEnd = 2, seekFromStart = 3 };

    KitFile();
    ~KitFile();   // closes the file; never throws
    KitFile(const KitFile&) = delete;
    KitFile& operator=(const KitFile&) = delete;

    qint32 state() const;
    AudioDecoder* decoder() const { return m_decoder.get(); }
    AudioEncoder* encoder() const { return m_encoder.get(); }
    // Closes what is open first; the new decoder or encoder then holds the file.
    void startReading(std::unique_ptr<AudioDecoder> decoder);
    void startWriting(std::unique_ptr<AudioEncoder> encoder);
    // Drops a decoder; an encoder is flushed and its file completed (throws when that fails).
    void close();

    // Checks and keeps the array format; it cannot change while writing.
    void setArrayFormat(qint32 sampleRate, qint32 channels);
    qint32 arrayRate() const { return m_arrayRate; }
    qint32 arrayChannels() const { return m_arrayChannels; }

    // Encodes sampleCount interleaved values; returns the whole frames passed on.
    qint64 write(const qint16* samples, qsizetype sampleCount);
    // Encodes bytes of interleaved 16-bit frames in the array format (any alignment). A part of a
    // frame at the end is kept and completed by the next call; returns the whole frames passed on.
    // While the disk refuses what waits for it, throws ckeDiskRefused and takes nothing.
    qint64 writeBytes(const void* data, qsizetype bytes);
    // Silence of frames array frames without encoding it where the format allows (see
    // AudioEncoder::writeSilence); false, nothing written, otherwise.
    bool writeSilence(qint64 frames);
    // While writing: the encoder's deferral of its writes (AudioEncoder::setDeferring), and the
    // hand-over of what waits (true when nothing waits any more).
    void deferWrites(bool on);
    bool releaseWrites();
    QList<qint16> read(qint64 frames);
    // Moves the read position (frames at the file's rate) and returns it; a move of 0 from the
    // current position only reports it.
    qint64 seek(qint64 position, qint32 mode);

private:
    qint32 m_arrayRate = 44100;
    qint32 m_arrayChannels = 2;
    std::unique_ptr<AudioDecoder> m_decoder;
    std::unique_ptr<AudioEncoder> m_encoder;
    // The start of a frame that a write ended in (at most 8 channels of 16 bits).
    alignas(8) char m_carry[16] = {};
    int m_carryBytes = 0;
    // Frames that arrive at an odd address are copied here first; sized at the start of writing.
    std::vector<qint16> m_aligned;
};

}  // namespace codeckit
