// Looping ring output built on a block output device.
#include "platform/wave/waveringout.h"

#include "platform/wave/waveout.h"

#include <QMetaObject>

#include <algorithm>
#include <cstring>

namespace platform {

// Plays a ring of audio endlessly by copying it, piece by piece, into three blocks that circulate
// through a WaveOut. feed() fills each free piece from m_feedCursor and writes it; when the device
// reports one done, onBlockDone() moves m_playCursor on and feeds again. Both cursors are byte
// offsets that wrap at the ring's size. Sizes are cut to whole sample frames first, so with a
// blockAlign of 4 a ring of 10 bytes becomes 8. The device is paused from the start and runs only
// after play().
int WaveRingOut::open(WaveRingOut** ring, int id, const WaveFormat& format, quint32 ringBytes, quint32 segmentBytes)
{
    if (!ring)
        return MMSYSERR_INVALPARAM;
    *ring = nullptr;
    const quint32 align = std::max<quint32>(format.blockAlign, 1);
    ringBytes -= ringBytes % align;
    segmentBytes -= segmentBytes % align;
    if (ringBytes == 0)
        return MMSYSERR_INVALPARAM;
    if (segmentBytes == 0 || segmentBytes > ringBytes)
        segmentBytes = ringBytes;
    WaveOut* device = nullptr;
    const int rc = WaveOut::open(&device, id, format);
    if (rc != MMSYSERR_NOERROR)
        return rc;
    device->pause();
    *ring = new WaveRingOut(device, ringBytes, segmentBytes);
    return MMSYSERR_NOERROR;
}

WaveRingOut::WaveRingOut(WaveOut* device, quint32 ringBytes, quint32 segmentBytes)
    : m_device(device), m_ring(ringBytes, 0), m_segment(segmentBytes), m_pieceMemory(size_t(segmentBytes) * kPieces)
{
    // The pieces point into m_pieceMemory, which must therefore keep its size for as long as the
    // device may hold them.
    for (int i = 0; i < kPieces; ++i) {
        m_pieces[i].data = m_pieceMemory.data() + size_t(i) * segmentBytes;
        m_pieces[i].bufferLength = segmentBytes;
        m_pieces[i].user = i;
        m_device->prepareHeader(&m_pieces[i]);
    }
    connect(device, &WaveOut::blockDone, this, &WaveRingOut::onBlockDone);
}

WaveRingOut::~WaveRingOut()
{
    if (m_device) {
        // The device must let go of the pieces before their memory goes, and close() would refuse
        // while any were queued.
        m_device->reset();
        for (auto& p : m_pieces)
            m_device->unprepareHeader(&p);
        m_device->close();
        delete m_device.data();
    }
}

int WaveRingOut::write(quint32 offset, const char* data, quint32 length)
{
    if (!data || m_ring.empty())
        return MMSYSERR_INVALPARAM;
    const quint32 size = quint32(m_ring.size());
    length = std::min(length, size);   // more than the ring would overwrite itself
    offset %= size;
    while (length > 0) {
        // Copies up to the ring's end, then goes on from 0: in a ring of 20 bytes, 8 bytes at
        // offset 16 fill 16 to 19 and then 0 to 3.
        const quint32 n = std::min(length, size - offset);
        std::memcpy(m_ring.data() + offset, data, n);
        data += n;
        length -= n;
        offset = (offset + n) % size;
    }
    return MMSYSERR_NOERROR;
}

int WaveRingOut::play()
{
    if (!m_device)
        return MMSYSERR_INVALHANDLE;
    m_playing = true;
    m_feedCursor = m_playCursor;
    // Pieces are queued before the device is restarted, so it has audio from its first moment.
    feed();
    return m_device->restart();
}

int WaveRingOut::stop()
{
    if (!m_device)
        return MMSYSERR_INVALHANDLE;
    const bool was = m_playing;
    // Cleared before the reset, so that the reports of the returned pieces neither move the play
    // cursor nor feed them again. The cursor stays, and play() resumes from it.
    m_playing = false;
    m_device->pause();
    m_device->reset();
    if (was)
        QMetaObject::invokeMethod(this, &WaveRingOut::stopped, Qt::QueuedConnection);
    return MMSYSERR_NOERROR;
}

int WaveRingOut::currentPosition(quint32* playCursor, quint32* writeCursor) const
{
    if (!m_device)
        return MMSYSERR_INVALHANDLE;
    if (playCursor)
        *playCursor = m_playCursor;
    // Bytes before this cursor are already copied into pieces, so changing them in the ring is
    // heard only on the next round.
    if (writeCursor)
        *writeCursor = m_feedCursor;
    return MMSYSERR_NOERROR;
}

int WaveRingOut::setVolume(quint32 volume)
{
    return m_device ? m_device->setVolume(volume) : MMSYSERR_INVALHANDLE;
}

void WaveRingOut::feed()
{
    if (!m_device || !m_playing)
        return;
    const quint32 size = quint32(m_ring.size());
    for (auto& p : m_pieces) {
        if (p.flags & WHDR_INQUEUE)
            continue;
        // A piece may span the ring's end. With a ring of 20 and segments of 8, the pieces take 0
        // to 7, 8 to 15, then 16 to 19 with 0 to 3, leaving the feed cursor at 4.
        quint32 at = m_feedCursor;
        for (quint32 done = 0; done < m_segment;) {
            const quint32 n = std::min(m_segment - done, size - at);
            std::memcpy(p.data + done, m_ring.data() + at, n);
            done += n;
            at = (at + n) % size;
        }
        if (m_device->write(&p) != MMSYSERR_NOERROR)
            break;
        // Moved only after a successful write, so a refused piece's bytes are offered again next
        // time.
        m_feedCursor = at;
    }
}

void WaveRingOut::onBlockDone(WaveHeader* header)
{
    if (!m_playing)
        return;
    // Advances by whole pieces, so the position reported moves in steps of one segment.
    m_playCursor = (m_playCursor + header->bufferLength) % quint32(m_ring.size());
    feed();
}

}  // namespace platform
