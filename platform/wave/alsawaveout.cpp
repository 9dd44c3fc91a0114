// ALSA playback device with its writer thread.
#include "platform/wave/alsawaveout.h"

#include "platform/wave/alsapcm.h"

#include <alsa/asoundlib.h>

#include <QMutexLocker>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace platform {

// Plays queued blocks through a writer thread that create starts once the PCM is open. Other
// threads change the queue or flags under m_mutex and signal m_wake; the writer picks the first
// block, copies and writes up to one period of it without the lock, then locks again to advance
// m_offset and give back a finished block. m_busy covers the unlocked stretch, so a reset can wait
// it out. A lost PCM is closed and reopened by the same thread, and the block keeps its place.
int AlsaWaveOut::create(WaveOut** device, const WaveDeviceInfo& info, const WaveFormat& format)
{
    auto* d = new AlsaWaveOut(info, format);
    const int rc = openAlsaPcm(info.alsaName, false, format, &d->m_pcm, &d->m_periodFrames);
    if (rc != MMSYSERR_NOERROR) {
        delete d;
        return rc;
    }
    // Started last, because run() uses m_pcm and m_periodFrames at once, and the failure path
    // above can then delete the object with no thread to join.
    d->m_thread = std::thread([d] { d->run(); });
    *device = d;
    return MMSYSERR_NOERROR;
}

AlsaWaveOut::AlsaWaveOut(const WaveDeviceInfo& info, const WaveFormat& format)
    : WaveOut(format, info.name), m_info(info)
{
}

AlsaWaveOut::~AlsaWaveOut()
{
    closeDevice();
}

void AlsaWaveOut::queueChanged()
{
    // Taking the lock keeps the signal from falling between the writer's check of the queue and
    // its wait.
    QMutexLocker lock(&m_mutex);
    m_wake.notify_all();
}

void AlsaWaveOut::pauseChanged(bool)
{
    QMutexLocker lock(&m_mutex);
    m_wake.notify_all();
}

// The caller must hold m_mutex: the wait releases it so that the writer can finish and clear
// m_busy.
void AlsaWaveOut::resetDevice()
{
    // The block being written must not be given back while the thread still reads it.
    while (m_busy)
        m_wake.wait(m_mutex);
    m_dropPending = true;
    m_wake.notify_all();
}

void AlsaWaveOut::closeDevice()
{
    {
        QMutexLocker lock(&m_mutex);
        m_quit = true;
        m_wake.notify_all();
    }
    // Joined without the lock, which the writer needs to see m_quit. The PCM is closed only
    // afterwards, since the writer uses it unlocked. A second call finds nothing left to do.
    if (m_thread.joinable())
        m_thread.join();
    if (m_pcm) {
        snd_pcm_drop(m_pcm);
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }
}

