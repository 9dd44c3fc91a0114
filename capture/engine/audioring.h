// The audio a log's writer has still to write: one block of memory of a fixed size, allocated when
// the log starts, that buffers take their places in one after another and leave in the same order.
// A buffer that finds no room is not queued (the writer is too far behind). Not thread-safe: the
// writer guards it with its own lock.
//
// The block is not cleared when it is made: a minute of audio is megabytes, and clearing them would
// touch every page of it at once on the thread that starts the log. Each place is written before it
// is read, so its pages are touched a buffer at a time as the audio comes.
#pragma once

#include <QtGlobal>

#include <memory>

class AudioRing {
public:
    // Empties the ring and gives it room for capacity bytes.
    void reset(qsizetype capacity);
    qsizetype capacity() const { return m_capacity; }

    // A place of bytes contiguous bytes after every place taken before it; -1 when there is no room.
    qsizetype take(qsizetype bytes);
    // Gives back the oldest place taken (offset and bytes as take gave them).
    void giveBack(qsizetype offset, qsizetype bytes);
    char* at(qsizetype offset) { return m_bytes.get() + offset; }
    // Bytes taken and not given back.
    qsizetype waiting() const { return m_waiting; }

private:
    std::unique_ptr<char[]> m_bytes;
    qsizetype m_capacity = 0;
    qsizetype m_head = 0;      // where the next place begins
    qsizetype m_tail = 0;      // where the oldest place begins
    qsizetype m_end = 0;       // while wrapped: where the places before the wrap end
    bool m_wrapped = false;    // the newest places lie before the oldest
    qsizetype m_waiting = 0;
};
