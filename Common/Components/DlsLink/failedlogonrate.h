// The rate of failed log-ons over every address of a DLS server: a burst of them at once, then one
// per interval. Time is the clock's monotonic milliseconds.
#pragma once

#include <QtGlobal>

#include <limits>

class FailedLogOnRate {
public:
    FailedLogOnRate(int burst, qint64 intervalMs) : m_intervalMs(intervalMs), m_slackMs(qint64(burst - 1) * intervalMs) {}

    // One more failure now would stay within the rate.
    bool hasRoom(qint64 nowMs) const { return m_dueMs - nowMs <= m_slackMs; }
    // When one more failure fits (in the past while there is room).
    qint64 roomAtMs() const { return m_dueMs - m_slackMs; }
    void noteFailure(qint64 nowMs) { m_dueMs = qMax(m_dueMs, nowMs) + m_intervalMs; }

private:
    qint64 m_intervalMs;
    qint64 m_slackMs;
    // The moment the failures so far would be paid off at one per interval.
    qint64 m_dueMs = std::numeric_limits<qint64>::min() / 2;
};
