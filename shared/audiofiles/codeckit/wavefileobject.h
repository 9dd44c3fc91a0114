// 16-bit PCM sample-rate and channel converter (writes no file).
#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <memory>

namespace codeckit { class Resampler; }

// Forward converts source-format samples into destination-format bytes, reverse converts
// destination-format bytes back into source-format samples. Each direction keeps its own
// state between calls, so a stream can be converted buffer by buffer without clicks;
// FlushForward/FlushReverse return what the resampler still holds at the end of a stream.
// Failures (bad format, use before Prepare) throw CodecKitError.
class WaveFileObject {
public:
    WaveFileObject();
    ~WaveFileObject();
    WaveFileObject(const WaveFileObject&) = delete;
    WaveFileObject& operator=(const WaveFileObject&) = delete;

    void SetSourceFormat(qint32 sampleRate, qint32 channels);
    void SetDestinationFormat(qint32 sampleRate, qint32 channels, qint32 bitsPerSample = 16);

    void PrepareForward(qint32 reserved = 1);
    void PrepareReverse(qint32 reserved = 1);

    QByteArray ConvertForward(const qint16* samples, qsizetype sampleCount);
    QByteArray ConvertForward(const QList<qint16>& samples);
    QByteArray FlushForward();
    QList<qint16> ConvertReverse(const void* bytes, qsizetype byteCount);
    QList<qint16> ConvertReverse(const QByteArray& bytes);
    QList<qint16> FlushReverse();

    qint32 SourceSampleRate() const { return m_srcRate; }
    qint32 SourceChannels() const { return m_srcChannels; }
    qint32 DestinationSampleRate() const { return m_dstRate; }
    qint32 DestinationChannels() const { return m_dstChannels; }

private:
    qint32 m_srcRate = 44100;
    qint32 m_srcChannels = 2;
    qint32 m_dstRate = 44100;
    qint32 m_dstChannels = 2;
    std::unique_ptr<codeckit::Resampler> m_forward;
    std::unique_ptr<codeckit::Resampler> m_reverse;
};
