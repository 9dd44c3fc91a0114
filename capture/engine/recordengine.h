// The audio side a recorder records from, as its log window reaches it: which device's record
// control feeds a log, how large and long its chunks are, and the program-wide record format. The
// capture program's main window answers for its audio engine; a host with one record control
// (the engine's tests, the demo, the benchmarks) answers for that control.
#pragma once

#include "shared/logtypes/waveformatrecord.h"

#include <QtGlobal>

class IRecordEngine {
public:
    virtual ~IRecordEngine() = default;

    // Bytes of the largest chunk the record control of a wave input device (numbered from 1) hands
    // over, its sample rate and its channel count. A device without a record control may raise.
    virtual qint32 AudioEngineBufferLength(qint32 iSoundDevice) = 0;
    virtual qint32 AudioEngineSampleRate(qint32 iSoundDevice) = 0;
    virtual qint16 AudioEngineChannels(qint32 iSoundDevice) = 0;
    // Attaches a log to a wave input device (its control starts recording) / detaches it (what the
    // control gathered is handed over first).
    virtual void AudioEngineRegisterLog(qint16 loggerNum, qint16 scardDevNum) = 0;
    virtual void AudioEngineUnRegisterLog(qint16 loggerNum) = 0;
    // The program-wide record format the recorders are asked to record in.
    virtual WaveFormatRecord RecordFormat() const = 0;
};
