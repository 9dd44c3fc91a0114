// Texts of the multimedia result codes.
#include "platform/mmsystem/mmresult.h"

namespace platform {

// Maps a numeric result from the sound device or conversion stream calls to a fixed English
// sentence. Codes of both enums share one switch, which works because their values do not overlap;
// the 64-bit parameter holds the signed and the unsigned enum without changing a value.
QString mmErrorText(qint64 code)
{
    switch (code) {
    // Success has a text as well, so a non-empty result does not by itself mean an error.
    case MMSYSERR_NOERROR: return QStringLiteral("The command was carried out.");
    case MMSYSERR_ERROR: return QStringLiteral("Undefined external error.");
    case MMSYSERR_BADDEVICEID: return QStringLiteral("The specified sound device does not exist.");
    case MMSYSERR_NOTENABLED: return QStringLiteral("The sound device is not enabled.");
    case MMSYSERR_ALLOCATED: return QStringLiteral("The sound device is already in use by another program.");
    case MMSYSERR_INVALHANDLE: return QStringLiteral("An invalid handle was passed to a system function.");
    case MMSYSERR_NODRIVER: return QStringLiteral("There is no driver for the sound device.");
    case MMSYSERR_NOMEM: return QStringLiteral("The system is out of memory or resources.");
    case MMSYSERR_NOTSUPPORTED: return QStringLiteral("The function is not supported.");
    case MMSYSERR_INVALFLAG: return QStringLiteral("An invalid flag was passed to a system function.");
    case MMSYSERR_INVALPARAM: return QStringLiteral("An invalid parameter was passed to a system function.");
    case WAVERR_BADFORMAT: return QStringLiteral("The sound device does not support the requested audio format.");
    case WAVERR_STILLPLAYING: return QStringLiteral("The sound device is still playing.");
    case WAVERR_UNPREPARED: return QStringLiteral("The audio block has not been prepared.");
    // This code and the next two start at 1001, apart from the multimedia system's numbers, and
    // describe events a driver reports on its own.
    case WAVERR_OVERRUN: return QStringLiteral("Audio input overrun: some audio was lost; capture goes on.");
    case WAVERR_UNDERRUN: return QStringLiteral("Audio output underrun: the device ran out of audio.");
    case WAVERR_DEVICELOST: return QStringLiteral("The sound device has gone; it will be reopened when it returns.");
    case ACMERR_NOTPOSSIBLE: return QStringLiteral("The requested conversion is not possible.");
    case ACMERR_BUSY: return QStringLiteral("The conversion stream is busy.");
    case ACMERR_UNPREPARED: return QStringLiteral("The stream header was not prepared.");
    // Gaps in the numbering, such as 9, end here too. A caller can test for the empty string and
    // show the bare number instead.
    default: return QString();
    }
}

}  // namespace platform
