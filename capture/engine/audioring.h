// The audio a log's writer has still to write: one block of memory of a fixed size, allocated when
// the log starts, that buffers take their places in one after another and leave in the same order.
// A buffer that finds no room is not queued (the writer is too far behind). Not thread-safe: the
// writer guards it with its own lock.
#pragma once

#include <QByteArray>
#include <QtGlobal>

class AudioRing {
public:
    // Empties the ring and gives it room for capacity bytes.
    void reset(qsizetype capacity);
    qsizetype capacity() const { return m_bytes.size(); }

    // A place of bytes contiguous bytes after every place taken before it; -1 when there is no room.
    qsizetype take(qsizetype bytes);
    // Gives back the oldest place taken (offset and bytes as take gave them).
    void giveBack(qsizetype offset, qsizetype bytes);
    char* at(qsizetype offset) { return m_bytes.data() + offset; }
    // Bytes taken and not given back.
    qsizetype waiting() const { return m_waiting; }

private:
    QByteArray m_bytes;
    qsizetype m_head = 0;      // where the next place begins
    qsizetype m_tail = 0;      // where the oldest place begins
    qsizetype m_end = 0;       // while wrapped: where the places before the wrap end
    bool m_wrapped = false;    // the newest places lie before the oldest
    qsizetype m_waiting = 0;
};
