// The "No Audio" format: a storage period whose audio is not kept.
#pragma once

#include "shared/audiofiles/audioformattable.h"
#include "shared/logtypes/iaudioformat.h"

// Describes a format that takes no space: rate, channels, block size and data size are all 0, and
// no field is kept between calls.
class CAudioNull : public IAudioFormat {
public:
    CAudioNull();
    ~CAudioNull() override;

    void SaveFormat(const QString& File, const QString& Section) override;
    void LoadFormat(const QString& File, const QString& Section) override;
    qint32 FormatType() const override { return aftNoAudio; }
    double DataSize(float Period) const override;
    std::shared_ptr<IAudioFormat> CopyFormat() const override;
    QString Description() const override;
    qint32 SampleRate() const override { return 0; }
    qint16 Channels() const override { return 0; }
    bool IsSameFormat(const IAudioFormat* oFormat) const override;
    using IAudioFormat::IsSameFormat;
    ::CommonFormat CommonFormat() const override;
    void setCommonFormat(const ::CommonFormat& format) override;
    using IAudioFormat::setCommonFormat;
    // Zero, in line with the rate and channel count, so a caller must test it before dividing a
    // byte count by it.
    qint32 GetBlockAlign() const override { return 0; }
};
