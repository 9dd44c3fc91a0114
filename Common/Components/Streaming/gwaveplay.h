// The play control: plays 16-bit PCM that the host pushes into free blocks (AddBuffer), tells the
// host when a block has played (BufferAvailable), with levels, volume, positions and a silence
// flush. DirectXMode switches to the ring output path: one looping buffer the host writes into.
#pragma once

#include "Common/Components/Streaming/streamingcontrol.h"
#include "platform/wave/wavetypes.h"

#include <QPointer>
#include <QVariantMap>

#include <vector>

namespace platform {
class WaveOut;
class WaveRingOut;
}

class GWavePlay : public StreamingControl {
    Q_OBJECT
public:
    // The device, rate and channel properties, levels, Status, the level and error switches and the
    // events both controls raise come from StreamingControl.
    explicit GWavePlay(QObject* parent = nullptr);
    ~GWavePlay() override;   // stops the control and unloads the engine

    void InitProperties();
    void ReadProperties(const QVariantMap& bag);
    QVariantMap WriteProperties() const;

    bool LoadAudioEngine();
    void UnloadAudioEngine();

    void setWaveDeviceNumber(qint32 value);
    qint32 StartGlidewave();
    qint32 StopGlidewave();
    qint32 MaxWaveBufferSize() const { return m_maxWaveBufferSize; }
    qint32 WaveBufferLengthms() const { return m_waveBufferLengthms; }
    void setWaveBufferLengthms(qint32 value);
    qint32 BlocksPlayed();
    qint32 MilliSecondsPlayed();
    qint32 NumberWaveBuffers() const { return m_numberWaveBuffers; }
    void setNumberWaveBuffers(qint32 value);
    qint32 fnWindowProc(qint32 hWnd, qint32 uMsg, qintptr wParam, qintptr lParam);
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
    bool SampleAudioLevel() const { return m_sampleAudioLevel; }
    void setSampleAudioLevel(bool value);
    bool CanSetPlayVolume() const;
    float PlayVolume() const;
    void setPlayVolume(float value);
    // BufferNumber 1..N; throws RaisedError 9 for a number above the blocks of the run.
    qint32 GetBufferDetails(qint16& BufferNumber, qintptr& ptrBuffer, qint32& BufferLength, qint32& BufferFlags) const;
    bool DirectXMode() const { return m_directXMode; }
    void setDirectXMode(bool value);
    bool AudioEngineLoaded() const { return m_audioEngineLoaded; }
    qintptr WaveBufferPointer(qint16 Index) const;

    // The ring path's event callback: the stop event shows "Buffer stopped.".
    void DXCallback(qint32 eventId);
    // How long FlushPlayback waits for its silence at most, beyond the silence itself.
    static constexpr int kFlushGraceMs = 2000;

signals:
    void BufferAvailable(qint32 BufferNumber, qintptr ptrBuffer, qint32 BufferLength);
    void Playing();
    void Paused();

private:
    qint32 suggestFormat();
    void blockPlayed(const platform::WaveHeader* source);
    bool measureLevels(const platform::WaveHeader& header);
    void postToWindow(qint32 hWnd, qint32 uMsg, qintptr wParam, qintptr lParam) override;
    void stopInternal();
    qint32 dxStart();
    void dxStop();
    bool dxLoad();
    void dxUnload();
    qint32 positionValue(bool milliseconds);
    bool writable(qint32 index) const;   // block index has memory and is not queued

    // Persisted (besides the common ones)
    qint32 m_waveBufferLengthms = 250;
    qint32 m_numberWaveBuffers = 4;
    bool m_sampleAudioLevel = true;
    bool m_directXMode = false;
    // Not persisted
    qint32 m_flushBufferLengthms = 100;
    float m_playVolume = 100;
    // Run time
    ePlayStatus m_playStatus = eStopped;
    bool m_audioEngineLoaded = false;
    platform::WaveFormat m_format;
    QPointer<platform::WaveOut> m_device;
    qint32 m_maxWaveBufferSize = 0;
    qint32 m_blocks = 0;
    bool m_blocksAllocated = false;
    std::vector<platform::WaveHeader> m_headers;        // 1..N
    std::vector<std::vector<char>> m_blockMemory;       // 1..N
    platform::WaveHeader m_silence;
    std::vector<char> m_silenceMemory;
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
