// Result texts and format helpers of the wave device layer.
#include "platform/wave/wavetypes.h"

namespace platform {

QString waveErrorText(int code)
{
    switch (code) {
    case MMSYSERR_ERROR: return QStringLiteral("Unspecified error in the sound device.");
    case MMSYSERR_BADDEVICEID: return QStringLiteral("The specified sound device does not exist.");
    case MMSYSERR_NOTENABLED: return QStringLiteral("The sound device is not enabled.");
    case MMSYSERR_ALLOCATED: return QStringLiteral("The sound device is already in use by another program.");
    case MMSYSERR_INVALHANDLE: return QStringLiteral("The sound device is not open.");
    case MMSYSERR_NODRIVER: return QStringLiteral("There is no driver for the sound device.");
    case MMSYSERR_NOMEM: return QStringLiteral("Not enough memory for the sound device.");
    case MMSYSERR_NOTSUPPORTED: return QStringLiteral("The sound device does not support this operation.");
    case MMSYSERR_INVALFLAG: return QStringLiteral("An invalid flag was passed to the sound device.");
    case MMSYSERR_INVALPARAM: return QStringLiteral("An invalid parameter was passed to the sound device.");
    case WAVERR_BADFORMAT: return QStringLiteral("The sound device does not support the requested audio format.");
    case WAVERR_STILLPLAYING: return QStringLiteral("The sound device is still playing.");
    case WAVERR_UNPREPARED: return QStringLiteral("The audio block has not been prepared.");
    case WAVERR_OVERRUN: return QStringLiteral("Audio input overrun: some audio was lost; capture goes on.");
    case WAVERR_UNDERRUN: return QStringLiteral("Audio output underrun: the device ran out of audio.");
    case WAVERR_DEVICELOST: return QStringLiteral("The sound device has gone; it will be reopened when it returns.");
    default: return {};
    }
}

WaveFormat WaveFormat::pcm16(int channels, int sampleRate)
{
    WaveFormat f;
    f.formatTag = 1;
    f.channels = quint16(channels);
    f.samplesPerSec = quint32(sampleRate);
    f.bitsPerSample = 16;
    f.blockAlign = quint16(2 * channels);
    f.avgBytesPerSec = f.blockAlign * f.samplesPerSec;
    return f;
}

bool WaveFormat::isPcm16() const
{
    return formatTag == 1 && bitsPerSample == 16 && channels >= 1 && channels <= 8 && samplesPerSec >= 1000
        && samplesPerSec <= 384000 && blockAlign == 2 * channels;
}

}  // namespace platform
