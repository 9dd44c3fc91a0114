// One log fed by the program's audio engine and wired as a log window wires its recorder.
#include "demo/demorecording.h"

#include "capture/engine/clogrecorder.h"
#include "capture/engine/recordengine.h"
#include "capture/engine/recorderwiring.h"
#include "platform/errors/raisederror.h"
#include "platform/wave/wavedevices.h"

// What a main window answers a log window about its audio engine.
class DemoRecording::EngineSide : public IRecordEngine {
public:
    explicit EngineSide(AudioEngine& engine) : m_engine(engine) {}
    qint32 AudioEngineBufferLength(qint32 device) override { return m_engine.AudioEngineBufferLength(device); }
    qint32 AudioEngineSampleRate(qint32 device) override { return m_engine.AudioEngineSampleRate(device); }
    qint16 AudioEngineChannels(qint32 device) override { return m_engine.AudioEngineChannels(device); }
    void AudioEngineRegisterLog(qint16 log, qint16 device) override { m_engine.AudioEngineRegisterLog(log, device); }
    void AudioEngineUnRegisterLog(qint16 log) override { m_engine.AudioEngineUnRegisterLog(log); }
    WaveFormatRecord RecordFormat() const override { return m_engine.RecordFormat(); }

private:
    AudioEngine& m_engine;
};

DemoRecording::DemoRecording(CLogRecorder& recorder)
    : m_recorder(recorder), m_engine(*this), m_side(std::make_unique<EngineSide>(m_engine))
{
    RecorderWiring::ConnectRecordEngine(m_recorder, &m_engine, [this]() -> IRecordEngine* { return m_side.get(); });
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
