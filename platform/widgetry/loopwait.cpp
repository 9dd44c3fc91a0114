// The one bounded wait for work off the event loop.
#include "platform/widgetry/loopwait.h"

#include "platform/clock/clock.h"
#include "platform/widgetry/generalutilities.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace {

struct Shown {
    LoopWait::Showing showing;
    std::vector<QString> texts;   // the waits under way, innermost last
    // The loops of the waits under way that the stop ends (not its own).
    std::vector<QEventLoop*> endedByTheStop;
    bool stopped = false;   // EndForTheStop came
    int stopsOwn = 0;       // StopsOwnWaits alive
};

Shown& shown()
{
    static Shown s;
    return s;
}

void show()
{
    Shown& s = shown();
    if (s.showing)
        s.showing(s.texts.empty() ? QString() : s.texts.back());
}

// What the operator sees for as long as it lives.
class ShownWhile {
public:
    explicit ShownWhile(const QString& what)
    {
        shown().texts.push_back(what);
        show();
    }
    ~ShownWhile()
    {
        shown().texts.pop_back();
        show();
    }
    ShownWhile(const ShownWhile&) = delete;
    ShownWhile& operator=(const ShownWhile&) = delete;
};

// Restarts with each progress of the work; on the program's clock or in real time.
class BoundTimer {
public:
    BoundTimer(const LoopWait::Bound& bound, std::function<void()> expired) : m_ms(bound.ms)
    {
        if (bound.programClock) {
            m_program = std::make_unique<platform::ClockTimer>();
            m_program->setSingleShot(true);
            QObject::connect(m_program.get(), &platform::ClockTimer::timeout, std::move(expired));
        } else {
            m_real = std::make_unique<QTimer>();
            m_real->setSingleShot(true);
            QObject::connect(m_real.get(), &QTimer::timeout, std::move(expired));
        }
        restart();
    }
    void restart()
    {
        if (m_program)
            m_program->start(m_ms);
        else
            m_real->start(m_ms);
    }

private:
    int m_ms;
    std::unique_ptr<platform::ClockTimer> m_program;
    std::unique_ptr<QTimer> m_real;
};

// A wait's loop that the stop ends, for as long as it waits.
class EndedByTheStop {
public:
    explicit EndedByTheStop(QEventLoop* loop) : m_loop(loop) { shown().endedByTheStop.push_back(loop); }
    ~EndedByTheStop() { std::erase(shown().endedByTheStop, m_loop); }
    EndedByTheStop(const EndedByTheStop&) = delete;
    EndedByTheStop& operator=(const EndedByTheStop&) = delete;

private:
    QEventLoop* m_loop;
};

bool onTheProgramsThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

LoopWait::End LoopWait::wait(QFutureWatcherBase& watcher, const std::function<bool()>& finished, const QString& what,
                             const Bound& bound)
{
    if (finished())
        return End::Done;
    if (!onTheProgramsThread()) {
        // No window waits here (a worker, a program without its application object): the thread
        // itself waits, bounded in real time.
        const QDeadlineTimer deadline(bound.ms);
        while (!finished() && !deadline.hasExpired())
            QThread::msleep(5);
        return finished() ? End::Done : End::TimedOut;
    }
    const bool theStopsOwn = shown().stopsOwn > 0;
    if (shown().stopped && !theStopsOwn)
        return End::LoopEnded;   // the program stops: nothing more waits for a window
    const GeneralUtilities::LoopTurningWait counted;
    const ShownWhile showing(what);
    QEventLoop loop;
    std::optional<EndedByTheStop> endedByTheStop;
    if (!theStopsOwn)
        endedByTheStop.emplace(&loop);
    bool timedOut = false;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    BoundTimer timer(bound, [&] {
        timedOut = true;
        loop.quit();
    });
    QObject::connect(&watcher, &QFutureWatcherBase::progressValueChanged, &loop, [&timer] { timer.restart(); });
    loop.exec(bound.inputGoesOn ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    if (finished())
        return End::Done;
    return timedOut ? End::TimedOut : End::LoopEnded;
}

QString LoopWait::NotDoneText(End end, const QString& what, const Bound& bound)
{
    switch (end) {
    case End::Done:
        break;
    case End::TimedOut:
        return QStringLiteral("%1: no answer within %2 s").arg(what).arg(bound.ms / 1000.0, 0, 'g', 3);
    case End::LoopEnded:
        return QStringLiteral("%1: given up, the program is ending").arg(what);
    case End::Failed:
        return QStringLiteral("%1: it failed").arg(what);
    }
    return what;
}

void LoopWait::SetShowing(Showing showing)
{
    shown().showing = std::move(showing);
}

int LoopWait::Waiting()
{
    return int(shown().texts.size());
}

void LoopWait::EndForTheStop()
{
    Shown& s = shown();
    s.stopped = true;
    for (QEventLoop* loop : s.endedByTheStop)
        loop->quit();
}

bool LoopWait::EndedForTheStop()
{
    return shown().stopped;
}

LoopWait::StopsOwnWaits::StopsOwnWaits()
{
    ++shown().stopsOwn;
}

LoopWait::StopsOwnWaits::~StopsOwnWaits()
{
    --shown().stopsOwn;
}
