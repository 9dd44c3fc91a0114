// The system's notion of "now" and timers that follow it. Real mode reads the system clock;
// simulated mode (tests) starts at a given instant and moves only when advance() is called,
// firing every due ClockTimer in due-time order.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimeZone>

class QTimer;

namespace platform {

class Clock {
public:
    static QDateTime now();                // local time in the clock's zone
    static QDateTime nowUtc();
    static qint64 elapsedMs();             // monotonic milliseconds; simulated: follows advance()
    static QTimeZone timeZone();           // system zone unless setTimeZone() was called
    static void setTimeZone(const QTimeZone& zone);
    static void setSimulated(const QDateTime& start);   // simulated mode from this instant
    static void setSystem();               // back to the real clock
    static bool isSimulated();
    static void advance(qint64 ms);        // simulated only: moves time on, firing due ClockTimers in order
    static QObject* notifier();            // emits advanced(qint64 fromElapsedMs, qint64 toElapsedMs)
};

// The object behind Clock::notifier().
class ClockNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void advanced(qint64 fromElapsedMs, qint64 toElapsedMs);
    void modeChanged(bool simulated);
};

class ClockTimer : public QObject {        // a QTimer that follows the clock
    Q_OBJECT
public:
    explicit ClockTimer(QObject* parent = nullptr);
    ~ClockTimer() override;
    void setInterval(int ms); int interval() const;
    void setSingleShot(bool); bool isSingleShot() const; bool isActive() const;
    void start(); void start(int ms); void stop();
signals:
    void timeout();

private:
    friend class Clock;
    friend class ClockPrivate;
    void arm();
    void onModeChanged(bool simulated);
    QTimer* m_timer;
    int m_interval = 0;
    bool m_singleShot = false;
    bool m_active = false;
    qint64 m_due = 0;        // simulated mode: elapsed ms at which it fires next
    quint64 m_order = 0;     // tie-break among timers due at the same instant
};

}  // namespace platform
