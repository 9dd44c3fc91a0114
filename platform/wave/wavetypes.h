// Formats, block headers and result codes shared by the wave input and output devices.
#pragma once

#include "platform/mmsystem/mmresult.h"

#include <QString>
#include <QtGlobal>

namespace platform {

// Result codes of the device calls (platform::WaveResult) and their texts: platform::mmErrorText.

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

// Where captured audio lies in its device's stream: the frames the device handed on before it
// since it opened (silence standing in for lost audio included), and when that first frame was
// captured, in the clock's time (microseconds of the epoch, UTC).
struct CaptureStamp {
    qint64 frame = -1;        // -1: not known
    qint64 capturedUs = 0;
    bool known() const { return frame >= 0; }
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
    CaptureStamp captured;   // an input device's block as it reports it: where its audio lies
};

// Audio a capture lost, and the silence owed for it where the capture was last whole.
struct CaptureGap {
    enum Cause {
        Shortfall,   // the device delivered fewer frames than its clock counted
        Overrun,     // the device reported an overrun
        QueueFull,   // the owner took no audio for longer than the capture queue holds
    };
    qint64 lostFrames = 0;
    qint64 owedFrames = 0;   // lostFrames, or the most one loss is owed
    qint64 fromMs = 0;       // where the loss begins, in the clock's time (ms of the epoch, UTC)
    Cause cause = Shortfall;
};

}  // namespace platform
