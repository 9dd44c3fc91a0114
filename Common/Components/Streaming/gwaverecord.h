// The record control: captures 16-bit PCM from one wave input device through a ring of blocks
// and hands it to its host in large chunks (BufferReceived), with peak levels and device errors.
// A stop hands over the audio up to it, the partly filled block included. Audio the device lost
// arrives as silence in its place, in the chunks, and is reported (AudioLost).
#pragma once

#include "Common/Components/Streaming/streamingcontrol.h"
#include "platform/wave/wavetypes.h"

#include <QPointer>
#include <QVariant>
#include <QVariantMap>

#include <vector>

namespace platform {
class WaveIn;
}

class GWaveRecord : public StreamingControl {
    Q_OBJECT
public:
    // The device, rate and channel properties, levels, Status, the level and error switches and the
    // events both controls raise come from StreamingControl.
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

    void setWaveDeviceNumber(qint32 value);
    qint32 WaveBufferLength() const { return m_waveBufferLength; }
    void setWaveBufferLength(qint32 value);
    qint32 NumberWaveBuffers() const { return m_numberWaveBuffers; }
    void setNumberWaveBuffers(qint32 value);

    qint32 StartGlidewave();
    qint32 StopGlidewave();

    qint32 MilliSecondsRecorded() const { return m_milliSecondsRecorded; }
    // The control's message handler; the record window procedure calls it. lParam of a block
    // message is the address of the block's header.
    qint32 fnWindowProc(qint32 hWnd, qint32 uMsg, qintptr wParam, qintptr lParam);

    QVariant ClearSampleBuffer();
    QVariant ReturnAudio();
    // Hands over every frame captured up to now, the block being filled included, and records on:
    // a host that must have the audio up to this moment while it keeps the device running. From
    // the host's own hand-over handler it hands over nothing (the chunk in its hands is the
    // accumulation).
    void ReturnAudioUpToNow();

    bool DontSampleLevel() const { return m_dontSampleLevel; }
    void setDontSampleLevel(bool value);
    bool CanSetRecordVolume() const { return false; }
    float RecordVolume() const { return 0; }
    void setRecordVolume(float value);

    // The number of wave input devices, read when the control was created.
    qint32 DeviceCount() const { return m_deviceCount; }
    // The header of block index (1..N) of the current run, nullptr otherwise (diagnostics, tests).
    const platform::WaveHeader* BlockHeader(qint32 index) const;

signals:
    // The chunk is valid only during the event; the host copies it. Captured: where it lies in the
    // device's stream, its first frame since the device opened and when that frame was captured
    // (not known for a chunk of blocks the device did not place).
    void BufferReceived(void* ptrBuffer, qint32 BufferSize, const platform::CaptureStamp& Captured);
    // The device lost audio: silence stands in for it in the chunks (its owed part), at its place.
    void AudioLost(const platform::CaptureGap& Gap);

private:
    void blockReceived(const platform::WaveHeader* source);
    // Whether a block's stamp follows on from the chunk gathered so far within a clock's jitter.
    bool followsOnFromChunk(const platform::CaptureStamp& block) const;
    bool measureLevels(const platform::WaveHeader& header);
    void postToWindow(qint32 hWnd, qint32 uMsg, qintptr wParam, qintptr lParam) override;
    void releaseAll(bool raiseStopped);
    void freeMemory();

    // Persisted (besides the common ones)
    qint32 m_waveBufferLength = 16384;
    qint32 m_numberWaveBuffers = 10;
    bool m_dontSampleLevel = false;
    // Run time
    qint32 m_deviceCount = 0;
    platform::WaveFormat m_format;
    QPointer<platform::WaveIn> m_device;
    qint32 m_blocks = 0;                               // N of the run
    qint32 m_blockLength = 0;                          // bytes of one block in the run
    std::vector<platform::WaveHeader> m_headers;       // index 1..N (0 unused)
    std::vector<std::vector<char>> m_blockMemory;      // index 1..N
    std::vector<char> m_accumulation;
    qint64 m_fill = 0;
    platform::CaptureStamp m_chunkCaptured;            // the accumulation's first frame
    qint64 m_lastBlock = 0;
    quint64 m_run = 0;                                 // moves on whenever the blocks are freed
    qint32 m_milliSecondsRecorded = 0;
    bool m_handingOver = false;                        // inside the host's BufferReceived handler
};
