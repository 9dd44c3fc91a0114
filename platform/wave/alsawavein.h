// ALSA capture: a reader thread inside the layer feeds the device's queue, recovers overruns and
// reopens a device that went away.
#pragma once

#include "platform/wave/alsapcm.h"
#include "platform/wave/wavedevices.h"
#include "platform/wave/wavein.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace platform {

class AlsaWaveIn : public WaveIn {
    Q_OBJECT
public:
    static int create(WaveIn** device, const WaveDeviceInfo& info, const WaveFormat& format);
    ~AlsaWaveIn() override;

    // Opens and configures a PCM for 16-bit interleaved audio; returns a result code.
    static int openPcm(const QString& name, bool capture, const WaveFormat& format, snd_pcm_t** pcm,
                       unsigned* periodFrames)
    {
        return openAlsaPcm(name, capture, format, pcm, periodFrames);
    }
    static int resultFromAlsa(int err) { return platform::resultFromAlsa(err); }
    // Whether reads from this PCM must be paced to the system clock (only the null device).
    static bool needsPacing(snd_pcm_t* pcm);

protected:
    int startSource() override;
    void stopSource() override;
    void closeSource() override;
    // Reads what the card captured since the reader's last whole period, so that a hand-over
    // holds every frame up to now (not for the paced null device).
    void catchUpSource() override;

private:
    AlsaWaveIn(const WaveDeviceInfo& info, const WaveFormat& format);
    void run();

    WaveDeviceInfo m_info;
    snd_pcm_t* m_pcm = nullptr;
    unsigned m_periodFrames = 0;
    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_paced{false};
    // Held by whoever reads the PCM and queues what it read (the reader thread, a hand-over), so
    // the audio stays in order; the PCM changes only under it while the reader runs.
    std::mutex m_readMutex;
};

}  // namespace platform
