// Block handling common to every wave input device.
#include "platform/wave/wavein.h"

#include "platform/clock/clock.h"
#include "platform/wave/alsawavein.h"
#include "platform/wave/virtualwavein.h"
#include "platform/wave/waveblocks.h"
#include "platform/wave/wavedevices.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace platform {

int WaveIn::open(WaveIn** device, int id, const WaveFormat& format)
{
    if (!device)
        return MMSYSERR_INVALPARAM;
    *device = nullptr;
    const auto info = WaveDevices::input(id);
    if (!info)
        return MMSYSERR_BADDEVICEID;
    if (!format.isPcm16())
        return WAVERR_BADFORMAT;
    if (info->kind == WaveDeviceInfo::Alsa)
        return AlsaWaveIn::create(device, *info, format);
    return VirtualWaveIn::create(device, *info, format);
}

namespace {

// Deep enough that a busy owner thread loses nothing: a minute of audio.
qint64 queueBytes(const WaveFormat& format)
{
    return std::max<qint64>(qint64(format.avgBytesPerSec) * 60, 1 << 20);
}

qint64 longestSilence(const WaveFormat& format)
{
    return qint64(format.samplesPerSec) * CaptureClockWatch::kMaxOwedSeconds * std::max<qint64>(format.blockAlign, 1);
}

}  // namespace

WaveIn::WaveIn(const WaveFormat& format, const QString& name)
    : m_format(format), m_name(name), m_fifo(queueBytes(format), longestSilence(format))
{
}

WaveIn::~WaveIn() = default;

int WaveIn::prepareHeader(WaveHeader* header)
{
    return prepareBlock(header);
}

int WaveIn::unprepareHeader(WaveHeader* header)
{
    return unprepareBlock(header);
}

int WaveIn::addBuffer(WaveHeader* header)
{
    if (!m_open)
        return MMSYSERR_INVALHANDLE;
    if (const int rc = checkQueueable(header))
        return rc;
    if (wholeFramesOf(header) == 0)
        return MMSYSERR_INVALPARAM;   // not one frame fits: it could never be filled
    markQueued(header);
    header->bytesRecorded = 0;
    m_queue.append(header);
    if (m_started)
        schedulePump();
    return MMSYSERR_NOERROR;
}

int WaveIn::start()
{
    if (!m_open)
        return MMSYSERR_INVALHANDLE;
    if (m_started)
        return MMSYSERR_NOERROR;
    const int rc = startSource();
    if (rc != MMSYSERR_NOERROR)
        return rc;
    m_started = true;
    schedulePump();
    return MMSYSERR_NOERROR;
}

int WaveIn::stop()
{
    if (!m_open)
        return MMSYSERR_INVALHANDLE;
    if (m_started) {
        stopSource();
        m_started = false;
    }
    return MMSYSERR_NOERROR;
}

int WaveIn::reset()
{
    if (!m_open)
        return MMSYSERR_INVALHANDLE;
    stop();
    releaseHeld();
    // The blocks go back in order: what was captured and not yet in a block fills them, the last
    // one partly, and those are reported with the length they hold; the others go back empty,
    // unreported. Audio beyond the queued blocks is dropped.
    QPointer<WaveIn> self(this);
    while (!m_queue.isEmpty()) {
        WaveHeader* h = m_queue.takeFirst();
        h->bytesRecorded = quint32(takeAvailable(h->data, fillOf(h)));
        markDone(h);
        if (h->bytesRecorded == 0)
            continue;
        stampBlock(h, h->bytesRecorded);
        m_position += h->bytesRecorded;
        callHandler(m_name, "a block handler", [&] { emit blockDone(h); });
        if (!self)
            return MMSYSERR_NOERROR;
    }
    QMutexLocker lock(&m_fifoMutex);
    m_fifo.clear();
    return MMSYSERR_NOERROR;
}

int WaveIn::handOverCaptured()
{
    if (!m_open)
        return MMSYSERR_INVALHANDLE;
    if (m_pumping)
        return WAVERR_STILLPLAYING;
    catchUpSource();
    // Every frame up to now, also what waits for the watch's judgement (silence found missing
    // later then goes at the reading point).
    releaseHeld();
    m_pumping = true;
    QPointer<WaveIn> self(this);
    while (m_open && !m_queue.isEmpty()) {
        WaveHeader* h = m_queue.first();
        const qint64 fill = fillOf(h);
        const qint64 bytes = takeAvailable(h->data, fill);
        if (bytes == 0)
            break;
        m_queue.removeFirst();
        h->bytesRecorded = quint32(bytes);
        markDone(h);
        stampBlock(h, bytes);
        m_position += quint64(bytes);
        // The handler may queue the block again (clearing its length): the local one decides.
        callHandler(m_name, "a block handler", [&] { emit blockDone(h); });
        if (!self)
            return MMSYSERR_NOERROR;
        if (bytes < fill)
            break;
    }
    m_pumping = false;
    armPump();
    return MMSYSERR_NOERROR;
}

