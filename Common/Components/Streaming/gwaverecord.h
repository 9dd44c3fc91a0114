// The record control: captures 16-bit PCM from one wave input device through a ring of blocks
// and hands it to its host in large chunks (BufferReceived), with peak levels and device errors.
#pragma once

#include "Common/Components/Streaming/streamingtypes.h"
#include "platform/wave/wavetypes.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantMap>

#include <algorithm>
#include <vector>

namespace platform {
class WaveIn;
}

class GWaveRecord : public QObject {
    Q_OBJECT
public:
    explicit GWaveRecord(QObject* parent = nullptr);
    // For a program's main() or a demo: declares a virtual input device ("tone:440,880", "ramp",
    // "file:/path/x.wav", ...) and returns a record control set to it, or nullptr when the
    // declaration is malformed. The caller owns the control and starts it.
    static GWaveRecord* OnVirtualDevice(const QString& declaration, QObject* parent = nullptr);
    ~GWaveRecord() override;   // stops the control

    // Persisted properties: a new instance takes the defaults; a saved one reads its map.
    void InitProperties();
    void ReadProperties(const QVariantMap& bag);
    QVariantMap WriteProperties() const;

    bool LoadAudioEngine();
    void UnloadAudioEngine();

    qint32 WaveDeviceNumber() const { return m_waveDeviceNumber; }
    void setWaveDeviceNumber(qint32 value);
    qint32 SampleRate() const { return m_sampleRate; }
    void setSampleRate(qint32 value);
    qint32 NumberChannels() const { return m_numberChannels; }
    void setNumberChannels(qint32 value);
    qint32 WaveBufferLength() const { return m_waveBufferLength; }
    void setWaveBufferLength(qint32 value);
    qint32 NumberWaveBuffers() const { return m_numberWaveBuffers; }
    void setNumberWaveBuffers(qint32 value);

    qint32 StartGlidewave();
    qint32 StopGlidewave();

    qint32 MilliSecondsRecorded() const { return m_milliSecondsRecorded; }
    qint32 hWnd() const { return m_hWnd; }
    // The control's message handler; the record window procedure calls it. lParam of a block
    // message is the address of the block's header.
    qint32 fnWindowProc(qint32 hWnd, qint32 uMsg, qintptr wParam, qintptr lParam);

    qint16 AudioLevel() const { return std::max(m_left, m_right); }
    qint16 LeftAudioLevel() const { return m_left; }
    qint16 RightAudioLevel() const { return m_right; }
    QVariant ClearSampleBuffer();
    eSStatus Status() const { return m_status; }
    QVariant ReturnAudio();

    bool DontSampleLevel() const { return m_dontSampleLevel; }
    void setDontSampleLevel(bool value);
    qint32 RaiseAudioLevelEvents() const { return m_raiseAudioLevelEvents; }
    void setRaiseAudioLevelEvents(qint32 value);
    bool ReportErrors() const { return m_reportErrors; }
    void setReportErrors(bool value);
    bool ReturnBuffers() const { return m_returnBuffers; }
    void setReturnBuffers(bool value);
    bool CanSetRecordVolume() const { return false; }
    float RecordVolume() const { return 0; }
    void setRecordVolume(float value);
    bool SynchronousAudioLevelEvents() const { return m_synchronousAudioLevelEvents; }
    void setSynchronousAudioLevelEvents(bool value);

    // The number of wave input devices, read when the control was created.
    qint32 DeviceCount() const { return m_deviceCount; }
    // The header of block index (1..N) of the current run, nullptr otherwise (diagnostics, tests).
    const platform::WaveHeader* BlockHeader(qint32 index) const;

signals:
    // The chunk is valid only during the event; the host copies it.
    void BufferReceived(void* ptrBuffer, qint32 BufferSize);
    void GlidewaveStopped();
    void GlidewaveStarted();
    void AudioLevelUpdate(qint16 MaxLeftLevel, qint16 MaxAudioLevel);
    void PlayerError(qint32 ErrorCode);
    void PropertyChanged(const QString& name);

private:
    void blockReceived(const platform::WaveHeader* source);
    bool measureLevels(const platform::WaveHeader& header);
    void raiseLevels();
    void releaseAll(bool raiseStopped);
    void deviceFailed(qint32 code, const QString& label);
    void freeMemory();

    // Persisted
    qint32 m_waveBufferLength = 16384;
    qint32 m_numberWaveBuffers = 10;
    qint32 m_numberChannels = 2;
    qint32 m_sampleRate = 44100;
    qint32 m_waveDeviceNumber = 0;
    bool m_synchronousAudioLevelEvents = false;
    bool m_dontSampleLevel = false;
    qint32 m_raiseAudioLevelEvents = rleNoEvents;
    bool m_reportErrors = true;
    // Run time
    bool m_returnBuffers = true;
    eSStatus m_status = statusTerminated;
    qint32 m_deviceCount = 0;
    qint32 m_hWnd = 0;
    platform::WaveFormat m_format;
    QPointer<platform::WaveIn> m_device;
    qint32 m_blocks = 0;                               // N of the run
    qint32 m_blockLength = 0;                          // bytes of one block in the run
    std::vector<platform::WaveHeader> m_headers;       // index 1..N (0 unused)
    std::vector<std::vector<char>> m_blockMemory;      // index 1..N
    std::vector<char> m_accumulation;
    qint64 m_fill = 0;
    qint64 m_lastBlock = 0;
    quint64 m_run = 0;                                 // moves on whenever the blocks are freed
    qint16 m_left = 0;
    qint16 m_right = 0;
    qint32 m_milliSecondsRecorded = 0;
};
