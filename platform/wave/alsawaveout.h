// ALSA playback: a writer thread inside the layer plays the queued blocks, recovers underruns
// and reopens a device that went away.
#pragma once

#include "platform/wave/wavedevices.h"
#include "platform/wave/waveout.h"

#include <thread>

typedef struct _snd_pcm snd_pcm_t;

namespace platform {

class AlsaWaveOut : public WaveOut {
    Q_OBJECT
public:
    static int create(WaveOut** device, const WaveDeviceInfo& info, const WaveFormat& format);
    ~AlsaWaveOut() override;

protected:
    void queueChanged() override;
    void pauseChanged(bool paused) override;
    void resetDevice() override;
    void closeDevice() override;

private:
    AlsaWaveOut(const WaveDeviceInfo& info, const WaveFormat& format);
    void run();

    WaveDeviceInfo m_info;
    snd_pcm_t* m_pcm = nullptr;
    unsigned m_periodFrames = 0;
    std::thread m_thread;
    bool m_quit = false;          // guarded by m_mutex
    bool m_busy = false;          // the thread is writing from a block
    bool m_dropPending = false;   // the thread drops what ALSA holds before writing again
};

}  // namespace platform
