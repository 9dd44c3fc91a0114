// The play control: plays 16-bit PCM that the host pushes into free blocks (AddBuffer), tells the
// host when a block has played (BufferAvailable), with levels, volume, positions and a silence
// flush. DirectXMode switches to the ring output path: one looping buffer the host writes into.
#pragma once

#include "Common/Components/Streaming/streamingtypes.h"
#include "platform/wave/wavetypes.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <vector>

namespace platform {
class WaveOut;
class WaveRingOut;
}

class GWavePlay : public QObject {
    Q_OBJECT
public:
    explicit GWavePlay(QObject* parent = nullptr);
    ~GWavePlay() override;   // stops the control and unloads the engine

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
    qint32 StartGlidewave();
    qint32 StopGlidewave();
    qint32 MaxWaveBufferSize() const { return m_maxWaveBufferSize; }
    qint32 WaveBufferLengthms() const { return m_waveBufferLengthms; }
    void setWaveBufferLengthms(qint32 value);
    qint32 BlocksPlayed();
    qint32 MilliSecondsPlayed();
    qint32 hWnd() const { return m_hWnd; }
    qint32 NumberWaveBuffers() const { return m_numberWaveBuffers; }
    void setNumberWaveBuffers(qint32 value);
    qint32 fnWindowProc(qint32 hWnd, qint32 uMsg, qintptr wParam, qintptr lParam);
    qint16 AudioLevel() const { return std::max(m_left, m_right); }
    qint16 LeftAudioLevel() const { return m_left; }
    qint16 RightAudioLevel() const { return m_right; }
    eSStatus Status() const { return m_status; }
    void PausePlayback();
    void StartPlayback();
    ePlayStatus PlayStatus() const { return m_playStatus; }
    qint32 NumberFreeBuffers() const;
    qint32 FreeBufferSize() const;
    qint32 FreeBufferSizems() const;
    void Clearbuffers();
    qint32 AddBuffer(const void* ptrBuffer, qint32 BufferLength);
    qint32 AddBufferEx(const void* ptrBuffer, qint32 BufferLength, qint32 UserData);
    bool FlushPlayback();
    qint32 FlushBufferLengthms() const { return m_flushBufferLengthms; }
    void setFlushBufferLengthms(qint32 value);
    bool ReturnBuffers() const { return m_returnBuffers; }
    void setReturnBuffers(bool value);
    bool SampleAudioLevel() const { return m_sampleAudioLevel; }
    void setSampleAudioLevel(bool value);
    qint32 RaiseAudioLevelEvents() const { return m_raiseAudioLevelEvents; }
    void setRaiseAudioLevelEvents(qint32 value);
    bool CanSetPlayVolume() const;
    float PlayVolume() const;
    void setPlayVolume(float value);
    bool ReportErrors() const { return m_reportErrors; }
    void setReportErrors(bool value);
    // BufferNumber 1..N; throws RaisedError 9 for a number above the blocks of the run.
    qint32 GetBufferDetails(qint16& BufferNumber, qintptr& ptrBuffer, qint32& BufferLength, qint32& BufferFlags) const;
    bool DirectXMode() const { return m_directXMode; }
    void setDirectXMode(bool value);
    bool AudioEngineLoaded() const { return m_audioEngineLoaded; }
    bool SynchronousAudioLevelEvents() const { return m_synchronousAudioLevelEvents; }
    void setSynchronousAudioLevelEvents(bool value);
    qintptr WaveBufferPointer(qint16 Index) const;

    // The ring path's event callback: the stop event shows "Buffer stopped.".
    void DXCallback(qint32 eventId);
    // How long FlushPlayback waits for its silence at most, beyond the silence itself.
    static constexpr int kFlushGraceMs = 2000;

signals:
    void BufferAvailable(qint32 BufferNumber, qintptr ptrBuffer, qint32 BufferLength);
    void GlidewaveStopped();
    void GlidewaveStarted();
    void Playing();
    void Paused();
    void AudioLevelUpdate(qint16 MaxLeftLevel, qint16 MaxAudioLevel);
    void PlayerError(qint32 ErrorCode);
    void PropertyChanged(const QString& name);

private:
    qint32 suggestFormat();
    void blockPlayed(const platform::WaveHeader* source);
    bool measureLevels(const platform::WaveHeader& header);
    void raiseLevels();
    void stopInternal();
    void deviceFailed(qint32 code, const QString& label);
    qint32 dxStart();
    void dxStop();
    bool dxLoad();
    void dxUnload();
    qint32 positionValue(bool milliseconds);
    bool writable(qint32 index) const;   // block index has memory and is not queued

    // Persisted
    qint32 m_waveBufferLengthms = 250;
    qint32 m_numberWaveBuffers = 4;
    qint32 m_numberChannels = 2;
    qint32 m_sampleRate = 44100;
    qint32 m_waveDeviceNumber = 0;
    bool m_reportErrors = true;
    bool m_synchronousAudioLevelEvents = false;
    bool m_sampleAudioLevel = true;
    qint32 m_raiseAudioLevelEvents = rleNoEvents;
    bool m_directXMode = false;
    // Not persisted
    qint32 m_flushBufferLengthms = 100;
    bool m_returnBuffers = true;
    float m_playVolume = 100;
    // Run time
    eSStatus m_status = statusTerminated;
    ePlayStatus m_playStatus = eStopped;
    bool m_audioEngineLoaded = false;
    qint32 m_hWnd = 0;
    platform::WaveFormat m_format;
    QPointer<platform::WaveOut> m_device;
    qint32 m_maxWaveBufferSize = 0;
    qint32 m_blocks = 0;
    bool m_blocksAllocated = false;
    std::vector<platform::WaveHeader> m_headers;        // 1..N
    std::vector<std::vector<char>> m_blockMemory;       // 1..N
    platform::WaveHeader m_silence;
    std::vector<char> m_silenceMemory;
    qint16 m_left = 0;
    qint16 m_right = 0;
    qint64 m_blocksBase = 0, m_blocksLast = 0;
    qint64 m_msBase = 0, m_msLast = 0;
    quint64 m_run = 0;                                  // moves on at every stop
    // Ring path (DirectX mode)
    bool m_dxObject = false;
    QPointer<platform::WaveRingOut> m_ring;
    qint32 m_dxSegment = 0;
    qint32 m_dxBufferSize = 0;
    qint32 m_dxPositions = 0;
    qint64 m_dxWritePosition = 0;
};
