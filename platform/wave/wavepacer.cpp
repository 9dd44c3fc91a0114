// Frame pacing of the virtual devices from the system clock layer.
#include "platform/wave/wavepacer.h"

#include "platform/clock/clock.h"

#include <QTimer>

namespace platform {

WavePacer::WavePacer(int sampleRate, QObject* parent)
    : QObject(parent), m_rate(sampleRate), m_timer(new QTimer(this))
{
    // Blocks of the recorders are about a tenth of a second: steps of 20 ms keep their delivery
    // even while waking the owner's thread half as often as 10 ms would.
    m_timer->setInterval(20);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (!Clock::isSimulated())
            update(Clock::elapsedMs());
    });
    QObject::connect(static_cast<ClockNotifier*>(Clock::notifier()), &ClockNotifier::advanced, this,
                     [this](qint64, qint64 to) { update(to); });
}

void WavePacer::start()
{
    if (m_running)
        return;
    m_running = true;
    m_runStartMs = Clock::elapsedMs();
    m_timer->start();
}

void WavePacer::stop()
{
    if (!m_running)
        return;
    m_accumulatedMs += Clock::elapsedMs() - m_runStartMs;
    m_running = false;
    m_timer->stop();
}

void WavePacer::reset()
{
    stop();
    m_accumulatedMs = 0;
}

qint64 WavePacer::framesDue() const
{
    qint64 ms = m_accumulatedMs;
    if (m_running)
        ms += Clock::elapsedMs() - m_runStartMs;
    return ms * m_rate / 1000;
}

void WavePacer::update(qint64 nowMs)
{
    if (!m_running)
        return;
    const qint64 ms = m_accumulatedMs + (nowMs - m_runStartMs);
    emit due(ms * m_rate / 1000);
}

}  // namespace platform
