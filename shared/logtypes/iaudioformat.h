// An audio output format that can be stored in a log's settings file and compared.
#pragma once

#include <QString>
#include <memory>

#include "platform/mediacore/commonformat.h"

// Audio classes implement IAudioFormat and IAudioFile in one object held by std::shared_ptr.
// Copy() exists on both interfaces with different result types, so each interface forwards it
// to its own virtual (CopyFormat / CopyFile); call Copy() through the interface pointer.
class IAudioFormat {
public:
    virtual ~IAudioFormat() = default;

    // Writes / reads the format's keys in INI section Section of File.
    virtual void SaveFormat(const QString& File, const QString& Section) = 0;
    virtual void LoadFormat(const QString& File, const QString& Section) = 0;

    // 2 WAV, 4 MP3, 8 OGG, 16 WMA, 32 MP2, -1 "No Audio".
    virtual qint32 FormatType() const = 0;
    // Bytes that Period seconds take in this format.
    virtual double DataSize(float Period) const = 0;

    // Same class, same settings, no open file.
    std::shared_ptr<IAudioFormat> Copy() const { return CopyFormat(); }
    virtual std::shared_ptr<IAudioFormat> CopyFormat() const = 0;

    virtual QString Description() const = 0;
    virtual qint32 SampleRate() const = 0;
    virtual qint16 Channels() const = 0;

    // True only for an object of the same class with equal settings; false for nullptr.
    virtual bool IsSameFormat(const IAudioFormat* oFormat) const = 0;
    bool IsSameFormat(const std::shared_ptr<IAudioFormat>& oFormat) const { return IsSameFormat(oFormat.get()); }

    // A new object describing this format.
    virtual ::CommonFormat CommonFormat() const = 0;
    // Takes the settings from the object.
    virtual void setCommonFormat(const ::CommonFormat& format) = 0;
    // No object changes nothing.
    void setCommonFormat(const ::CommonFormat* format)
    {
        if (format)
            setCommonFormat(*format);
    }

    // Bytes of one block of the file format.
    virtual qint32 GetBlockAlign() const = 0;
};
