// Refuses destination formats the writers would not write as asked (bit rates the codec has no
// setting for, WMA profiles the profile file does not hold) instead of letting them pick another.
#include "converter/reencodeformatcheck.h"

#include <QFileInfo>

#include <algorithm>
#include <initializer_list>

#include "shared/audiofiles/audioformattable.h"
#include "shared/audiofiles/codeckit/codeckiterror.h"
#include "shared/audiofiles/codeckit/wmaprofilefile.h"

namespace {

bool isOneOf(qint32 value, std::initializer_list<qint32> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// MPEG-1 rates (32, 44.1, 48 kHz) and the lower ones of MPEG-2 and 2.5 have bit rate tables of their own.
bool isMpeg1Rate(qint32 rate)
{
    return isOneOf(rate, {32000, 44100, 48000});
}

// Vorbis bit rates are free within a range; beyond it the encoder refuses or clips.
constexpr qint32 kVorbisMinKbps = 8;
constexpr qint32 kVorbisMaxKbps = 500;

}  // namespace

QString ReencodeFormatCheck::problem(const CommonFormat& format, const QString& profileFile)
{
    const qint32 kbps = format.BitRate();
    const qint32 rate = format.SampleRate();
    switch (format.FormatType()) {
    case aftMP3: {
        // 0 takes the writer's default; anything else must be one of layer III's own rates.
        const bool known = kbps == 0
                           || (isMpeg1Rate(rate) ? isOneOf(kbps, {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320})
                                                 : isOneOf(kbps, {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}));
        if (!known)
            return QStringLiteral("MP3 at %1 Hz has no bit rate of %2 kbit/s").arg(rate).arg(kbps);
        return {};
    }
    case aftMP2: {
        const bool known = kbps == 0
                           || (isMpeg1Rate(rate)
                                   ? isOneOf(kbps, {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384})
                                   : isOneOf(kbps, {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}));
        if (!known)
            return QStringLiteral("MP2 at %1 Hz has no bit rate of %2 kbit/s").arg(rate).arg(kbps);
        return {};
    }
    case aftOGG:
        if (kbps != 0 && (kbps < kVorbisMinKbps || kbps > kVorbisMaxKbps))
            return QStringLiteral("Ogg Vorbis bit rate %1 kbit/s is outside %2 to %3")
                .arg(kbps).arg(kVorbisMinKbps).arg(kVorbisMaxKbps);
        return {};
    case aftWMA: {
        if (format.ProfileNum() <= 0)
            return QStringLiteral("WMA profile number %1 is not a profile").arg(format.ProfileNum());
        if (profileFile.isEmpty() || !QFileInfo(profileFile).isFile())
            return {};   // the writer reports a missing profile file itself
        codeckit::WmaProfileFile profiles;
        try {
            profiles.load(profileFile);
        } catch (const CodecKitError&) {
            return {};   // likewise a malformed one
        }
        if (!profiles.find(format.ProfileNum()))
            return QStringLiteral("The WMA profile file %1 has no profile %2").arg(profileFile).arg(format.ProfileNum());
        return {};
    }
    default:
        return {};
    }
}
