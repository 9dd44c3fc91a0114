// Opens an audio file and reports its length.
#pragma once

#include <QString>
#include <QtGlobal>

class AudioFileInfo {
public:
    // Throws CodecKitError when the file cannot be opened or holds no audio.
    void Open(const QString& fileName);
    bool IsOpen() const { return m_open; }
    // Length of the opened file in milliseconds (0 when none is open).
    qint32 Duration() const { return m_durationMs; }
    qint32 LengthMs() const { return m_durationMs; }
    qint64 TotalSamples() const { return m_totalSamples; }
    qint32 SampleRate() const { return m_sampleRate; }
    qint32 Channels() const { return m_channels; }

private:
    bool m_open = false;
    qint32 m_durationMs = 0;
    qint64 m_totalSamples = 0;
    qint32 m_sampleRate = 0;
    qint32 m_channels = 0;
};
