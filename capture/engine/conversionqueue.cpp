// Conversions of indirect writes that run while the program goes on, one lane a log.
#include "capture/engine/conversionqueue.h"

#include "capture/engine/conversionlane.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/programthreads.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <climits>

namespace {

// The lane a source's conversion runs in: a log's recordings lie in hour folders ("hhmm") of day
// folders ("yyyymmdd") of the log's folder, whose path names its lane; a source elsewhere has its
// own folder's lane. Only the path is read: the disk is never asked.
QString laneOf(const QString& source)
{
    static const QRegularExpression hour(QStringLiteral("^\\d{4}$"));
    static const QRegularExpression day(QStringLiteral("^\\d{8}$"));
    QStringList parts = source.split(QLatin1Char('/'));
    parts.removeLast();
    if (parts.size() >= 3 && hour.match(parts.last()).hasMatch() && day.match(parts.at(parts.size() - 2)).hasMatch())
        parts.resize(parts.size() - 2);
    return parts.join(QLatin1Char('/'));
}

}  // namespace

int ConversionQueue::DefaultToolsAtOnce()
{
    return std::max(2, QThread::idealThreadCount() / 2);
}

ConversionQueue::ConversionQueue(QObject* parent) : QObject(parent), m_toolsAtOnce(DefaultToolsAtOnce())
{
    m_leaveLimit.setSingleShot(true);
    connect(&m_leaveLimit, &QTimer::timeout, this, [this] {
        for (const auto& [key, lane] : m_lanes)
            lane->LeaveRunning();
    });
}

// The lanes let their tools go, to end on their own.
ConversionQueue::~ConversionQueue() = default;

void ConversionQueue::SetToolsAtOnce(int tools)
{
    m_toolsAtOnce = std::max(1, tools);
    scheduleNext();
}

ConversionLane& ConversionQueue::laneFor(const QString& source)
{
    std::unique_ptr<ConversionLane>& lane = m_lanes[laneOf(source)];
    if (!lane) {
        lane = std::make_unique<ConversionLane>();
        connect(lane.get(), &ConversionLane::Changed, this, &ConversionQueue::Changed);
        connect(lane.get(), &ConversionLane::PlaceFreed, this, [this] { scheduleNext(); });
    }
    return *lane;
}

std::shared_ptr<IndirectConversion> ConversionQueue::Queue(const std::optional<CodecFileSupport::ConversionOrder>& order)
{
    if (!order)
        return nullptr;
    std::shared_ptr<IndirectConversion> job(new IndirectConversion(*order, ++m_queued));
    WriteDebugLog(QStringLiteral("Conversion queued: ") + order->source + QStringLiteral(" to ") + order->target, dlProcedure);
    // Once the rest is left for the next start, the lane leaves it too.
    ConversionLane& lane = laneFor(order->source);
    if (m_leavingRest)
        lane.LeaveWaiting();
    lane.Add(job);
    scheduleNext();
    return job;
}

std::shared_ptr<IndirectConversion> ConversionQueue::Queue(const QString& source, const QString& target,
                                                           const QStringList& arguments, double audioSeconds)
{
    return Queue(CodecFileSupport::ConversionOrder{source, target, arguments, audioSeconds});
}

bool ConversionQueue::IsQueued(const QString& source) const
{
    const auto it = m_lanes.find(laneOf(source));
    return it != m_lanes.end() && it->second->IsQueued(source);
}

int ConversionQueue::Pending() const
{
    int pending = 0;
    for (const auto& [key, lane] : m_lanes)
        pending += lane->Pending();
    return pending;
}

QStringList ConversionQueue::Sources() const
{
    QStringList sources;
    for (const auto& [key, lane] : m_lanes)
        sources << lane->Sources();
    return sources;
}

QStringList ConversionQueue::RunningTargets() const
{
    QStringList targets;
    for (const auto& [key, lane] : m_lanes)
        if (const QString target = lane->RunningTarget(); !target.isEmpty())
            targets << target;
    return targets;
}

QString ConversionQueue::RunningTarget() const
{
    return RunningTargets().value(0);
}

QList<qint64> ConversionQueue::ToolsLeftBehind() const
{
    QList<qint64> tools;
    for (const auto& [key, lane] : m_lanes)
        if (const qint64 pid = lane->LeftBehindTool())
            tools << pid;
    return tools;
}

