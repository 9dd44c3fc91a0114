// What the MPEG encoders can write.
#include "capture/logsettings/core/encodersupport.h"
#include "shared/audiofiles/audioformattable.h"

#include <QList>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {
// MPEG-1 rates and the lower-sampling-frequency extensions of MPEG-2 (and 2.5, MP3 only).
const QList<int> kMpeg1Rates = {32000, 44100, 48000};
const QList<int> kMpeg2Rates = {16000, 22050, 24000};
const QList<int> kMpeg25Rates = {8000, 11025, 12000};

// 144 kbps stands only in the two MPEG-2 lists and 320 only in the two MPEG-1 ones, so a bit rate
// can be judged only together with its sampling rate.
const QList<int> kMp3Mpeg1Bits = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
const QList<int> kMp3Mpeg2Bits = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
const QList<int> kMp2Mpeg1Bits = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
const QList<int> kMp2Mpeg2Bits = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// Asks the FFmpeg library in use, because builds of it differ in the encoders they carry;
// libmp3lame is an optional part.
bool encoderPresent(const char* name)
{
    return avcodec_find_encoder_by_name(name) != nullptr;
}
}

QString EncoderSupport::refusal(int formatType, int sampleRate, int bitRateKbps, int channels)
{
    const bool mp3 = formatType == aftMP3;
    if (!mp3 && formatType != aftMP2)
        return QString();
    const QString name = mp3 ? QStringLiteral("MP3") : QStringLiteral("MP2");
    if (!encoderPresent(mp3 ? "libmp3lame" : "mp2"))
        return QStringLiteral("This system has no %1 encoder.").arg(name);
    if (channels != 1 && channels != 2)
        return QStringLiteral("%1 files hold one or two channels.").arg(name);
    // Stays null when the rate is in no list for this format. At 11025 Hz MP3 gets kMp3Mpeg2Bits,
    // while MP2 gets nothing and is refused below.
    const QList<int>* bits = nullptr;
    if (kMpeg1Rates.contains(sampleRate))
        bits = mp3 ? &kMp3Mpeg1Bits : &kMp2Mpeg1Bits;
    else if (kMpeg2Rates.contains(sampleRate) || (mp3 && kMpeg25Rates.contains(sampleRate)))
        bits = mp3 ? &kMp3Mpeg2Bits : &kMp2Mpeg2Bits;
    if (!bits)
        return QStringLiteral("%1 cannot be written at %2 Hz.").arg(name).arg(sampleRate);
    // MP3 with 144 kbps is turned down here at 44100 Hz but passes at 22050 Hz.
    if (!bits->contains(bitRateKbps))
        return QStringLiteral("%1 cannot be written at %2 kbps with a sample rate of %3 Hz.")
            .arg(name).arg(bitRateKbps).arg(sampleRate);
    return QString();
}
