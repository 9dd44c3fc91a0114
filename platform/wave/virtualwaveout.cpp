// Virtual sink output device.
#include "platform/wave/virtualwaveout.h"

#include "platform/wave/wavepacer.h"

#include <QMutexLocker>

namespace platform {

// A path makes the sink a recorder. The file is opened for appending, so what it already holds is
// kept; if it cannot be opened, no device is handed out.
int VirtualWaveOut::create(WaveOut** device, const WaveDeviceInfo& info, const WaveFormat& format)
{
    auto* d = new VirtualWaveOut(info, format);
    if (!info.path.isEmpty()) {
        d->m_record.setFileName(info.path);
        if (!d->m_record.open(QIODevice::WriteOnly | QIODevice::Append)) {
            WaveDevices::log(QStringLiteral("%1: cannot write %2: %3").arg(info.name, info.path, d->m_record.errorString()));
            delete d;
            return MMSYSERR_NODRIVER;
        }
    }
    *device = d;
    return MMSYSERR_NOERROR;
}

VirtualWaveOut::VirtualWaveOut(const WaveDeviceInfo& info, const WaveFormat& format)
    : WaveOut(format, info.name), m_info(info), m_pacer(new WavePacer(int(format.samplesPerSec), this))
{
    connect(m_pacer, &WavePacer::due, this, &VirtualWaveOut::play);
    // The device's time runs from its creation, not from the first block.
    m_pacer->start();
}

// Nothing to do: play looks at the queue whenever frames are due.
void VirtualWaveOut::queueChanged() {}

void VirtualWaveOut::pauseChanged(bool paused)
{
    if (paused) {
        m_pacer->stop();
    } else {
        m_pacer->start();
    }
}

void VirtualWaveOut::resetDevice()
{
    const bool running = m_pacer->isRunning();
    m_pacer->reset();
    // Goes back to zero with the pacer; with the old total left here, play would compute a
    // negative budget.
    m_lastDue = 0;
    if (running)
        m_pacer->start();
}

void VirtualWaveOut::closeDevice()
{
    m_pacer->reset();
    m_record.close();
}

void VirtualWaveOut::serviceWait()
{
    if (m_pacer->isRunning())
        play(m_pacer->framesDue());
}

void VirtualWaveOut::play(qint64 totalFrames)
{
    const int align = format().blockAlign;
    // Bytes due since the last call: totals of 3840 and then 4800 frames at 4 bytes a frame give
    // 3840 bytes.
    qint64 budget = (totalFrames - m_lastDue) * align;
    // Taken over before the loop, so time that passes with an empty queue is spent and later
    // blocks do not rush to make it up.
    m_lastDue = totalFrames;
    while (budget > 0) {
        WaveHeader* finished = nullptr;
        {
            // The lock ends with this scope, before finishBlock is called.
            QMutexLocker lock(&m_mutex);
            if (m_queue.isEmpty())
                break;   // starved: silence plays, time goes on
            WaveHeader* h = m_queue.first();
            const qint64 n = std::min<qint64>(budget, qint64(h->bufferLength) - m_offset);
            if (m_record.isOpen())
                m_record.write(h->data + m_offset, n);
            m_offset += quint32(n);
            budget -= n;
            m_played += quint64(n);
            if (m_offset >= h->bufferLength) {
                m_queue.removeFirst();
                m_offset = 0;
                // Moved from queue to in-flight set under one lock, so other holders of the mutex
                // find the block in one of them.
                m_inFlight.insert(h);
                finished = h;
            }
        }
        if (finished)
            finishBlock(finished);
    }
    if (m_record.isOpen())
        m_record.flush();
}

}  // namespace platform