void ConversionQueue::Withdraw(const QString& source, std::function<void(bool withdrawn)> answered)
{
    const auto it = m_lanes.find(laneOf(source));
    if (it == m_lanes.end() || !it->second->Withdraw(source, answered))
        answered(false);
}

void ConversionQueue::scheduleNext()
{
    if (m_startScheduled || m_leavingRest)
        return;
    m_startScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_startScheduled = false;
        startWhatMay();
    });
}

void ConversionQueue::startWhatMay()
{
    for (auto it = m_lanes.begin(); it != m_lanes.end();) {
        // A lane is forgotten only when nothing of its own can call it back.
        if (it->second->Idle())
            it = m_lanes.erase(it);
        else
            ++it;
    }
    if (m_leavingRest)
        return;
    int places = m_toolsAtOnce;
    for (const auto& [key, lane] : m_lanes)
        places -= lane->HoldsAPlace() ? 1 : 0;
    while (places > 0) {
        ConversionLane* next = nullptr;
        for (const auto& [key, lane] : m_lanes)
            if (lane->CanStart() && (!next || lane->NextInOrder() < next->NextInOrder()))
                next = lane.get();
        if (!next)
            return;
        next->StartNext();
        --places;
    }
}

bool ConversionQueue::busy() const
{
    return std::any_of(m_lanes.begin(), m_lanes.end(), [](const auto& lane) { return lane.second->Busy(); });
}

void ConversionQueue::leaveHeldLanes()
{
    for (const auto& [key, lane] : m_lanes)
        if (lane->LeftBehindTool() != 0)
            lane->LeaveWaiting();
}

void ConversionQueue::FinishAll(QEventLoop::ProcessEventsFlags input)
{
    // The program's stop has a bound: a tool that has not ended by then (one held by a share that
    // does not answer ends only once it does) is left behind, and the program ends without it.
    QTimer stopBound;
    stopBound.setSingleShot(true);
    const bool bounded = ProgramThreads::Stopping();
    if (bounded)
        stopBound.start(std::max(0, ProgramThreads::BoundByStop(INT_MAX)));
    while (true) {
        leaveHeldLanes();
        if (!busy())
            break;
        if (bounded && !stopBound.isActive()) {
            leaveAtStopBound();
            return;
        }
        startWhatMay();
        if (!busy())
            break;   // what could start has ended already
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | input);
    }
    nameToolsLeftBehind();
}

void ConversionQueue::nameToolsLeftBehind()
{
    for (const qint64 pid : ToolsLeftBehind()) {
        const QString tool = QStringLiteral("the conversion tool (process %1)").arg(pid);
        // The program's stop names what it leaves running; a program that ends otherwise says it.
        if (ProgramThreads::Stopping())
            ProgramThreads::LeftBehind(tool);
        else
            WriteDebugLog(QStringLiteral("The conversions end with this left behind: ") + tool, dlFailure);
    }
}

void ConversionQueue::leaveAtStopBound()
{
    WriteDebugLog(QStringLiteral("The program's stop ends before its conversions: %1 left for the next start").arg(Pending()),
                  dlFailure);
    m_leavingRest = true;
    for (const auto& [key, lane] : m_lanes) {
        lane->LeaveWaiting();
        lane->LeaveRunning();
    }
    // The tools just stopped have not ended yet: named with those left behind before.
    for (const auto& [key, lane] : m_lanes)
        if (const qint64 pid = lane->RunningTool())
            ProgramThreads::LeftBehind(QStringLiteral("the conversion tool (process %1)").arg(pid));
    nameToolsLeftBehind();
}

void ConversionQueue::LeaveRestForNextStart(int boundMs)
{
    if (m_leavingRest)
        return;
    m_leavingRest = true;
    int waiting = 0;
    for (const auto& [key, lane] : m_lanes)
        waiting += lane->Pending() - (lane->RunningTarget().isEmpty() ? 0 : 1);
    WriteDebugLog(QStringLiteral("The program ends: %1 conversions waiting are left for the next start, the running "
                                 "ones have %2 ms")
                      .arg(waiting)
                      .arg(boundMs),
                  dlProcedure);
    for (const auto& [key, lane] : m_lanes)
        lane->LeaveWaiting();
    m_leaveLimit.start(std::max(0, boundMs));
}
