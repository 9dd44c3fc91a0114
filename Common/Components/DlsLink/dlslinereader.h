// Cuts the bytes of one DLS connection into lines at each carriage return, holding at most kMaxLine
// bytes of an unfinished line so a peer that never sends CR cannot grow it without bound.
#pragma once

#include <QByteArray>

class DlsLineReader {
public:
    static constexpr int kMaxLine = 8 * 1024;

    enum class Result { None, Line, TooLong };

    void append(const QByteArray& data);
    // The next complete line (without its CR). TooLong: a line passed kMaxLine; its bytes were
    // dropped and line is empty. None: no complete line waits.
    Result next(QByteArray& line);
    void clear();
    // Bytes of the unfinished line held now.
    QByteArray pending() const { return m_buffer.mid(m_pos); }
    bool overflowing() const { return m_overflow; }

private:
    QByteArray m_buffer;
    int m_pos = 0;           // start of the first line not yet taken
    int m_scanned = 0;       // offset up to which m_buffer is known to hold no CR
    bool m_overflow = false; // the current line passed the limit: drop up to its CR
};
