// One log fed by the program's audio engine and wired as a log window wires its recorder.
#include "demo/demorecording.h"

#include "capture/engine/clogrecorder.h"
#include "capture/engine/recorderwiring.h"
#include "platform/errors/raisederror.h"
#include "platform/wave/wavedevices.h"

// Feeds one log recorder from an audio engine that this object owns. The constructor gives the
// engine this object as its LogRecorderLookup and wires the recorder to the engine. Recording
// needs a successful initialise, which lists the input devices and sets the engine up with them.
DemoRecording::DemoRecording(CLogRecorder& recorder)
    : m_recorder(recorder), m_engine(*this)
{
    RecorderWiring::ConnectRecordEngine(m_recorder, &m_engine, [this]() -> IRecordEngine* { return &m_engine; });
}

DemoRecording::~DemoRecording() = default;

QStringList DemoRecording::waveInNames()
{
    QStringList names;
    for (int id = 0; id < platform::WaveDevices::inputCount(); ++id)
        names << platform::WaveDevices::inputName(id);
    return names;
}

bool DemoRecording::initialise(qint32 sampleRate, qint16 channels, double bufferRatio, qint32 numberOfBuffers,
                               QString* error)
{
    AudioEngine::Settings settings;
    settings.WaveInNames = waveInNames();
    settings.SampleRate = sampleRate;
    settings.Channels = channels;
    settings.BufferRatio = bufferRatio;
    settings.GVNumBuffers = numberOfBuffers;
    if (settings.WaveInNames.isEmpty()) {
        *error = QStringLiteral("there is no wave input device");
        return false;
    }
    bool ready = false;
    // The engine can refuse in two ways: a RaisedError, whose description is passed on, or a plain
    // false, for which a text is made below. Both write through error, so it must not be null.
    try {
        ready = m_engine.InitialiseWaveFormats(settings);
    } catch (const RaisedError& e) {
        *error = e.Description;
        return false;
    }
    if (!ready) {
        *error = QStringLiteral("the audio engine cannot record %1 Hz with %2 channel(s)").arg(sampleRate).arg(channels);
        return false;
    }
    return true;
}
