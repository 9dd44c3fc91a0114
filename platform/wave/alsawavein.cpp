// ALSA capture device with its reader thread.
#include "platform/wave/alsawavein.h"

#include "platform/wave/alsapcm.h"

#include <alsa/asoundlib.h>

#include <QElapsedTimer>

#include <cerrno>
#include <chrono>
#include <vector>

namespace platform {

int AlsaWaveIn::create(WaveIn** device, const WaveDeviceInfo& info, const WaveFormat& format)
{
    auto* d = new AlsaWaveIn(info, format);
    const int rc = openAlsaPcm(info.alsaName, true, format, &d->m_pcm, &d->m_periodFrames);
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
            if (openAlsaPcm(m_info.alsaName, true, fmt, &p, &period) == MMSYSERR_NOERROR) {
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
            giveUpLostPcm(&m_pcm, int(got), &lost, name(), [this](int code) { postError(code); });
            continue;
        }
        framesRead += got;
        pushAudio(buf.data(), qint64(got) * fmt.blockAlign);
    }
}

}  // namespace platform
