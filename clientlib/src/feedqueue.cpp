// Playback audio waiting to be queued.
#include "clientlib/src/feedqueue.h"

#include <algorithm>

namespace avclient {

// Stores the bytes in one vector with a read offset: consuming only moves the offset, and
// appending erases the used front once it makes up at least half of the vector. An append may move
// the bytes, so a pointer from data() must not be kept across it.
void FeedQueue::append(const char* data, qint64 bytes)
{
    if (bytes <= 0)
        return;
    if (m_head > 0 && m_head >= qint64(m_bytes.size()) / 2) {   // compact before growing
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + m_head);
        m_head = 0;
    }
    m_bytes.insert(m_bytes.end(), data, data + bytes);
}

void FeedQueue::consume(qint64 count)
{
    // The clamp keeps the offset inside the vector: a negative count drops nothing, and one that
    // is too large empties the queue.
    m_head += std::clamp<qint64>(count, 0, size());
    if (m_head == qint64(m_bytes.size()))
        clear();
}

void FeedQueue::clear()
{
    m_bytes.clear();
    m_head = 0;
}

}  // namespace avclient
