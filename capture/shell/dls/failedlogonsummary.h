// Failed DLS log-ons as the access log records them: the first few of each minute get an entry each,
// the rest of the minute are counted and summed up in one entry, so peers that fail over and over,
// from however many addresses, cannot push the day's other entries out of its file.
#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>

class FailedLogOnSummary {
public:
    static constexpr int kEntriesPerMinute = 5;
    // Addresses told apart in one summary; beyond, it says "or more".
    static constexpr int kMaxCountedAddresses = 4096;

    // True when the failure at this time gets an entry of its own; false when it is counted for the
    // summary of its minute. A failure in a later minute than the counted ones needs the summary
    // taken first (due()).
    bool take(const QDateTime& at, const QString& sourceIP, const QString& who, const QString& service);
    // Failures wait to be summed up.
    bool pending() const { return m_counted > 0; }
    // The summary is due at this time: its minute has ended.
    bool due(const QDateTime& now) const { return pending() && now >= minuteEnd(); }
    // The end of the minute the counted failures belong to.
    QDateTime minuteEnd() const { return m_minute.addSecs(60); }
    // The summary's entry text (who and service as the entry shows them); the counts start afresh.
    QString takeEntry();

private:
    QDateTime m_minute;      // the start of the minute the counts belong to
    int m_written = 0;       // failures of the minute that got an entry of their own
    int m_counted = 0;       // failures of the minute counted for its summary
    QSet<QString> m_addresses;
    bool m_moreAddresses = false;
    QDateTime m_firstAt;
    QDateTime m_lastAt;
    QString m_lastWho;       // "<name>(<address>)" of the latest counted failure
    QString m_lastService;
};
