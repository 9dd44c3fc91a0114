// ALSA capture device with its reader thread.
#include "platform/wave/alsawavein.h"

#include <alsa/asoundlib.h>

#include <QElapsedTimer>

#include <cerrno>
#include <chrono>
#include <vector>

namespace platform {

int AlsaWaveIn::resultFromAlsa(int err)
{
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

int AlsaWaveIn::openPcm(const QString& name, bool capture, const WaveFormat& format, snd_pcm_t** pcm,
                        unsigned* periodFrames)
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
    snd_pcm_uframes_t buffer = period * 25;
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
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    *pcm = p;
    if (periodFrames)
        *periodFrames = unsigned(std::max<snd_pcm_uframes_t>(period, 16));
    return MMSYSERR_NOERROR;
}

int AlsaWaveIn::create(WaveIn** device, const WaveDeviceInfo& info, const WaveFormat& format)
{
    auto* d = new AlsaWaveIn(info, format);
    const int rc = openPcm(info.alsaName, true, format, &d->m_pcm, &d->m_periodFrames);
    if (rc != MMSYSERR_NOERROR) {
        delete d;
        return rc;
    }
    *device = d;
    return MMSYSERR_NOERROR;
}

AlsaWaveIn::AlsaWaveIn(const WaveDeviceInfo& info, const WaveFormat& format)
    : WaveIn(format, info.name), m_info(info)
{
}

AlsaWaveIn::~AlsaWaveIn()
{
    closeSource();
}

int AlsaWaveIn::startSource()
{
    if (m_thread.joinable())
        return MMSYSERR_NOERROR;
    if (m_pcm) {
        const int err = snd_pcm_prepare(m_pcm);
        if (err < 0)
            return resultFromAlsa(err);
    }
    m_quit = false;
    m_thread = std::thread([this] { run(); });
    return MMSYSERR_NOERROR;
}

void AlsaWaveIn::stopSource()
{
    m_quit = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_pcm)
        snd_pcm_drop(m_pcm);
}

void AlsaWaveIn::closeSource()
{
    stopSource();
    if (m_pcm) {
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }
}

void AlsaWaveIn::run()
{
    const WaveFormat fmt = format();
    std::vector<char> buf(size_t(m_periodFrames) * fmt.blockAlign);
    QElapsedTimer clock;
    clock.start();
    qint64 framesRead = 0;
    bool lost = false;
    while (!m_quit) {
        if (!m_pcm) {
            // The device went away: try again every second until it returns or we are stopped.
            for (int i = 0; i < 10 && !m_quit; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (m_quit)
                break;
            snd_pcm_t* p = nullptr;
            unsigned period = 0;
            if (openPcm(m_info.alsaName, true, fmt, &p, &period) == MMSYSERR_NOERROR) {
                m_pcm = p;
                m_periodFrames = period;
                buf.resize(size_t(period) * fmt.blockAlign);
                snd_pcm_start(m_pcm);
                lost = false;
                clock.restart();
                framesRead = 0;
                WaveDevices::log(QStringLiteral("%1: device is back, capture goes on").arg(name()));
            }
            continue;
        }
        // Never run ahead of real time: some PCMs (the null device) return audio at once.
        const qint64 dueFrames = clock.elapsed() * fmt.samplesPerSec / 1000 + m_periodFrames * 2;
        if (framesRead > dueFrames) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const int waited = snd_pcm_wait(m_pcm, 100);
        if (waited == 0)
            continue;
        snd_pcm_sframes_t got = waited < 0 ? waited : snd_pcm_readi(m_pcm, buf.data(), m_periodFrames);
        if (got == -EAGAIN)
            continue;
        if (got == -EPIPE || got == -ESTRPIPE || got == -EINTR) {
            const int err = snd_pcm_recover(m_pcm, int(got), 1);
            WaveDevices::log(QStringLiteral("%1: capture overrun recovered (%2)").arg(name()).arg(err));
            countOverrun();
            postError(WAVERR_OVERRUN);
            if (err < 0)
                got = err;
            else
                continue;
        }
        if (got < 0) {
            if (!lost) {
                WaveDevices::log(QStringLiteral("%1: device lost: %2").arg(name(), QString::fromLocal8Bit(snd_strerror(int(got)))));
                postError(WAVERR_DEVICELOST);
                lost = true;
            }
            snd_pcm_close(m_pcm);
            m_pcm = nullptr;
            continue;
        }
        framesRead += got;
        pushAudio(buf.data(), qint64(got) * fmt.blockAlign);
    }
}

}  // namespace platform
