// Decoded playback audio waiting to be queued to the play control. Pieces are cut from its front;
// what is left of a block stays here and leads the next piece, so no byte is dropped or repeated.
#pragma once

#include <QtGlobal>

#include <vector>

namespace avclient {

class FeedQueue {
public:
    void append(const char* data, qint64 bytes);
    qint64 size() const { return qint64(m_bytes.size()) - m_head; }
    bool empty() const { return size() == 0; }
    const char* data() const { return m_bytes.data() + m_head; }
    // Drops count bytes from the front.
    void consume(qint64 count);
    void clear();

private:
    std::vector<char> m_bytes;
    qint64 m_head = 0;
};

}  // namespace avclient
