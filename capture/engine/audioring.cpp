#include "capture/engine/audioring.h"

void AudioRing::reset(qsizetype capacity)
{
    if (m_capacity != capacity) {
        m_bytes.reset();
        m_bytes.reset(capacity > 0 ? new char[size_t(capacity)] : nullptr);   // not cleared: see the header
        m_capacity = capacity > 0 ? capacity : 0;
    }
    m_head = m_tail = m_end = 0;
    m_wrapped = false;
    m_waiting = 0;
}

qsizetype AudioRing::take(qsizetype bytes)
{
    if (bytes <= 0 || bytes > m_capacity)
        return -1;
    qsizetype offset = -1;
    if (m_wrapped) {
        if (m_tail - m_head >= bytes)
            offset = m_head;
    } else if (m_capacity - m_head >= bytes) {
        offset = m_head;
    } else if (m_tail >= bytes) {
        // The rest of the block is too short: the place begins at its start, before the oldest.
        m_end = m_head;
        m_wrapped = true;
        offset = 0;
    }
    if (offset < 0)
        return -1;
    m_head = offset + bytes;
    m_waiting += bytes;
    return offset;
}

void AudioRing::giveBack(qsizetype offset, qsizetype bytes)
{
    m_waiting -= bytes;
    m_tail = offset + bytes;
    if (m_wrapped && m_tail >= m_end) {
        m_tail = 0;
        m_wrapped = false;
    }
    if (!m_wrapped && m_tail == m_head)
        m_head = m_tail = 0;   // empty: the next place begins at the start
}
