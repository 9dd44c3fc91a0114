// Formats, block headers and result codes shared by the wave input and output devices.
#pragma once

#include <QString>
#include <QtGlobal>

namespace platform {

// Result codes of the device calls; 0 is success. The numbering follows the multimedia
// system's codes so that hosts and saved logs read the same numbers.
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
    // Codes of this layer for what a driver reports on its own.
    WAVERR_OVERRUN = 1001,      // capture audio lost: the device or our queue overflowed
    WAVERR_UNDERRUN = 1002,     // playback ran dry
    WAVERR_DEVICELOST = 1003,   // the device went away; it is reopened when it returns
};

// The text for a result code, empty when the layer has none.
QString waveErrorText(int code);

struct WaveFormat {
    quint16 formatTag = 1;          // PCM
    quint16 channels = 2;
    quint32 samplesPerSec = 44100;
    quint32 avgBytesPerSec = 176400;
    quint16 blockAlign = 4;
    quint16 bitsPerSample = 16;

    static WaveFormat pcm16(int channels, int sampleRate);
    bool isPcm16() const;
};

enum WaveHeaderFlag : quint32 {
    WHDR_DONE = 1,
    WHDR_PREPARED = 2,
    WHDR_INQUEUE = 16,
};

// One block handed to a device. The owner keeps the memory; the device holds the header from
// addBuffer()/write() until it reports the block done or is reset.
struct WaveHeader {
    char* data = nullptr;
    quint32 bufferLength = 0;
    quint32 bytesRecorded = 0;
    qint64 user = 0;
    quint32 flags = 0;
    quint32 loops = 0;
    quint32 reserved = 0;
};

}  // namespace platform