int WaveIn::close()
{
    if (!m_open)
        return MMSYSERR_INVALHANDLE;
    if (!m_queue.isEmpty())
        return WAVERR_STILLPLAYING;
    stop();
    closeSource();
    m_open = false;
    return MMSYSERR_NOERROR;
}

int WaveIn::getPosition(quint64* bytes) const
{
    if (!m_open)
        return MMSYSERR_INVALHANDLE;
    if (bytes)
        *bytes = m_position;
    return MMSYSERR_NOERROR;
}

void WaveIn::pushAudio(const char* data, qint64 bytes, const ClockLook* look)
{
    const qint64 align = std::max<qint64>(m_format.blockAlign, 1);
    const qint64 rate = std::max<quint32>(m_format.samplesPerSec, 1);
    bool lost = false;
    bool due = false;
    std::optional<CaptureGap> overflowEnded;
    std::optional<CaptureGap> shortfall;
    {
        QMutexLocker lock(&m_fifoMutex);
        m_streamFrames += bytes / align;
        // What does not fit is not kept: silence keeps its time (reported once per episode, with
        // its length when the queue takes audio again).
        const qint64 dropped = m_fifo.push(data, bytes, align);
        if (dropped > 0) {
            if (!m_overflowing) {
                lost = true;
                m_overflow = CaptureGap();
                m_overflow.cause = CaptureGap::QueueFull;
                // The audio not kept is the end of this push.
                const qint64 endMs = look ? look->wallMs - look->pending * 1000 / rate : Clock::nowUtc().toMSecsSinceEpoch();
                m_overflow.fromMs = endMs - dropped / align * 1000 / rate;
            }
            m_overflowing = true;
            m_overruns.fetch_add(1);
            m_overflow.lostFrames += dropped / align;
        } else if (m_overflowing) {
            m_overflowing = false;
            m_overflow.owedFrames = std::min(m_overflow.lostFrames, rate * CaptureClockWatch::kMaxOwedSeconds);
            overflowEnded = m_overflow;
        }
        if (look)
            shortfall = judge(*look, bytes / align);
        // A pass before the first queued block can be filled would find nothing to do, and a
        // device paced in small steps would wake the owner's thread for it at every step.
        due = m_fifo.size() >= m_pumpAt;
    }
    if (lost) {
        WaveDevices::log(QStringLiteral("%1: capture queue full, audio lost").arg(m_name));
        postError(WAVERR_OVERRUN);
    }
    if (overflowEnded)
        postGap(*overflowEnded);
    if (shortfall)
        postGap(*shortfall);
    if (due)
        schedulePump();
}

std::optional<CaptureGap> WaveIn::judge(const ClockLook& look, qint64 freshFrames)
{
    if (!m_watch)
        return std::nullopt;
    const qint64 align = std::max<qint64>(m_format.blockAlign, 1);
    const CaptureClockWatch::Shortfall s = m_watch->observe(look.due, m_streamFrames, look.pending, look.wallMs, look.originMs, freshFrames);
    // The watch counts the silence owed before in the places it names; the queue does not.
    const auto offeredAt = [&](qint64 frames) { return frames * align - m_owedBytes; };
    if (s.lostFrames <= 0) {
        // In doubt, the audio after the place where the capture was last whole waits: silence may
        // have to go before it.
        if (m_watch->inDoubt())
            m_fifo.holdFrom(offeredAt(m_watch->wholeUpTo()));
        else
            m_fifo.release();
        return std::nullopt;
    }
    m_fifo.owe(offeredAt(s.position), s.owedFrames * align);
    m_fifo.release();
    m_owedBytes += s.owedFrames * align;
    m_streamFrames += s.owedFrames;
    CaptureGap gap;
    gap.lostFrames = s.lostFrames;
    gap.owedFrames = s.owedFrames;
    gap.fromMs = s.fromMs;
    gap.cause = s.overrun ? CaptureGap::Overrun : CaptureGap::Shortfall;
    return gap;
}

void WaveIn::startWatch(qint64 periodFrames)
{
    QMutexLocker lock(&m_fifoMutex);
    m_watch.emplace(int(m_format.samplesPerSec), periodFrames);
}

void WaveIn::stopWatch()
{
    QMutexLocker lock(&m_fifoMutex);
    m_watch.reset();
    m_fifo.release();
}

void WaveIn::releaseHeld()
{
    QMutexLocker lock(&m_fifoMutex);
    m_fifo.release();
}

void WaveIn::noteOverrun()
{
    m_overruns.fetch_add(1);
    QMutexLocker lock(&m_fifoMutex);
    if (m_watch)
        m_watch->noteOverrun();
}

