// The virtual playback device: plays at the clock's pace and discards or records what it plays.
#pragma once

#include "platform/wave/wavedevices.h"
#include "platform/wave/waveout.h"

#include <QFile>

namespace platform {

class WavePacer;

class VirtualWaveOut : public WaveOut {
    Q_OBJECT
public:
    static int create(WaveOut** device, const WaveDeviceInfo& info, const WaveFormat& format);

protected:
    void queueChanged() override;
    void pauseChanged(bool paused) override;
    void resetDevice() override;
    void closeDevice() override;
    void serviceWait() override;

private:
    VirtualWaveOut(const WaveDeviceInfo& info, const WaveFormat& format);
    void play(qint64 totalFrames);

    WaveDeviceInfo m_info;
    WavePacer* m_pacer;
    qint64 m_lastDue = 0;
    QFile m_record;
};

}  // namespace platform