void AlsaWaveOut::run()
{
    const WaveFormat fmt = format();
    std::vector<qint16> scratch(size_t(m_periodFrames) * fmt.channels);
    bool lost = false;
    bool starved = true;   // the host gave nothing to play for a while: a run-dry is no fault then
    for (;;) {
        WaveHeader* h = nullptr;
        quint32 offset = 0;
        bool drop = false;
        {
            QMutexLocker lock(&m_mutex);
            while (!m_quit && !m_dropPending && (m_paused || m_queue.isEmpty())) {
                starved = true;
                m_wake.wait_for(m_mutex, std::chrono::milliseconds(200));
            }
            if (m_quit)
                return;
            // A drop goes before any block and is taken once; the queue is looked at again on the
            // next round.
            drop = m_dropPending;
            m_dropPending = false;
            if (!drop && !m_paused && !m_queue.isEmpty()) {
                h = m_queue.first();
                offset = m_offset;
                m_busy = true;
            }
        }
        if (drop) {
            if (m_pcm) {
                snd_pcm_drop(m_pcm);
                // A dropped PCM accepts no writes until it is prepared again.
                snd_pcm_prepare(m_pcm);
            }
            continue;
        }
        if (!h)
            continue;
        if (!m_pcm) {
            // Gone: try to reopen; meanwhile the block waits.
            QMutexLocker lock(&m_mutex);
            // Cleared before the sleep so that a reset need not wait for the reopening. From here
            // h may be given back, so it is not touched again.
            m_busy = false;
            m_wake.notify_all();
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            snd_pcm_t* p = nullptr;
            unsigned period = 0;
            if (openAlsaPcm(m_info.alsaName, false, fmt, &p, &period) == MMSYSERR_NOERROR) {
                m_pcm = p;
                m_periodFrames = period;
                scratch.resize(size_t(period) * fmt.channels);
                lost = false;
                WaveDevices::log(QStringLiteral("%1: device is back, playback goes on").arg(name()));
            }
            continue;
        }
        // With 4-byte frames, a period of 882 and 472 bytes left, this gives 118 frames. The
        // offset must not pass bufferLength, or the unsigned difference wraps.
        const quint32 frames = std::min<quint32>(m_periodFrames, (h->bufferLength - offset) / fmt.blockAlign);
        qint64 wrote = 0;
        if (frames == 0) {
            wrote = 0;   // a tail shorter than one frame: nothing to play
        } else {
            std::memcpy(scratch.data(), h->data + offset, size_t(frames) * fmt.blockAlign);
            const quint32 vol = m_volume.load();
            if (vol != 0xFFFFFFFFu) {
                // The low half is the left volume and the high half the right: 0x8000 scales by
                // about 0.5. Mono uses the left one. Scaling works on the copy, so the host's
                // block stays as it was.
                const double left = (vol & 0xFFFF) / 65535.0, right = (vol >> 16) / 65535.0;
                for (quint32 i = 0; i < frames * fmt.channels; ++i)
                    scratch[i] = qint16(scratch[i] * ((fmt.channels > 1 && i % 2) ? right : left));
            }
            const int ready = snd_pcm_wait(m_pcm, 200);
            // A timeout counts as nothing written, so the loop comes round to the same frames and
            // sees a pause, drop or quit in between.
            snd_pcm_sframes_t rc = ready < 0 ? ready : (ready == 0 ? 0 : snd_pcm_writei(m_pcm, scratch.data(), frames));
            if (rc == -EPIPE || rc == -ESTRPIPE || rc == -EINTR) {
                const int err = snd_pcm_recover(m_pcm, int(rc), 1);
                if (!starved) {
                    WaveDevices::log(QStringLiteral("%1: playback underrun recovered (%2)").arg(name()).arg(err));
                    m_underruns.fetch_add(1);
                    postError(WAVERR_UNDERRUN);
                }
                // After a recovery nothing of this period counts as written, and it is sent again.
                // A failed recovery falls through to the loss handling below.
                rc = err < 0 ? err : 0;
            }
            if (rc < 0 && rc != -EAGAIN) {
                giveUpLostPcm(&m_pcm, int(rc), &lost, name(), [this](int code) { postError(code); });
                rc = 0;
            }
            wrote = rc > 0 ? rc * fmt.blockAlign : 0;
            if (wrote > 0)
                starved = false;
        }
        QMutexLocker lock(&m_mutex);
        m_busy = false;
        // The lock was off during the write, so progress counts only if the block still heads the
        // queue.
        if (!m_dropPending && !m_queue.isEmpty() && m_queue.first() == h) {
            m_offset += quint32(wrote);
            m_played += quint64(wrote);
            // Less than one frame left means done: with 4002 bytes and 4-byte frames, offset 4000
            // finishes the block and the last 2 bytes are not played. An empty block finishes at
            // once.
            if (frames == 0 || m_offset + fmt.blockAlign > h->bufferLength) {
                m_queue.removeFirst();
                m_offset = 0;
                m_inFlight.insert(h);
                postFinished(h);
            }
        }
        // Also wakes a reset that waits for m_busy to clear.
        m_wake.notify_all();
    }
}

}  // namespace platform