qint64 WaveIn::takeAvailable(char* out, qint64 most)
{
    qint64 bytes;
    {
        QMutexLocker lock(&m_fifoMutex);
        bytes = std::min(most, m_fifo.size());
    }
    bytes -= bytes % std::max<qint64>(m_format.blockAlign, 1);
    return bytes > 0 ? takeAudio(out, bytes) : 0;
}

qint64 WaveIn::wholeFramesOf(const WaveHeader* h) const
{
    // A block whose length is not a whole number of frames is filled as a card fills it: up to its
    // last whole frame. A frame split across two blocks would shift every later sample by a byte
    // wherever the blocks are handed on apart.
    const qint64 length = qint64(h->bufferLength);
    return length - length % std::max<qint64>(m_format.blockAlign, 1);
}

qint64 WaveIn::fillOf(const WaveHeader* h)
{
    // A block ends where a clock set holds from: the frames after it lie on the set clock and are
    // stamped so in a block of their own, the frames before it keep the time they were captured at.
    const qint64 whole = wholeFramesOf(h);
    const qint64 align = std::max<qint64>(m_format.blockAlign, 1);
    const qint64 first = qint64(m_position) / align;
    qint64 set = -1;
    {
        QMutexLocker lock(&m_fifoMutex);
        if (m_watch)
            set = m_watch->setAfter(first);
    }
    if (set > first && (set - first) * align < whole)
        return (set - first) * align;
    return whole;
}

qint64 WaveIn::takeAudio(char* out, qint64 bytes)
{
    QMutexLocker lock(&m_fifoMutex);
    if (m_fifo.size() < bytes)
        return 0;
    return m_fifo.take(out, bytes);
}

void WaveIn::stampBlock(WaveHeader* header, qint64 bytes)
{
    const qint64 align = std::max<qint64>(m_format.blockAlign, 1);
    const double rate = std::max<quint32>(m_format.samplesPerSec, 1);
    const qint64 frame = qint64(m_position) / align;
    double ms;
    {
        QMutexLocker lock(&m_fifoMutex);
        if (m_watch && m_watch->looked())
            ms = m_watch->clockMsOf(frame);
        else
            ms = double(Clock::nowUtc().toMSecsSinceEpoch()) - double((bytes + m_fifo.size()) / align) * 1000.0 / rate;
    }
    header->captured.frame = frame;
    header->captured.capturedUs = qint64(std::llround(ms * 1000.0));
}

void WaveIn::postGap(const CaptureGap& gap)
{
    const double seconds = double(gap.lostFrames) / std::max<quint32>(m_format.samplesPerSec, 1);
    WaveDevices::log(QStringLiteral("%1: %2 frames (%3 s) of audio missing; %4 frames of silence stand in for them")
                         .arg(m_name)
                         .arg(gap.lostFrames)
                         .arg(seconds, 0, 'f', 3)
                         .arg(gap.owedFrames));
    postToOwner(this, "a loss handler", [gap](WaveIn* device) { emit device->audioLost(gap); });
}

void WaveIn::postError(int code)
{
    postDeviceError(this, code);
}

void WaveIn::schedulePump()
{
    if (m_pumpScheduled.exchange(true))
        return;
    QMetaObject::invokeMethod(this, &WaveIn::pump, Qt::QueuedConnection);
}

void WaveIn::pump()
{
    m_pumpScheduled.store(false);
    // A handler that runs a nested event loop must not start a second pass; the outer pass
    // picks up whatever arrived meanwhile.
    if (m_pumping)
        return;
    m_pumping = true;
    QPointer<WaveIn> self(this);
    while (m_open && m_started && !m_queue.isEmpty()) {
        WaveHeader* h = m_queue.first();
        const qint64 bytes = fillOf(h);
        if (bytes == 0 || takeAudio(h->data, bytes) == 0)
            break;
        m_queue.removeFirst();
        h->bytesRecorded = quint32(bytes);
        markDone(h);
        stampBlock(h, bytes);
        m_position += quint64(bytes);
        callHandler(m_name, "a block handler", [&] { emit blockDone(h); });
        if (!self)
            return;
    }
    m_pumping = false;
    armPump();
}

void WaveIn::armPump()
{
    // What the next pass needs, set under the lock the pushing side takes, so that audio pushed
    // since the last block was taken is not left waiting; an empty queue waits for addBuffer.
    bool again = false;
    {
        QMutexLocker lock(&m_fifoMutex);
        m_pumpAt = m_queue.isEmpty() ? std::numeric_limits<qint64>::max() : wholeFramesOf(m_queue.first());
        again = m_open && m_started && m_fifo.size() >= m_pumpAt;
    }
    if (again)
        schedulePump();
}

}  // namespace platform
