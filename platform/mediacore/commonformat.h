// Serialisable description of an audio format, carried by every audio format object.
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace platform {

class CommonFormat {
public:
    // FormatType codes: 2 WAV, 4 MP3, 8 OGG, 16 WMA, 32 MP2, 1 "No Audio".
    qint32 FormatType() const { return m_formatType; }
    void setFormatType(qint32 v) { m_formatType = v; }
    qint32 SampleRate() const { return m_sampleRate; }
    void setSampleRate(qint32 v) { m_sampleRate = v; }
    qint16 Channels() const { return m_channels; }
    void setChannels(qint16 v) { m_channels = v; }
    // Kilobits per second.
    qint32 BitRate() const { return m_bitRate; }
    void setBitRate(qint32 v) { m_bitRate = v; }
    qint32 BitsPerSample() const { return m_bitsPerSample; }
    void setBitsPerSample(qint32 v) { m_bitsPerSample = v; }
    // WAVE format tag (1 PCM, 17 IMA ADPCM, ...).
    qint32 FormatTag() const { return m_formatTag; }
    void setFormatTag(qint32 v) { m_formatTag = v; }
    qint32 ProfileNum() const { return m_profileNum; }
    void setProfileNum(qint32 v) { m_profileNum = v; }
    QString ProfileFile() const { return m_profileFile; }
    void setProfileFile(const QString& v) { m_profileFile = v; }

    // Kilobits per second of uncompressed audio at this rate, channels and sample width
    // (rounded); for IMA ADPCM (tag 17) four bits a sample. 0 when unknown.
    qint32 CalculateBitRate() const;

    // One line of key=value pairs separated by ';'. It holds no double quote, apostrophe, blank
    // or control character, so it passes a command line whose double quotes became apostrophes.
    QString FormatText() const;
    // Rebuilds an object from FormatText (also accepts values wrapped in either quote char);
    // nullopt when the text is not a format text.
    static std::optional<CommonFormat> fromFormatText(const QString& text);

    friend bool operator==(const CommonFormat&, const CommonFormat&) = default;

private:
    qint32 m_formatType = 0;
    qint32 m_sampleRate = 0;
    qint16 m_channels = 0;
    qint32 m_bitRate = 0;
    qint32 m_bitsPerSample = 0;
    qint32 m_formatTag = 0;
    qint32 m_profileNum = 0;
    QString m_profileFile;
};

}  // namespace platform

// The audio classes use the object by its own name.
using CommonFormat = platform::CommonFormat;
