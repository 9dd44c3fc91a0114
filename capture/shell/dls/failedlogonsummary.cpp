// Counting failed DLS log-ons per minute for the access log's summary entries.
#include "capture/shell/dls/failedlogonsummary.h"

#include <QTime>
#include <QTimeZone>

namespace {

// Cuts seconds and milliseconds: 10:15:42 becomes 10:15:00. Date and time zone stay, so the same
// clock minute on another day is a different one.
QDateTime minuteOf(const QDateTime& at)
{
    const QTime t = at.time();
    return QDateTime(at.date(), QTime(t.hour(), t.minute()), at.timeZone());
}

QString counted(int n, const char* one, const char* many)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

}  // namespace

// True tells the caller to write an entry of its own for this failure; false means it was only
// counted for the summary. A new minute resets just the number of own entries, while the counts
// stay until takeEntry() clears them.
bool FailedLogOnSummary::take(const QDateTime& at, const QString& sourceIP, const QString& who, const QString& service)
{
    const QDateTime minute = minuteOf(at);
    if (minute != m_minute) {
        // A new minute: its first failures get entries of their own again (the caller has taken
        // the summary of the one before).
        m_minute = minute;
        m_written = 0;
    }
    if (m_written < kEntriesPerMinute) {
        ++m_written;
        return true;
    }
    if (m_counted++ == 0)
        m_firstAt = at;
    m_lastAt = at;
    m_lastWho = who;
    m_lastService = service;
    // The set stops growing at its limit; after that an unknown address only sets the flag that
    // turns the number into "or more".
    if (m_addresses.size() < kMaxCountedAddresses)
        m_addresses.insert(sourceIP);
    else
        m_moreAddresses = m_moreAddresses || !m_addresses.contains(sourceIP);
    return false;
}

// Needs at least one counted failure, otherwise the times come out empty.
QString FailedLogOnSummary::takeEntry()
{
    const QString first = m_firstAt.toString(QStringLiteral("HH:mm:ss"));
    const QString last = m_lastAt.toString(QStringLiteral("HH:mm:ss"));
    const QString when = first == last ? QStringLiteral("at ") + first : QStringLiteral("between %1 and %2").arg(first, last);
    QString from = counted(int(m_addresses.size()), "address", "addresses");
    if (m_moreAddresses)
        from = QString::number(m_addresses.size()) + QStringLiteral(" or more addresses");
    // One arg() call fills all five places in a single pass, so a "%1" inside a client's name is
    // not replaced.
    const QString entry = QStringLiteral("Client Logon Failed: %1 from %2 %3; the last: %4 attempted to log into service %5")
                              .arg(counted(m_counted, "more attempt", "more attempts"), from, when, m_lastWho, m_lastService);
    // m_written stays, so later failures in the same minute are still counted.
    m_counted = 0;
    m_addresses.clear();
    m_moreAddresses = false;
    return entry;
}
