// Block handling common to every wave input device.
#include "platform/wave/wavein.h"

#include "platform/wave/alsawavein.h"
#include "platform/wave/virtualwavein.h"
#include "platform/wave/waveblocks.h"
#include "platform/wave/wavedevices.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>

#include <algorithm>
#include <cstring>
#include <limits>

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

WaveIn::WaveIn(const WaveFormat& format, const QString& name)
    : m_format(format), m_name(name)
{
    // Deep enough that a busy owner thread loses nothing: a minute of audio.
    const qint64 bytes = std::max<qint64>(qint64(format.avgBytesPerSec) * 60, 1 << 20);
    m_fifo.reset(new char[size_t(bytes)]);
    m_fifoCapacity = bytes;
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
    // The blocks go back in order: what was captured and not yet in a block fills them, the last
    // one partly, and those are reported with the length they hold; the others go back empty,
    // unreported. Audio beyond the queued blocks is dropped.
    QPointer<WaveIn> self(this);
    while (!m_queue.isEmpty()) {
        WaveHeader* h = m_queue.takeFirst();
        h->bytesRecorded = quint32(takeAvailable(h->data, h->bufferLength));
        markDone(h);
        if (h->bytesRecorded == 0)
            continue;
        m_position += h->bytesRecorded;
        callHandler(m_name, "a block handler", [&] { emit blockDone(h); });
        if (!self)
            return MMSYSERR_NOERROR;
    }
    QMutexLocker lock(&m_fifoMutex);
    m_fifoRead = 0;
    m_fifoSize = 0;
    return MMSYSERR_NOERROR;
}

int WaveIn::handOverCaptured()
{
    if (!m_open)
        return MMSYSERR_INVALHANDLE;
    if (m_pumping)
        return WAVERR_STILLPLAYING;
    catchUpSource();
    m_pumping = true;
    QPointer<WaveIn> self(this);
    while (m_open && !m_queue.isEmpty()) {
        WaveHeader* h = m_queue.first();
        const qint64 bytes = takeAvailable(h->data, h->bufferLength);
        if (bytes == 0)
            break;
        m_queue.removeFirst();
        h->bytesRecorded = quint32(bytes);
        markDone(h);
        m_position += quint64(bytes);
        // The handler may queue the block again (clearing its length): the local one decides.
        callHandler(m_name, "a block handler", [&] { emit blockDone(h); });
        if (!self)
            return MMSYSERR_NOERROR;
        if (bytes < qint64(h->bufferLength))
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

void WaveIn::pushAudio(const char* data, qint64 bytes)
{
    bool lost = false;
    bool due = false;
    {
        QMutexLocker lock(&m_fifoMutex);
        const qint64 cap = m_fifoCapacity;
        qint64 room = cap - m_fifoSize;
        if (bytes > room) {
            // Keep whole frames; the rest is lost and reported once per episode.
            room -= room % std::max<qint64>(m_format.blockAlign, 1);
            lost = !m_overflowing;
            m_overflowing = true;
            m_overruns.fetch_add(1);
            bytes = room;
        } else {
            m_overflowing = false;
        }
        qint64 writeAt = (m_fifoRead + m_fifoSize) % cap;
        qint64 left = bytes;
        while (left > 0) {
            const qint64 n = std::min(left, cap - writeAt);
            std::memcpy(m_fifo.get() + writeAt, data, size_t(n));
            data += n;
            left -= n;
            writeAt = (writeAt + n) % cap;
        }
        m_fifoSize += bytes;
        // A pass before the first queued block can be filled would find nothing to do, and a
        // device paced in small steps would wake the owner's thread for it at every step.
        due = bytes > 0 && m_fifoSize >= m_pumpAt;
    }
    if (lost) {
        WaveDevices::log(QStringLiteral("%1: capture queue full, audio lost").arg(m_name));
        postError(WAVERR_OVERRUN);
    }
    if (due)
        schedulePump();
}

qint64 WaveIn::takeAvailable(char* out, qint64 most)
{
    qint64 bytes;
    {
        QMutexLocker lock(&m_fifoMutex);
        bytes = std::min(most, m_fifoSize);
    }
    bytes -= bytes % std::max<qint64>(m_format.blockAlign, 1);
    return bytes > 0 ? takeAudio(out, bytes) : 0;
}

qint64 WaveIn::takeAudio(char* out, qint64 bytes)
{
    QMutexLocker lock(&m_fifoMutex);
    if (m_fifoSize < bytes)
        return 0;
    const qint64 cap = m_fifoCapacity;
    qint64 left = bytes;
    while (left > 0) {
        const qint64 n = std::min(left, cap - m_fifoRead);
        std::memcpy(out, m_fifo.get() + m_fifoRead, size_t(n));
        out += n;
        left -= n;
        m_fifoRead = (m_fifoRead + n) % cap;
    }
    m_fifoSize -= bytes;
    // Usually the queue empties with every block: start again at the front so the ring's
    // memory stays small and warm.
    if (m_fifoSize == 0)
        m_fifoRead = 0;
    return bytes;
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
        if (takeAudio(h->data, h->bufferLength) == 0)
            break;
        m_queue.removeFirst();
        h->bytesRecorded = h->bufferLength;
        markDone(h);
        m_position += h->bufferLength;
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
        m_pumpAt = m_queue.isEmpty() ? std::numeric_limits<qint64>::max() : qint64(m_queue.first()->bufferLength);
        again = m_open && m_started && m_fifoSize >= m_pumpAt;
    }
    if (again)
        schedulePump();
}

}  // namespace platform
