// The system clock and its simulated stand-in for tests, with timers that follow either.
#include "platform/clock/clock.h"
#include "platform/clock/wallclocksteps.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <vector>

namespace platform {

// Holds the one state behind every Clock call and ClockTimer: the mode flag, the simulated time,
// the pinned zone and the list of timers. In real mode a timer runs on its own QTimer; in
// simulated mode that is stopped and Clock::advance() walks the list, moving time from one due
// timer to the next. Simulated wall time is derived from simulated elapsed time, so both move
// together. Signals are emitted with timersMutex released, since handlers may start, stop or
// delete timers, which takes it again.
class ClockPrivate {
public:
    static ClockPrivate& get()
    {
        static ClockPrivate p;
        return p;
    }

    ClockPrivate() { m_real.start(); }

    qint64 realElapsed() const { return m_real.elapsed(); }

    std::atomic<bool> simulated{false};
    std::atomic<qint64> simStartMsUtc{0};    // epoch ms at simulated elapsed == simBaseElapsed
    std::atomic<qint64> simBaseElapsed{0};
    std::atomic<qint64> simElapsed{0};

    QMutex zoneMutex;
    bool zoneSet = false;
    QTimeZone zone;

    // The machine's zone, looked up at most once a second (zoneMutex held): stored time is
    // converted for every buffer recorded, and each lookup reads the zone files anew. A change
    // of the machine's zone is seen a second later at worst.
    QTimeZone systemZone()
    {
        // Measured on the real counter even in simulated mode, so advance() does not trigger
        // lookups. A zone read at 5000 is reused at 5900 and read again at 6000.
        const qint64 at = m_real.elapsed();
        // Without the flag, calls in the first second would get the default, invalid zone, as the
        // counter starts near zero.
        if (!m_systemZoneRead || at - m_systemZoneAt >= kSystemZoneRecheckMs) {
            m_systemZone = QTimeZone::systemTimeZone();
            m_systemZoneRead = true;
            m_systemZoneAt = at;
        }
        return m_systemZone;
    }

    // Timers live on the thread that advances the clock (the main thread); the list is only
    // touched there, but a mutex keeps a stray cross-thread start/stop from corrupting it.
    QMutex timersMutex;
    std::vector<ClockTimer*> timers;
    quint64 orderCounter = 0;

    ClockNotifier* notifier()
    {
        static ClockNotifier* n = [] {
            auto* obj = new ClockNotifier;
            // The first call settles the notifier's thread: the application's if one exists by
            // then, otherwise the caller's.
            if (QCoreApplication::instance())
                obj->moveToThread(QCoreApplication::instance()->thread());
            return obj;
        }();
        return n;
    }

    // A timer on the calling thread has its handlers run before this returns. For one on another
    // thread the signal waits for that thread's event loop, and Qt drops it if the timer is
    // destroyed first.
    void fire(ClockTimer* t)
    {
        if (t->thread() == QThread::currentThread())
            emit t->timeout();
        else
            QMetaObject::invokeMethod(t, [t] { emit t->timeout(); }, Qt::QueuedConnection);
    }

