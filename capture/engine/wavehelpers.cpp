// Wave device questions answered from the platform's device list.
#include "capture/engine/wavehelpers.h"
#include "shared/audiofiles/audioformattable.h"

#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/audiofiles/multimediaapi.h"

#include <QRegularExpression>

#include <optional>

namespace MultimediaAPI {

namespace {

// Every device of the list takes the six 16-bit PCM formats: virtual devices make any format
// and ALSA devices are opened through the plug layer, which converts.
bool supported(const std::optional<platform::WaveDeviceInfo>& info, qint32 rate)
{
    // The format questions pass their id on without a range check, so an empty optional is what
    // turns an id without a device into false.
    if (!info)
        return false;
    return rate == 11025 || rate == 22050 || rate == 44100;
}

// Both name functions end here, so inputs and outputs follow the same rules for missing devices
// and debugging.
QString deviceName(const std::optional<platform::WaveDeviceInfo>& info)
{
    if (!info)
        return {};
    if (GeneralUtilities::DebugLevel() != 0) {
        qint16 card = 0;
        qint16 device = 0;
        if (info->kind == platform::WaveDeviceInfo::Alsa) {
            // Static, so the pattern is compiled once. It takes the first pair of numbers joined
            // by a comma: a name holding "2,1" gives card 2 and device 1, shown as "PID = 1 : MID
            // = 2". Without a match both stay 0, as for a virtual device.
            static const QRegularExpression numbers(QStringLiteral("(\\d+),(\\d+)"));
            const auto m = numbers.match(info->alsaName);
            if (m.hasMatch()) {
                card = qint16(m.captured(1).toInt());
                device = qint16(m.captured(2).toInt());
            }
        }
        return QStringLiteral("PID = ") + QString::number(device) + QStringLiteral(" : MID = ") + QString::number(card);
    }
    return info->name;
}

}  // namespace

bool IsWaveInFormatSupported(qint16 iDevice, qint32 lSampleRate, qint16)
{
    return supported(platform::WaveDevices::input(iDevice), lSampleRate);
}

bool IsWaveOutFormatSupported(qint16 iDevice, qint32 lSampleRate, qint16)
{
    return supported(platform::WaveDevices::output(iDevice), lSampleRate);
}

QString GetWaveInDeviceName(qint32 lDevice)
{
    // Checked before the subtraction: with two inputs, 1 and 2 become ids 0 and 1, while 0 and 3
    // give an empty name.
    if (lDevice < 1 || lDevice > platform::WaveDevices::inputCount())
        return {};
    return deviceName(platform::WaveDevices::input(lDevice - 1));
}

QString GetWaveOutDeviceName(qint32 lDevice)
{
    if (lDevice < 1 || lDevice > platform::WaveDevices::outputCount())
        return {};
    return deviceName(platform::WaveDevices::output(lDevice - 1));
}

QString DescribeWaveFormatRecord(const WaveFormatRecord& format)
{
    // The address of a reference, so the called function gets a pointer to a real record.
    return DescribeWaveFormat(&format);
}

QString GetFormatTypeDescription(qint32 lFormatType)
{
    // The type is compared whole, not bit by bit: 2 and 4 have texts, but their sum 6 matches no
    // case and gives an empty string.
    switch (lFormatType) {
    case aftWAV:
        return QStringLiteral("Windows WAV (WAV)");
    case aftMP3:
        return QStringLiteral("MPEG Layer 3 (mp3)");
    case aftOGG:
        return QStringLiteral("Ogg Vorbis");
    case aftWMA:
        return QStringLiteral("Windows Media Audio (WMA)");
    case aftMP2:
        return QStringLiteral("MPEG Layer 2 (mp2)");
    default:
        return {};
    }
}

}  // namespace MultimediaAPI
