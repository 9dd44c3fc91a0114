// Result codes of the multimedia calls (sound devices and conversion streams) and their texts.
// The numbering follows the multimedia system's codes so that hosts and saved logs read the
// same numbers; 0 is success.
#pragma once

#include <QString>
#include <QtGlobal>

namespace platform {

enum WaveResult : int {
    MMSYSERR_NOERROR = 0,
    MMSYSERR_ERROR = 1,
    MMSYSERR_BADDEVICEID = 2,
    MMSYSERR_NOTENABLED = 3,
    MMSYSERR_ALLOCATED = 4,
    MMSYSERR_INVALHANDLE = 5,
    MMSYSERR_NODRIVER = 6,
    MMSYSERR_NOMEM = 7,
    MMSYSERR_NOTSUPPORTED = 8,
    MMSYSERR_INVALFLAG = 10,
    MMSYSERR_INVALPARAM = 11,
    WAVERR_BADFORMAT = 32,
    WAVERR_STILLPLAYING = 33,
    WAVERR_UNPREPARED = 34,
    // Codes of the device layer for what a driver reports on its own.
    WAVERR_OVERRUN = 1001,      // capture audio lost: the device or our queue overflowed
    WAVERR_UNDERRUN = 1002,     // playback ran dry
    WAVERR_DEVICELOST = 1003,   // the device went away; it is reopened when it returns
};

// Codes of the conversion streams.
enum AcmResult : quint32 {
    ACMERR_NOTPOSSIBLE = 512,
    ACMERR_BUSY = 513,
    ACMERR_UNPREPARED = 514,
};

// The text for any of these codes; empty when there is none.
QString mmErrorText(qint64 code);

}  // namespace platform
