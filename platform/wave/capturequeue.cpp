// The capture queue of a wave input: audio in a ring, silence as runs between it.
#include "platform/wave/capturequeue.h"

#include <algorithm>
#include <cstring>

namespace platform {

// Keeps audio bytes in a ring and silence as a list of runs, tied together by two running counts
// of offered bytes: m_offered moves on in push, m_passed in take. Their difference is the audio
// held plus the bytes that runs replace. take merges both in place order, and size foretells how
// much it would give, stopping at a hold if one is set.
CaptureQueue::CaptureQueue(qint64 capacity, qint64 longestSilence)
    : m_ring(new char[size_t(capacity)]), m_capacity(capacity), m_longestSilence(longestSilence)
{
}

qint64 CaptureQueue::push(const char* data, qint64 bytes, qint64 frameBytes)
{
    qint64 room = m_capacity - m_audioBytes;
    // Only whole frames are kept: 10 free bytes with 4-byte frames count as 8.
    room -= room % std::max<qint64>(frameBytes, 1);
    const qint64 kept = std::min(bytes, room);
    qint64 writeAt = (m_read + m_audioBytes) % m_capacity;
    qint64 left = kept;
    while (left > 0) {
        // Copies in two parts where the ring wraps: with capacity 100 and writeAt 80, 30 bytes go
        // as 20 at the end and 10 at the front.
        const qint64 n = std::min(left, m_capacity - writeAt);
        std::memcpy(m_ring.get() + writeAt, data, size_t(n));
        data += n;
        left -= n;
        writeAt = (writeAt + n) % m_capacity;
    }
    m_audioBytes += kept;
    m_offered += kept;
    const qint64 dropped = bytes - kept;
    if (dropped > 0) {
        // Silence keeps the time of what the ring could not keep.
        const bool continues = !m_silence.empty() && m_silence.back().replaces > 0 &&
                               m_silence.back().at + m_silence.back().replaces == m_offered;
        if (continues) {
            SilenceRun& run = m_silence.back();
            // Silence stops at the longest allowed, but replaces still grows by all that was
            // dropped, so later places stay right.
            const qint64 more = std::clamp<qint64>(m_longestSilence - run.bytes, 0, dropped);
            run.bytes += more;
            run.replaces += dropped;
            m_silenceBytes += more;
        } else {
            addRun(m_offered, std::min(dropped, m_longestSilence), dropped);
        }
        m_offered += dropped;
    }
    return dropped;
}

qint64 CaptureQueue::size() const
{
    if (m_hold < 0)
        return m_audioBytes + m_silenceBytes;
    qint64 bytes = 0;
    qint64 at = m_passed;
    for (const SilenceRun& run : m_silence) {
        // A run exactly at the hold still counts, as it comes before the held audio. With m_passed
        // 0, a hold at 100 and 20 owed bytes at 40, the size is 40 + 20 + 60 = 120.
        if (run.at > m_hold)
            break;
        bytes += std::max<qint64>(0, run.at - at) + run.bytes;
        at = std::max(at, run.at + run.replaces);
    }
    return bytes + std::max<qint64>(0, m_hold - at);
}

void CaptureQueue::holdFrom(qint64 offeredAt)
{
    m_hold = std::clamp(offeredAt, m_passed, m_offered);
}

void CaptureQueue::owe(qint64 offeredBefore, qint64 bytes)
{
    if (bytes > 0)
        addRun(offeredBefore, bytes, 0);
}

void CaptureQueue::addRun(qint64 at, qint64 bytes, qint64 replaces)
{
    // Places only move forward: a run never goes before one placed earlier, nor before the reader.
    at = std::clamp(at, m_passed, m_offered);
    if (!m_silence.empty())
        at = std::max(at, m_silence.back().at);
    if (!m_silence.empty() && m_silence.back().at == at && replaces == 0) {
        m_silence.back().bytes += bytes;
    } else {
        m_silence.push_back({at, bytes, replaces});
    }
    m_silenceBytes += bytes;
}

qint64 CaptureQueue::take(char* out, qint64 bytes)
{
    qint64 done = 0;
    while (done < bytes) {
        if (!m_silence.empty() && m_silence.front().at <= m_passed) {
            SilenceRun& run = m_silence.front();
            const qint64 n = std::min(run.bytes, bytes - done);
            std::memset(out + done, 0, size_t(n));
            run.bytes -= n;
            m_silenceBytes -= n;
            done += n;
            if (run.bytes == 0) {
                // The replaced bytes are passed only once the run is used up; until then it stays
                // in front and a later take resumes it.
                m_passed += run.replaces;
                m_silence.pop_front();
            }
            continue;
        }
        qint64 n = std::min(m_audioBytes, bytes - done);
        if (!m_silence.empty())
            n = std::min(n, m_silence.front().at - m_passed);
        if (m_hold >= 0)
            n = std::min(n, m_hold - m_passed);
        // Also below zero when a run's replaced bytes carried m_passed beyond the hold: a hold at
        // 110 and m_passed at 130 give -20.
        if (n <= 0)
            break;
        m_passed += n;
        m_audioBytes -= n;
        while (n > 0) {
            const qint64 part = std::min(n, m_capacity - m_read);
            std::memcpy(out + done, m_ring.get() + m_read, size_t(part));
            done += part;
            n -= part;
            m_read = (m_read + part) % m_capacity;
        }
    }
    // Usually the queue empties with every block: start again at the front so the ring's memory
    // stays small and warm.
    if (m_audioBytes == 0)
        m_read = 0;
    return done;
}

void CaptureQueue::clear()
{
    m_hold = -1;
    // The counts go on rather than restart at 0, so a place noted before the clear is still valid
    // and lands at the reading point.
    m_passed = m_offered;
    m_audioBytes = 0;
    m_read = 0;
    m_silence.clear();
    m_silenceBytes = 0;
}

}  // namespace platform
