// Block handling common to every wave output device.
#include "platform/wave/waveout.h"

#include "platform/wave/alsawaveout.h"
#include "platform/wave/virtualwaveout.h"
#include "platform/wave/waveblocks.h"
#include "platform/wave/wavedevices.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>
#include <QMutexLocker>
#include <QPointer>

namespace platform {

// Opens wave output devices and keeps the block bookkeeping their implementations share. A block
// goes from write() into m_queue, passes to m_inFlight once the device has finished it, and waits
// in m_done until pump() emits blockDone from the event loop. Whichever of finishBlock(),
// waitUntilPlayed(), reset() or close() takes a block out of m_inFlight settles its report, so it
// is reported at most once. m_mutex guards m_queue, m_inFlight and m_paused; m_done and m_open are
// used without it. close() refuses while m_queue holds blocks, so a playing device is reset first.
int WaveOut::open(WaveOut** device, int id, const WaveFormat& format)
{
    if (!device)
        return MMSYSERR_INVALPARAM;
    *device = nullptr;
    const auto info = WaveDevices::output(id);
    if (!info)
        return MMSYSERR_BADDEVICEID;
    if (!format.isPcm16())
        return WAVERR_BADFORMAT;
    if (info->kind == WaveDeviceInfo::Alsa)
        return AlsaWaveOut::create(device, *info, format);
    return VirtualWaveOut::create(device, *info, format);
}

WaveOut::WaveOut(const WaveFormat& format, const QString& name)
    : m_format(format), m_name(name)
{
}

WaveOut::~WaveOut() = default;

int WaveOut::prepareHeader(WaveHeader* header)
{
    return prepareBlock(header);
}

int WaveOut::unprepareHeader(WaveHeader* header)
{
    return unprepareBlock(header);
}

int WaveOut::write(WaveHeader* header)
{
    if (!m_open)
        return MMSYSERR_INVALHANDLE;
    if (const int rc = checkQueueable(header))
        return rc;
    {
        QMutexLocker lock(&m_mutex);
        markQueued(header);
        m_queue.append(header);
    }
    // Called with m_mutex released: it is not recursive, so an implementation that locks it here
    // would otherwise deadlock.
    queueChanged();
    return MMSYSERR_NOERROR;
}

int WaveOut::pause()
{
    if (!m_open)
        return MMSYSERR_INVALHANDLE;
    {
        QMutexLocker lock(&m_mutex);
        m_paused = true;
    }
    pauseChanged(true);
    return MMSYSERR_NOERROR;
}

int WaveOut::restart()
{
    if (!m_open)
        return MMSYSERR_INVALHANDLE;
    {
        QMutexLocker lock(&m_mutex);
        m_paused = false;
    }
    pauseChanged(false);
    // Blocks written during the pause had their queueChanged() then, so the device is told again
    // now that it may play them.
    queueChanged();
    return MMSYSERR_NOERROR;
}

bool WaveOut::isPaused() const
{
    QMutexLocker lock(&m_mutex);
    return m_paused;
}

// A block in m_inFlight still counts as queued; one that has moved on to m_done does not.
bool WaveOut::isQueued(const WaveHeader* header) const
{
    QMutexLocker lock(&m_mutex);
    return m_queue.contains(const_cast<WaveHeader*>(header)) || m_inFlight.contains(const_cast<WaveHeader*>(header));
}

// Polls every 2 ms. The device is serviced and checked before the clock is, so a timeout of 0
// still makes one pass. A header in neither list gives true at once, even one that was never
// written.
bool WaveOut::waitUntilPlayed(WaveHeader* header, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        serviceWait();
        bool finished = false;
        {
            QMutexLocker lock(&m_mutex);
            if (!m_queue.contains(header)) {
                // Taking it out here makes a finishBlock() already posted for it return early, so
                // the block is not reported twice.
                finished = m_inFlight.remove(header);
                if (!finished)
                    return true;
            }
        }
        if (finished) {
            // Report it now so the block is free again when we return.
            markDone(header);
            m_done.append(header);
            schedulePump();
            return true;
        }
        if (timer.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(2);
    }
}

// Leaves m_paused as it was: a paused device stays paused for the blocks written next.
int WaveOut::reset()
{
    if (!m_open)
        return MMSYSERR_INVALHANDLE;
    QList<WaveHeader*> back;
    {
        QMutexLocker lock(&m_mutex);
        resetDevice();
        back = m_queue;
        m_queue.clear();
        m_offset = 0;
        m_played = 0;
        // Blocks the device finished but whose report is still on its way come back now.
        for (WaveHeader* h : std::as_const(m_inFlight))
            if (!back.contains(h))
                back.prepend(h);
        m_inFlight.clear();
    }
    for (WaveHeader* h : std::as_const(back)) {
        markDone(h);
        m_done.append(h);
    }
    // The reports go out from the event loop, after reset() has returned.
    if (!m_done.isEmpty())
        schedulePump();
    return MMSYSERR_NOERROR;
}

int WaveOut::close()
{
    if (!m_open)
        return MMSYSERR_INVALHANDLE;
    {
        QMutexLocker lock(&m_mutex);
        // Only m_queue blocks closing; blocks in m_inFlight do not, and they lose their reports
        // below.
        if (!m_queue.isEmpty())
            return WAVERR_STILLPLAYING;
    }
    closeDevice();
    // Reports not yet delivered would name blocks the owner is about to free.
    m_done.clear();
    {
        QMutexLocker lock(&m_mutex);
        m_inFlight.clear();
    }
    m_open = false;
    return MMSYSERR_NOERROR;
}

int WaveOut::getPosition(quint64* bytes) const
{
    if (!m_open)
        return MMSYSERR_INVALHANDLE;
    if (bytes)
        *bytes = m_played.load();
    return MMSYSERR_NOERROR;
}

int WaveOut::setVolume(quint32 volume)
{
    if (!m_open)
        return MMSYSERR_INVALHANDLE;
    m_volume = volume;
    return MMSYSERR_NOERROR;
}

int WaveOut::getVolume(quint32* volume) const
{
    if (!m_open)
        return MMSYSERR_INVALHANDLE;
    if (volume)
        *volume = m_volume.load();
    return MMSYSERR_NOERROR;
}

void WaveOut::finishBlock(WaveHeader* header)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_inFlight.remove(header))
            return;   // reset or closed meanwhile: the owner may have freed it
    }
    markDone(header);
    m_done.append(header);
    schedulePump();
}