    void emitAdvanced(qint64 from, qint64 to)
    {
        if (to > from)
            emit notifier()->advanced(from, to);
    }

private:
    static constexpr qint64 kSystemZoneRecheckMs = 1000;
    QElapsedTimer m_real;
    bool m_systemZoneRead = false;
    qint64 m_systemZoneAt = 0;
    QTimeZone m_systemZone;
};

namespace {
ClockPrivate& P() { return ClockPrivate::get(); }
}

QDateTime Clock::now()
{
    auto& p = P();
    bool zoneSet;
    QTimeZone zone;
    {
        QMutexLocker lock(&p.zoneMutex);
        zoneSet = p.zoneSet;
        if (zoneSet)
            zone = p.zone;
    }
    if (p.simulated.load()) {
        // With a base of 5000 and elapsed at 8000, the wall clock reads the start instant plus
        // 3000 ms.
        const qint64 ms = p.simStartMsUtc.load() + (p.simElapsed.load() - p.simBaseElapsed.load());
        return zoneSet ? QDateTime::fromMSecsSinceEpoch(ms, zone) : QDateTime::fromMSecsSinceEpoch(ms);
    }
    return zoneSet ? QDateTime::currentDateTimeUtc().toTimeZone(zone) : QDateTime::currentDateTime();
}

QDateTime Clock::nowUtc()
{
    auto& p = P();
    if (p.simulated.load()) {
        const qint64 ms = p.simStartMsUtc.load() + (p.simElapsed.load() - p.simBaseElapsed.load());
        // A UTC time spec, not QTimeZone::utc(): the recorder reads the clock for every buffer, and a
        // time-zone object costs an allocation each time.
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    }
    return QDateTime::currentDateTimeUtc();
}

qint64 Clock::elapsedMs()
{
    auto& p = P();
    if (p.simulated.load())
        return p.simElapsed.load();
    return p.realElapsed();
}

QTimeZone Clock::timeZone()
{
    auto& p = P();
    QMutexLocker lock(&p.zoneMutex);
    return p.zoneSet ? p.zone : p.systemZone();
}

void Clock::setTimeZone(const QTimeZone& zone)
{
    auto& p = P();
    QMutexLocker lock(&p.zoneMutex);
    p.zone = zone;
    // An invalid zone removes the pin, so a default QTimeZone() brings the system zone back.
    p.zoneSet = zone.isValid();
}

void Clock::setSimulated(const QDateTime& start)
{
    auto& p = P();
    const bool was = p.simulated.load();
    // Simulated elapsed time carries on from the real counter, or from where it stood if already
    // simulated, so it does not jump here.
    const qint64 base = was ? p.simElapsed.load() : p.realElapsed();
    p.simBaseElapsed.store(base);
    p.simElapsed.store(base);
    p.simStartMsUtc.store(start.toMSecsSinceEpoch());
    // Set last, so that a thread which sees the switch to simulated mode also sees the values
    // stored above.
    p.simulated.store(true);
    if (!was) {
        std::vector<ClockTimer*> timers;
        {
            // The list is copied because onModeChanged() locks this non-recursive mutex itself;
            // holding it across the loop would deadlock.
            QMutexLocker lock(&p.timersMutex);
            timers = p.timers;
        }
        for (ClockTimer* t : timers)
            t->onModeChanged(true);
        emit p.notifier()->modeChanged(true);
    } else {
        // Restarting simulated time: due times stay relative to elapsed, which did not move.
    }
}

void Clock::setSystem()
{
    auto& p = P();
    if (!p.simulated.exchange(false))
        return;
    std::vector<ClockTimer*> timers;
    {
        QMutexLocker lock(&p.timersMutex);
        timers = p.timers;
    }
    for (ClockTimer* t : timers)
        t->onModeChanged(false);
    emit p.notifier()->modeChanged(false);
}

bool Clock::isSimulated()
{
    return P().simulated.load();
}

// Shifts the wall clock by ms, which may be negative, through the start instant alone. Elapsed
// time and due times stay put: after -3600000, nowUtc() is an hour earlier and a timer due in 5 s
// is still due in 5 s.
void setSimulatedWallClock(qint64 ms)
{
    auto& p = P();
    if (p.simulated.load())
        p.simStartMsUtc.fetch_add(ms);
}

void Clock::advance(qint64 ms)
{
    auto& p = P();
    // Zero is let through: time stays, but timers due at this very moment fire.
    if (!p.simulated.load() || ms < 0)
        return;
    const qint64 target = p.simElapsed.load() + ms;
    // Each pass picks the earliest due timer afresh, because handlers change the list. If a timer
    // firing at 100 starts another with 50, that one fires at 150 within the same advance.
    for (;;) {
        ClockTimer* next = nullptr;
        qint64 dueAt = 0;
        {
            QMutexLocker lock(&p.timersMutex);
            for (ClockTimer* t : p.timers) {
                if (!t->m_active || t->m_due > target)
                    continue;
                if (!next || t->m_due < next->m_due || (t->m_due == next->m_due && t->m_order < next->m_order))
                    next = t;
            }
            if (next) {
                dueAt = next->m_due;
                if (next->m_singleShot) {
                    // Cleared before the signal, so a handler sees the timer inactive and can
                    // start it again.
                    next->m_active = false;
                } else {
                    // The step is at least 1 ms, or a repeating timer of interval 0 would stay due
                    // and the loop would never end. Such a timer fires six times in advance(5), at
                    // 0 to 5.
                    next->m_due += std::max(next->m_interval, 1);
                    // A fresh order puts it behind timers already waiting for the same instant:
                    // with a at 100 and b at 200, both repeating, b fires before a at 200.
                    next->m_order = ++p.orderCounter;
                }
            }
        }
        if (!next)
            break;
        const qint64 from = p.simElapsed.load();
        const qint64 at = std::max(from, dueAt);
        // A handler of advanced() may delete the timer before it fires.
        QPointer<ClockTimer> guard(next);
        // Time moves first, then listeners hear of the span, then the timer fires, so its handler
        // finds the clock at its due time and the span up to it already handled.
        p.simElapsed.store(at);
        p.emitAdvanced(from, at);
        // Handlers may call setSystem(), which ends the simulated run at once.
        if (!p.simulated.load())
            return;
        if (guard)
            p.fire(next);
        if (!p.simulated.load())
            return;
    }
    const qint64 from = p.simElapsed.load();
    // Covers the rest after the last timer: with one firing every 300, advance(1000) ends with a
    // span from 900 to 1000. A nested advance() in a handler may have gone past target already,
    // and time must not go back.
    if (target > from) {
        p.simElapsed.store(target);
        p.emitAdvanced(from, target);
    }
}

QObject* Clock::notifier()
{
    return P().notifier();
}

// --- ClockTimer ---

ClockTimer::ClockTimer(QObject* parent)
    : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Real mode's counterpart of what advance() does for single-shot timers, also ahead of the
        // signal.
        if (m_singleShot)
            m_active = false;
        emit timeout();
    });
    auto& p = P();
    QMutexLocker lock(&p.timersMutex);
    // Registered from construction, started or not; advance() skips inactive ones, and the
    // destructor takes the pointer out again.
    p.timers.push_back(this);
}

