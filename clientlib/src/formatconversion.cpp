// Format records between the public API and the system.
#include "clientlib/src/formatconversion.h"

#include <QString>

namespace avclient {

// Copies format records field by field between the public type, which holds standard strings, and
// the platform type, which works through accessors and QString. The text form is made and parsed
// by the platform type alone, and the public methods only convert on the way in and out. A field
// added to the record has to be added to both copy functions, or it is lost in one direction.
CommonFormat toPublic(const platform::CommonFormat& f)
{
    CommonFormat c;
    c.FormatType = f.FormatType();
    c.SampleRate = f.SampleRate();
    c.Channels = f.Channels();
    c.BitRate = f.BitRate();
    c.BitsPerSample = f.BitsPerSample();
    c.FormatTag = f.FormatTag();
    c.ProfileNum = f.ProfileNum();
    c.ProfileFile = f.ProfileFile().toStdString();
    return c;
}

platform::CommonFormat toPlatform(const CommonFormat& c)
{
    platform::CommonFormat f;
    f.setFormatType(c.FormatType);
    f.setSampleRate(c.SampleRate);
    f.setChannels(c.Channels);
    f.setBitRate(c.BitRate);
    f.setBitsPerSample(c.BitsPerSample);
    f.setFormatTag(c.FormatTag);
    f.setProfileNum(c.ProfileNum);
    f.setProfileFile(QString::fromStdString(c.ProfileFile));
    return f;
}

std::string CommonFormat::FormatText() const
{
    return toPlatform(*this).FormatText().toStdString();
}

std::optional<CommonFormat> CommonFormat::fromFormatText(const std::string& text)
{
    const auto f = platform::CommonFormat::fromFormatText(QString::fromStdString(text));
    // Text the platform parser does not accept comes back as an empty optional, so the caller has
    // to check before using the format.
    if (!f)
        return std::nullopt;
    return toPublic(*f);
}

}  // namespace avclient
