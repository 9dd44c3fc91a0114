// Line cutting for the DLS text protocol.
#include "Common/Components/DlsLink/dlslinereader.h"

void DlsLineReader::append(const QByteArray& data)
{
    if (!m_overflow) {
        m_buffer.append(data);
        return;
    }
    // Dropping the rest of an overlong line: keep only what follows its CR, behind a lone CR
    // that ends the dropped line.
    const int cr = int(data.indexOf('\r'));
    if (cr < 0)
        return;
    m_buffer = QByteArray(1, '\r') + data.mid(cr + 1);
    m_pos = 0;
    m_scanned = 0;
}

DlsLineReader::Result DlsLineReader::next(QByteArray& line)
{
    line.clear();
    const int cr = int(m_buffer.indexOf('\r', qMax(m_pos, m_scanned)));
    if (cr < 0) {
        if (m_buffer.size() - m_pos > kMaxLine) {
            m_buffer.clear();
            m_pos = m_scanned = 0;
            m_overflow = true;
            return Result::None;
        }
        // Everything taken moves out; what is left is one unfinished line.
        if (m_pos > 0) {
            m_buffer.remove(0, m_pos);
            m_pos = 0;
        }
        m_scanned = int(m_buffer.size());
        return Result::None;
    }
    const int start = m_pos;
    const int length = cr - start;
    m_pos = m_scanned = cr + 1;
    if (m_overflow) {
        m_overflow = false;
        return Result::TooLong;
    }
    if (length > kMaxLine)
        return Result::TooLong;
    line = m_buffer.mid(start, length);
    return Result::Line;
}

void DlsLineReader::clear()
{
    m_buffer.clear();
    m_pos = m_scanned = 0;
    m_overflow = false;
}
