// Cuts arriving serial text into messages at a delimiter, holding the text after the last one.
// The held text is capped so a source that never sends the delimiter cannot grow it without bound.
#pragma once

#include <QString>
#include <QStringList>

class MessageSplitter {
public:
    static constexpr qsizetype kMaxPending = 1024 * 1024;   // characters

    // Appends arrival and returns the complete messages, in order (empty ones included). overflowed
    // is set once when held text had to be dropped, and again only after a delimiter was found.
    QStringList take(const QString& arrival, const QString& delimiter, bool& overflowed);
    const QString& pending() const { return m_pending; }
    void clear();

private:
    QString m_pending;
    qsizetype m_searched = 0;   // m_pending holds no delimiter start before this offset
    QString m_lastDelimiter;
    bool m_overflowReported = false;
};