ClockTimer::~ClockTimer()
{
    auto& p = P();
    QMutexLocker lock(&p.timersMutex);
    p.timers.erase(std::remove(p.timers.begin(), p.timers.end(), this), p.timers.end());
}

// In simulated mode a running timer keeps its present due time, and the new interval counts from
// its next firing or start().
void ClockTimer::setInterval(int ms)
{
    m_interval = std::max(ms, 0);
    m_timer->setInterval(m_interval);
}

int ClockTimer::interval() const { return m_interval; }

void ClockTimer::setSingleShot(bool singleShot)
{
    m_singleShot = singleShot;
    m_timer->setSingleShot(singleShot);
}

bool ClockTimer::isSingleShot() const { return m_singleShot; }

bool ClockTimer::isActive() const
{
    auto& p = P();
    QMutexLocker lock(&p.timersMutex);
    return m_active;
}

void ClockTimer::start(int ms)
{
    setInterval(ms);
    start();
}

void ClockTimer::start()
{
    auto& p = P();
    {
        QMutexLocker lock(&p.timersMutex);
        m_active = true;
    }
    // Called after the lock is released, as arm() takes it too.
    arm();
}

void ClockTimer::stop()
{
    auto& p = P();
    {
        QMutexLocker lock(&p.timersMutex);
        m_active = false;
    }
    m_timer->stop();
}

void ClockTimer::arm()
{
    auto& p = P();
    if (p.simulated.load()) {
        // Keeps the QTimer from firing in real time beside advance().
        m_timer->stop();
        QMutexLocker lock(&p.timersMutex);
        m_due = p.simElapsed.load() + m_interval;
        m_order = ++p.orderCounter;
    } else {
        m_timer->start(m_interval);
    }
}

// An active timer begins its full interval again in the new mode: 40 s into a 60 s interval, it
// has 60 s to go after the switch.
void ClockTimer::onModeChanged(bool simulated)
{
    bool active;
    {
        QMutexLocker lock(&P().timersMutex);
        active = m_active;
    }
    if (!active) {
        m_timer->stop();
        return;
    }
    Q_UNUSED(simulated);
    arm();
}

}  // namespace platform
