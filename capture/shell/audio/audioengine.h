// The capture program's audio engine: one record control per wave input device, all in the
// program's record format, each handing its chunks to every log recording from that device
// through the device's distribution buffer (a fresh copy for each log, since a recorder rewrites
// the chunk in place for its channel mode). A device records exactly while a running log is
// registered on it. Audio a device lost reaches the logs as silence in its place (the chunks
// carry it) and is said in the error list and in the action log of every log on the device.
#pragma once

#include "capture/engine/recordengine.h"
#include "capture/shell/audio/logrecorderlookup.h"
#include "platform/wave/wavetypes.h"
#include "shared/logtypes/waveformatrecord.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class GWaveRecord;

class AudioEngine : public QObject, public IRecordEngine {
    Q_OBJECT
public:
    // The program-wide settings the engine is built from.
    struct Settings {
        QStringList WaveInNames;   // device n is entry n - 1; empty: no wave input device
        qint32 SampleRate = 44100;
        qint16 Channels = 2;
        double BufferRatio = 0.25;
        qint32 GVNumBuffers = 8;
    };

    explicit AudioEngine(LogRecorderLookup& logs, QObject* parent = nullptr);
    ~AudioEngine() override;   // stops every device and frees the distribution buffers

    // Creates the record controls (WaveDeviceNumber 1..N) and sets up the record format, the
    // controls' buffers and one distribution buffer per device. False when there is no device or
    // the format cannot be recorded (reported, nothing set up). Raises RaisedError &H80040001 when
    // a distribution buffer cannot be allocated.
    bool InitialiseWaveFormats(const Settings& settings);
    // Frees the distribution buffers and stops the controls (the main window's unload).
    void FreeDistributionBuffers();

    // The log window parent contract's share: the engine answers its recorders itself.
    void AudioEngineRegisterLog(qint16 loggerNum, qint16 scardDevNum) override;
    // The leaving log gets every frame its device captured up to now, the block being filled
    // included (the logs that stay get the same frames, in order); the device stops when no log
    // is left on it.
    void AudioEngineUnRegisterLog(qint16 loggerNum) override;
    // Raise RaisedError for a device number without a record control.
    qint32 AudioEngineBufferLength(qint32 iSoundDevice) override;
    qint32 AudioEngineSampleRate(qint32 iSoundDevice) override;
    qint16 AudioEngineChannels(qint32 iSoundDevice) override;

    // The record format every log records in (g_wfxRecordFormat); zero until set up.
    WaveFormatRecord RecordFormat() const override { return m_recordFormat; }
    qint32 DistBufferSize() const { return m_distBufferSize; }
    // Number of devices (record controls 1..DeviceCount()).
    qint16 DeviceCount() const { return qint16(m_controls.size() > 0 ? m_controls.size() - 1 : 0); }
    // Record control n (1..DeviceCount()), nullptr otherwise.
    GWaveRecord* RecordControl(qint32 device) const;
    QString DeviceName(qint32 device) const;
    // The device a log is registered on, -1 for none.
    qint16 LogDevice(qint16 loggerNum) const;

    // The record control events, public so that a host (or a test) can raise them directly.
    // captured: where the chunk lies in the device's stream (as the record control's hand-over
    // says); unknown, each log places it as it arrives.
    void BufferReceived(qint16 Index, const void* ptrBuffer, qint32 BufferSize,
                        const platform::CaptureStamp& captured = {});
    void AudioLevelUpdate(qint16 Index, qint16 left, qint16 right);
    void PlayerError(qint16 Index, qint32 ErrorCode);
    void AudioLost(qint16 Index, const platform::CaptureGap& gap);
    // What the error list and the action logs say of a loss on a device.
    QString AudioLostText(qint16 Index, const platform::CaptureGap& gap) const;

signals:
    // A line for the error list window.
    void ErrorListEntry(const QString& text);

private:
    GWaveRecord& control(qint32 device) const;   // raises for a missing one
    void reportOnce(qint16 device, int kind, const QString& text);
    // Frees every distribution buffer, each counted in the buffer accounting.
    void releaseDistributionBuffers();

    LogRecorderLookup& m_logs;
    WaveFormatRecord m_recordFormat;
    QStringList m_names;
    qint32 m_distBufferSize = 0;
    std::vector<std::unique_ptr<GWaveRecord>> m_controls;   // index 0 unused
    std::vector<std::unique_ptr<char[]>> m_distBuffers;     // index 0 unused; null: none
    std::vector<qint16> m_logDevice;                       // index 0 unused; -1: not registered
    std::vector<int> m_reported;                           // per device: problems already reported
};
