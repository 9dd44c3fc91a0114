// Message splitting.
#include "Common/Components/SerialSource/messagesplitter.h"

// Adds the arrival to the held text, cuts a message at each delimiter found and keeps the
// remainder for the next call. m_searched carries the search position between calls, so long held
// text is not scanned again.
QStringList MessageSplitter::take(const QString& arrival, const QString& delimiter, bool& overflowed)
{
    overflowed = false;
    QStringList messages;
    // Text already searched for the old delimiter may contain the new one, so the search starts
    // over.
    if (delimiter != m_lastDelimiter) {
        m_lastDelimiter = delimiter;
        m_searched = 0;
    }
    m_pending += arrival;
    if (!delimiter.isEmpty()) {
        qsizetype from = 0;
        qsizetype at = m_pending.indexOf(delimiter, m_searched);
        while (at >= 0) {
            messages << m_pending.mid(from, at - from);
            from = at + delimiter.size();
            at = m_pending.indexOf(delimiter, from);
        }
        if (from > 0) {
            m_pending.remove(0, from);
            m_overflowReported = false;
        }
        // A delimiter may start in the last few characters and end in the next arrival.
        m_searched = qMax<qsizetype>(0, m_pending.size() - delimiter.size() + 1);
    }
    if (m_pending.size() > kMaxPending) {
        const qsizetype drop = m_pending.size() - kMaxPending;
        m_pending.remove(0, drop);
        // The offset counts from the front of m_pending, so it moves back with the dropped
        // characters.
        m_searched = qMax<qsizetype>(0, m_searched - drop);
        if (!m_overflowReported) {
            m_overflowReported = true;
            overflowed = true;
        }
    }
    return messages;
}

void MessageSplitter::clear()
{
    m_pending.clear();
    m_searched = 0;
    m_overflowReported = false;
}
