// Opens an audio file and reports its length.
#include "shared/audiofiles/codeckit/audiofileinfo.h"

#include "shared/audiofiles/codeckit/audiodecoder.h"

// Takes rate, channels and length from a temporary decoder; m_open turns true last, so a decoder
// that throws leaves the object closed with zero length.
void AudioFileInfo::Open(const QString& fileName)
{
    m_open = false;
    m_durationMs = 0;
    m_totalSamples = 0;
    codeckit::AudioDecoder decoder(fileName);
    m_sampleRate = decoder.fileSampleRate();
    m_channels = decoder.fileChannels();
    m_totalSamples = decoder.totalSamples();
    // Multiplying before dividing keeps the milliseconds, and the cap keeps very long files within
    // qint32.
    m_durationMs = qint32(qMin<qint64>(m_totalSamples * 1000 / m_sampleRate, 0x7fffffff));
    m_open = true;
}
