// One log recorded as the capture program records it, for the demo and the benchmarks: the
// program's audio engine over the wave input devices (a record control and a distribution buffer
// each), the log's recorder as its one log, and the record-engine wiring every log window uses.
#pragma once

#include "capture/shell/audio/audioengine.h"
#include "capture/shell/audio/logrecorderlookup.h"

#include <QString>
#include <QStringList>

#include <memory>

class CLogRecorder;
class GWaveRecord;

class DemoRecording : public LogRecorderLookup {
public:
    // The recorder is log 1 of the engine; it outlives this object.
    explicit DemoRecording(CLogRecorder& recorder);
    ~DemoRecording() override;
    DemoRecording(const DemoRecording&) = delete;
    DemoRecording& operator=(const DemoRecording&) = delete;

    // The names of every wave input device (device n is entry n - 1), as the program lists them.
    static QStringList waveInNames();

    // Sets the engine up over every wave input device: record format, record controls and their
    // buffers of bufferRatio seconds, numberOfBuffers of them. False, with the reason, when the
    // engine cannot record in that format or there is no device.
    bool initialise(qint32 sampleRate, qint16 channels, double bufferRatio, qint32 numberOfBuffers, QString* error);

    AudioEngine& engine() { return m_engine; }
    // The record control of a device (numbered from 1), nullptr for none.
    GWaveRecord* control(qint16 device) const { return m_engine.RecordControl(device); }

    qint16 GetLogCount() const override { return 1; }
    CLogRecorder* GetLogRecorder(qint16 logNum) const override { return logNum == 1 ? &m_recorder : nullptr; }

private:
    CLogRecorder& m_recorder;
    AudioEngine m_engine;
};
