// ALSA capture device with its reader thread.
#include "platform/wave/alsawavein.h"

#include "platform/clock/clock.h"
#include "platform/wave/alsapcm.h"

#include <alsa/asoundlib.h>

#include <QElapsedTimer>

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace platform {

namespace {

// The reader runs before every ordinary thread where the system allows it (root, or a real-time
// limit), as a sound server's clients do, at the lowest real-time priority, below the server's
// own. A reader that load keeps waiting lets the card's audio pile up unread, and where it
// shares a lock with the card's own thread (a sound server's plug-in), holds that thread up too.
void raiseReaderPriority(const QString& device)
{
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    const int err = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    WaveDevices::log(err == 0 ? QStringLiteral("%1: the reader runs at real-time priority").arg(device)
                              : QStringLiteral("%1: the reader runs at normal priority (%2)").arg(device, QString::fromLocal8Bit(std::strerror(err))));
}

}  // namespace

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
        int err = snd_pcm_prepare(m_pcm);
        // Capture starts now: a card does not deliver (and nothing wakes a wait) before it runs.
        if (err >= 0)
            err = snd_pcm_start(m_pcm);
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

bool AlsaWaveIn::needsPacing(snd_pcm_t* pcm)
{
    return snd_pcm_type(pcm) == SND_PCM_TYPE_NULL;
}

void AlsaWaveIn::run()
{
    raiseReaderPriority(name());
    const WaveFormat fmt = format();
    std::vector<char> buf(size_t(m_periodFrames) * fmt.blockAlign);
    QElapsedTimer clock;
    clock.start();
    qint64 framesRead = 0;
    // Only the null device needs pacing: it hands out audio as fast as it is asked. A card runs on
    // its own clock, which is never exactly the system's; paced to the system clock, a card that
    // runs a little fast fills its buffer and overruns every few hours.
    bool paced = m_pcm && needsPacing(m_pcm);
    m_paced = paced;
    bool lost = false;
    // A card's frames against the clock: what it never delivers is owed as silence. The watch
    // follows the real clock only (a card knows nothing of a simulated one) and goes on across
    // a reopen, so the time a card was away is owed too.
    bool watching = false;
    qint64 watchStartMs = 0;
    const auto lookAtCard = [&](ClockLook* look) {
        if (paced || Clock::isSimulated()) {
            if (watching)
                stopWatch();
            watching = false;
            return false;
        }
        const qint64 before = Clock::elapsedMs();
        const snd_pcm_sframes_t pending = snd_pcm_avail(m_pcm);
        const qint64 after = Clock::elapsedMs();
        if (!watching) {
            startWatch(m_periodFrames);
            watching = true;
            watchStartMs = before;
        }
        // A look counts when the reader has caught up with the card, and was not preempted in it.
        if (pending < 0 || pending >= snd_pcm_sframes_t(m_periodFrames) || after - before > 2)
            return false;
        look->due = (before - watchStartMs) * fmt.samplesPerSec / 1000;
        look->pending = pending;
        look->wallMs = Clock::nowUtc().toMSecsSinceEpoch();
        // The frames count on the steady clock; their time follows the clock as it is set now.
        look->originMs = look->wallMs - (Clock::elapsedMs() - watchStartMs);
        return true;
    };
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
                const std::lock_guard lock(m_readMutex);
                m_pcm = p;
                m_periodFrames = period;
                buf.resize(size_t(period) * fmt.blockAlign);
                snd_pcm_start(m_pcm);
                lost = false;
                clock.restart();
                framesRead = 0;
                paced = needsPacing(m_pcm);
                m_paced = paced;
                WaveDevices::log(QStringLiteral("%1: device is back, capture goes on").arg(name()));
            }
            continue;
        }
        // The null device returns audio at once: never run ahead of real time on it.
        const qint64 dueFrames = clock.elapsed() * fmt.samplesPerSec / 1000 + m_periodFrames * 2;
        if (paced && framesRead > dueFrames) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const int waited = snd_pcm_wait(m_pcm, 100);
        if (waited == 0) {
            // A capture PCM left prepared (after a recovery) delivers nothing until started.
            if (snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED)
                snd_pcm_start(m_pcm);
            continue;
        }
        snd_pcm_sframes_t got = waited;
        if (waited > 0) {
            const std::lock_guard lock(m_readMutex);
            snd_pcm_uframes_t wanted = m_periodFrames;
            if (!paced) {
                // A hand-over may have read part of this period since the wait: take what is
                // there, never wait for more while holding the PCM.
                const snd_pcm_sframes_t avail = snd_pcm_avail_update(m_pcm);
                wanted = avail > 0 ? std::min<snd_pcm_uframes_t>(snd_pcm_uframes_t(avail), m_periodFrames) : 0;
                got = avail < 0 ? avail : -EAGAIN;
            }
            if (wanted > 0) {
                got = snd_pcm_readi(m_pcm, buf.data(), wanted);
                if (got > 0) {
                    framesRead += got;
                    ClockLook look;
                    pushAudio(buf.data(), qint64(got) * fmt.blockAlign, lookAtCard(&look) ? &look : nullptr);
                    continue;
                }
            }
        }
        if (got == -EAGAIN) {
            // Ready, yet nothing to take (a hand-over took it): a device that keeps saying so must
            // not keep a real-time reader spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (got == -EPIPE || got == -ESTRPIPE || got == -EINTR) {
            int err = snd_pcm_recover(m_pcm, int(got), 1);
            WaveDevices::log(QStringLiteral("%1: capture overrun recovered (%2)").arg(name()).arg(err));
            noteOverrun();
            postError(WAVERR_OVERRUN);
            if (err >= 0)
                err = snd_pcm_start(m_pcm);   // recovery only prepares: capture starts again here
            if (err < 0)
                got = err;
            else
                continue;
        }
        if (got < 0) {
            const std::lock_guard lock(m_readMutex);
            giveUpLostPcm(&m_pcm, int(got), &lost, name(), [this](int code) { postError(code); });
            continue;
        }
    }
}

void AlsaWaveIn::catchUpSource()
{
    if (m_paced || !m_thread.joinable())
        return;
    const std::lock_guard lock(m_readMutex);
    if (!m_pcm)
        return;
    const snd_pcm_sframes_t avail = snd_pcm_avail(m_pcm);   // the card's position as of now
    if (avail <= 0)
        return;   // nothing, or an overrun the reader recovers
    const qint64 align = std::max<qint64>(format().blockAlign, 1);
    std::vector<char> buf(size_t(avail * align));
    const snd_pcm_sframes_t got = snd_pcm_readi(m_pcm, buf.data(), snd_pcm_uframes_t(avail));
    if (got > 0)
        pushAudio(buf.data(), qint64(got) * align);
}

}  // namespace platform