void WaveOut::postFinished(WaveHeader* header)
{
    QPointer<WaveOut> self(this);
    QMetaObject::invokeMethod(
        this, [self, header] {
            if (self && self->m_open)
                self->finishBlock(header);
        },
        Qt::QueuedConnection);
}

void WaveOut::postError(int code)
{
    postDeviceError(this, code);
}

void WaveOut::schedulePump()
{
    // One posted pump() serves many blocks: if three finish before the event loop runs, the first
    // posts it, the other two return here, and pump() emits all three.
    if (m_pumpScheduled.exchange(true))
        return;
    QMetaObject::invokeMethod(this, &WaveOut::pump, Qt::QueuedConnection);
}

void WaveOut::pump()
{
    // Cleared before the loop, so that a block finished from now on can post another pump().
    m_pumpScheduled.store(false);
    // A handler that runs its own event loop can bring us back here; the outer loop then delivers
    // the rest, in order.
    if (m_pumping)
        return;
    m_pumping = true;
    QPointer<WaveOut> self(this);
    while (m_open && !m_done.isEmpty()) {
        WaveHeader* h = m_done.takeFirst();
        callHandler(m_name, "a block handler", [&] { emit blockDone(h); });
        // The handler may have deleted the device, so no member may be touched after this, not
        // even m_pumping.
        if (!self)
            return;
    }
    m_pumping = false;
}

}  // namespace platform
