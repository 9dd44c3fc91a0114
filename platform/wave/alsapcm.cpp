// ALSA PCM opening and loss handling for the capture and playback devices.
#include "platform/wave/alsapcm.h"

#include "platform/wave/wavedevices.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>

namespace platform {

// Opens ALSA PCMs for the device classes and turns ALSA failures into the layer's result codes.
// openAlsaPcm hands the handle over only once the hardware settings are accepted, and from then on
// the caller owns it. giveUpLostPcm closes it and nulls the caller's pointer; the caller clears
// its lost flag after a successful reopen, or the next loss goes unreported.
int resultFromAlsa(int err)
{
    // ALSA returns negated errno values, so -EBUSY becomes EBUSY here. Zero would fall to the
    // default and read as an error: call this for failures only.
    switch (-err) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return MMSYSERR_BADDEVICEID;
    case EBUSY: return MMSYSERR_ALLOCATED;
    case ENOMEM: return MMSYSERR_NOMEM;
    case EINVAL: return WAVERR_BADFORMAT;
    default: return MMSYSERR_ERROR;
    }
}

int openAlsaPcm(const QString& name, bool capture, const WaveFormat& format, snd_pcm_t** pcm, unsigned* periodFrames)
{
    WaveDevices::installAlsaErrorHandler();
    snd_pcm_t* p = nullptr;
    int err = snd_pcm_open(&p, name.toLocal8Bit().constData(),
                           capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0) {
        WaveDevices::log(QStringLiteral("ALSA %1: cannot open: %2").arg(name, QString::fromLocal8Bit(snd_strerror(err))));
        return resultFromAlsa(err);
    }
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = format.samplesPerSec;
    // 20 ms periods in a half-second ring: the thread wakes often, the driver rides out hiccups.
    snd_pcm_uframes_t period = std::max<snd_pcm_uframes_t>(rate / 50, 64);
    // At 48000 Hz a period is 960 frames and the ring 24000.
    snd_pcm_uframes_t buffer = period * 25;
    // The chain stops at the first failure and err keeps its code for the log. The rate must match
    // exactly, while period and ring may settle on the nearest size the device offers.
    if ((err = snd_pcm_hw_params_any(p, hw)) < 0 || (err = snd_pcm_hw_params_set_access(p, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0
        || (err = snd_pcm_hw_params_set_format(p, hw, SND_PCM_FORMAT_S16_LE)) < 0
        || (err = snd_pcm_hw_params_set_channels(p, hw, format.channels)) < 0
        || (err = snd_pcm_hw_params_set_rate(p, hw, rate, 0)) < 0
        || (err = snd_pcm_hw_params_set_period_size_near(p, hw, &period, nullptr)) < 0
        || (err = snd_pcm_hw_params_set_buffer_size_near(p, hw, &buffer)) < 0 || (err = snd_pcm_hw_params(p, hw)) < 0) {
        WaveDevices::log(QStringLiteral("ALSA %1: format refused: %2").arg(name, QString::fromLocal8Bit(snd_strerror(err))));
        snd_pcm_close(p);
        return WAVERR_BADFORMAT;
    }
    // The device may have chosen another period than asked for, and callers size their buffers by
    // it.
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    *pcm = p;
    if (periodFrames)
        *periodFrames = unsigned(std::max<snd_pcm_uframes_t>(period, 16));
    return MMSYSERR_NOERROR;
}

void giveUpLostPcm(snd_pcm_t** pcm, int err, bool* lost, const QString& device, const std::function<void(int)>& report)
{
    if (!*lost) {
        WaveDevices::log(QStringLiteral("%1: device lost: %2").arg(device, QString::fromLocal8Bit(snd_strerror(err))));
        report(WAVERR_DEVICELOST);
        *lost = true;
    }
    // Closes on a repeated loss too; only the log and the report are held back.
    snd_pcm_close(*pcm);
    *pcm = nullptr;
}

}  // namespace platform
