// The capture program on the simulated clock for benchmarks (memory over simulated days, CPU per
// hour of audio): the clock, its driver and the hourly memory lines.
#include "capture/shell/app/simulatedrun.h"

#include "platform/clock/clock.h"
#include "platform/clock/wallclocksteps.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/general/bdgeneral.h"

#include <malloc.h>

#include <cstdio>

namespace {

constexpr qint64 kStepMs = 1000;

void printMemory(qint64 hour)
{
    qint64 resident = 0;
    qint64 anonymous = 0;
    GetProcessMemory(resident, anonymous);
    const struct mallinfo2 heap = mallinfo2();
    std::printf("hour %lld rss_kb %lld heap_in_use_kb %zu heap_arena_kb %zu\n", static_cast<long long>(hour),
                static_cast<long long>(resident / 1024), heap.uordblks / 1024, (heap.arena + heap.hblkhd) / 1024);
    std::fflush(stdout);
}

}  // namespace

std::unique_ptr<SimulatedRun> SimulatedRun::fromEnvironment()
{
    const QString value = qEnvironmentVariable("ARVO_BENCH_SIMULATED_RUN");
    if (value.isEmpty())
        return nullptr;
    const QStringList parts = value.split(QLatin1Char('/'));
    bool ok = parts.size() == 2 || parts.size() == 3;
    const QDateTime start = ok ? QDateTime::fromString(parts[0], Qt::ISODate) : QDateTime();
    const qint64 seconds = ok ? parts[1].toLongLong(&ok) : 0;
    qint64 setAt = -1;
    qint64 set = 0;
    if (ok && parts.size() == 3) {
        const QStringList clockSet = parts[2].split(QLatin1Char(':'));
        ok = clockSet.size() == 2;
        bool setOk = false;
        setAt = ok ? clockSet[0].toLongLong(&ok) : -1;
        set = ok ? clockSet[1].toLongLong(&setOk) : 0;
        ok = ok && setOk && setAt >= 0;
    }
    if (!ok || !start.isValid() || seconds <= 0) {
        std::fprintf(stderr,
                     "ARVO_BENCH_SIMULATED_RUN \"%s\" is not <yyyy-MM-ddThh:mm:ss>/<seconds>[/<at>:<set>]: ignored\n",
                     qPrintable(value));
        return nullptr;
    }
    return std::make_unique<SimulatedRun>(start, seconds, setAt, set);
}

SimulatedRun::SimulatedRun(const QDateTime& start, qint64 seconds, qint64 setAtSeconds, qint64 setSeconds)
    : m_start(start), m_totalMs(seconds * 1000), m_setAtMs(setAtSeconds < 0 ? -1 : setAtSeconds * 1000),
      m_setMs(setSeconds * 1000)
{
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &SimulatedRun::step);
}

void SimulatedRun::startClock()
{
    platform::Clock::setSimulated(QDateTime(m_start.date(), m_start.time(), platform::Clock::timeZone()));
}

void SimulatedRun::drive(std::function<void()> finish)
{
    m_finish = std::move(finish);
    printMemory(0);
    m_timer.start();
}

void SimulatedRun::stop()
{
    m_stopped = true;
}

void SimulatedRun::step()
{
    // A segment's conversion, or a log's start, is waited for with the event loop turning: the clock waits with it,
    // and the driver looks in now and again instead of keeping the loop busy beside the conversion.
    if (GeneralUtilities::LoopTurningWaits() > 0) {
        m_timer.setInterval(20);
        return;
    }
    m_timer.setInterval(0);
    if (m_doneMs >= m_totalMs || m_stopped) {
        m_timer.stop();
        if (m_finish)
            m_finish();
        return;
    }
    if (m_setAtMs >= 0 && m_doneMs >= m_setAtMs) {
        platform::setSimulatedWallClock(m_setMs);
        m_setAtMs = -1;
    }
    const qint64 step = std::min(kStepMs, m_totalMs - m_doneMs);
    platform::Clock::advance(step);
    m_doneMs += step;
    if (m_doneMs % 3600000 == 0)
        printMemory(m_doneMs / 3600000);
}
