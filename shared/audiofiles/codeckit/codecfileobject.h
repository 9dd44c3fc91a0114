// Reads and writes one audio file (PCM or IMA ADPCM WAV, MP3, Ogg Vorbis, MP2, WMA) as 16-bit sample arrays.
#pragma once

#include "shared/audiofiles/codeckit/codecformat.h"
#include "shared/audiofiles/codeckit/kitfile.h"

#include <QList>
#include <QString>
#include <QtGlobal>
#include <memory>

// Samples cross as interleaved signed 16-bit values in the array format (SetArrayFormat);
// the kit resamples between the array format and the file's format. Failures throw CodecKitError.
class CodecFileObject {
public:
    // Codec identifiers for CreateForWriting.
    enum CodecId : qint32 {
        codecNone = 0,
        codecWave = 1,    // PCM or IMA ADPCM, whichever output format was set
        codecMP3 = 2,
        codecOGG = 6,
        codecWMA = 11,
        codecMP2 = 12,
    };
    // Values of FileState.
    enum State : qint32 { stateClosed = 0, stateReading = 1, stateWriting = 2 };
    // Seek modes.
    enum SeekMode : qint32 { seekCurrent = 1, seekFromEnd = 2, seekFromStart = 3 };

    CodecFileObject();
    ~CodecFileObject();
    CodecFileObject(const CodecFileObject&) = delete;
    CodecFileObject& operator=(const CodecFileObject&) = delete;

    void OpenForReading(const QString& path, qint32 reserved1 = 0, qint32 reserved2 = 1);
    void CreateForWriting(const QString& path, qint32 codecId);
    // MP3 and MP2: writes on after the last whole frame of the existing file; Ogg Vorbis: a further
    // stream after its streams; 16-bit PCM WAV (output format PCM): after its last whole frame (see
    // EncoderSettings::continueFile). Its earlier audio counts as written.
    void ContinueWriting(const QString& path, qint32 codecId);
    // Silence without encoding it, where the format allows; false (nothing written) otherwise.
    bool WriteSilence(qint64 frames);
    // Flushes the encoder and completes the file's headers; a file open for reading is just closed.
    void CloseFile();
    qint32 FileState() const;

    void SetArrayFormat(qint32 sampleRate, qint32 channels);

    // Output format for the next CreateForWriting.
    void SetFormatPCM(qint32 sampleRate, qint32 channels, qint32 bitsPerSample = 16);
    void SetFormatADPCM(qint32 sampleRate, qint32 channels);
    void SetFormatLikeSample(const QString& path);
    void SetFormatMP3(const CodecFormat& format);
    void SetFormatOGG(qint32 sampleRate, qint32 channels, qint32 kbps, qint32 minKbps = 0, qint32 maxKbps = 0,
                      bool managed = true);
    void SetFormatMP2(qint32 sampleRate, qint32 kbps, qint32 channels);
    void SetFormatWMA(qint32 sampleRate, qint32 channels, qint32 bitsPerSecond);

    // Encodes and appends sampleCount 16-bit values (interleaved frames in the array format).
    void WriteSamples(const qint16* samples, qsizetype sampleCount);
    void WriteSamples(const QList<qint16>& samples);
    // The same as bytes: any count, any alignment; a part frame at the end waits for the next call.
    void WriteBytes(const void* data, qsizetype bytes);
    // What the writes make waits in memory until ReleaseWrites, the next write or the close (on),
    // or goes to the disk as it is made (off, as at the start).
    void DeferWrites(bool on) { m_file.deferWrites(on); }
    // True when nothing waits any more (a full disk keeps refused bytes waiting).
    bool ReleaseWrites() { return m_file.releaseWrites(); }
    // Up to frames sample frames in the array format; empty at the end.
    QList<qint16> ReadSamples(qint64 frames);
    // Moves the read position (sample frames at the file's rate); returns the new position.
    qint64 Seek(qint64 position, qint32 mode);
    qint64 Position() const;

    // Of the open file, or of the output format when no file is open for reading.
    qint64 TotalSamples() const;
    qint32 SampleRate() const;
    qint32 Channels() const;
    qint32 BitRate() const;   // bits per second
    qint64 LengthMs() const;
    qint32 FormatTag() const;   // 1 PCM, 17 IMA ADPCM, 0 for compressed formats

    qint32 ArraySampleRate() const { return m_file.arrayRate(); }
    qint32 ArrayChannels() const { return m_file.arrayChannels(); }
    qint32 ArrayBits() const { return 16; }

    // The output format as set.
    enum OutputKind : qint32 { outNone, outPCM, outADPCM, outMP3, outOGG, outMP2, outWMA };
    OutputKind OutputFormatKind() const { return m_outKind; }

private:
    void startEncoder(const QString& path, qint32 codecId, bool continueFile);

    OutputKind m_outKind = outNone;
    qint32 m_outRate = 44100;
    qint32 m_outChannels = 2;
    qint32 m_outBitRate = 0;   // bits per second; 0 = the codec's default
    qint64 m_written = 0;      // sample frames written, array side
    codeckit::KitFile m_file;
};
