// Checks and level bookkeeping shared by the record and play controls.
#include "Common/Components/Streaming/controlsupport.h"

#include "Common/Components/Streaming/controlmultimedia.h"
#include "Common/Components/Streaming/streamingtypes.h"

#include <algorithm>
#include <iterator>

namespace ControlSupport {

namespace {
// Decides whether a device number, rate, channel count or length may be taken, and keeps the last
// peak pair. The accept functions change nothing themselves: they return the verdict and send a
// refusal through one helper, which shows the text on request. The calling setter stores the value
// after a true result.
const qint32 kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

// Returns false in every case, so a check can report and refuse in a single return statement.
bool refuse(bool report, const QString& text, bool information = false)
{
    if (report)
        MultimediaAPI::ShowMessage(text, information);
    return false;
}
}  // namespace

bool isKnownRate(qint32 rate)
{
    return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

bool acceptDeviceNumber(qint32 value, qint32 deviceCount, bool report)
{
    // The upper bound is included because 0 is a valid choice besides the devices counted from 1.
    // With two devices, 0, 1 and 2 pass and 3 is refused.
    if (value < 0 || value > deviceCount)
        return refuse(report, QStringLiteral("Invalid WaveDeviceNumber Specified : %1\nMax = %2").arg(value).arg(deviceCount));
    return true;
}

bool acceptSampleRate(qint32 value, bool report)
{
    if (!isKnownRate(value))
        return refuse(report, QStringLiteral("Invalid SampleRate Specified, must be 8000, 11025, 16000, 22050, 32000, 44100, 48000"));
    return true;
}

bool acceptChannels(qint32 value, bool report)
{
    if (value != 1 && value != 2)
        return refuse(report, QStringLiteral("Invalid NumberChannels Specified : \nMax = 2"));
    return true;
}

bool acceptPositive(qint32 value, bool report, const QString& refusal, bool information)
{
    if (value <= 0)
        return refuse(report, refusal, information);
    return true;
}

bool takeLevels(qint32 eventMode, qint16 left, qint16 right, qint16& currentLeft, qint16& currentRight)
{
    // The comparison has to come before the new pair is stored, or rleOnChange would find no
    // difference. With another mode nothing is due, yet the pair is still stored for later reads.
    bool due = false;
    if (eventMode == rleOnChange)
        due = left != currentLeft || right != currentRight;
    else if (eventMode == rleAlways)
        due = true;
    currentLeft = left;
    currentRight = right;
    return due;
}

}  // namespace ControlSupport
