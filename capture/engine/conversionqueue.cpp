// Conversions of indirect writes that run while the program goes on.
#include "capture/engine/conversionqueue.h"

#include "platform/widgetry/childprocess.h"

#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/offloop.h"
#include "shared/audiofiles/audiorecovery.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/programthreads.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <tuple>
#include <utility>
#include <climits>
#include <csignal>

#include <sys/stat.h>

namespace {

// The file at path as (device, inode); (0, 0) when there is none.
std::pair<quint64, quint64> fileIdentity(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, 0};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

}  // namespace

ConversionQueue::ConversionQueue(QObject* parent) : QObject(parent)
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] { timedOut(); });
    m_leaveLimit.setSingleShot(true);
    connect(&m_leaveLimit, &QTimer::timeout, this, [this] { leaveRunning(); });
}

template <typename Result>
void ConversionQueue::offTheLoop(const QString& what, std::function<Result()> work,
                                 std::function<Result(const QString&)> failed, std::function<void(const Result&)> then)
{
    OffLoop::Run(
        what, this,
        [work = std::move(work), failed = std::move(failed)] {
            // What the work throws is its failure.
            try {
                return work();
            } catch (const std::exception& e) {
                return failed(QString::fromLocal8Bit(e.what()));
            } catch (...) {
                return failed(QStringLiteral("an unknown error"));
            }
        },
        [then = std::move(then)](Result result) { then(result); });
}

ConversionQueue::~ConversionQueue()
{
    // A child process going with its owner would kill its tool: the tools still running are let
    // go instead, to end on their own.
    const auto letGo = [this](platform::ChildProcess* process) {
        process->disconnect(this);
        process->setParent(nullptr);
    };
    if (m_process)
        letGo(m_process);
    for (platform::ChildProcess* process : m_stopping)
        letGo(process);
}

std::shared_ptr<IndirectConversion> ConversionQueue::Queue(const std::optional<CodecFileSupport::ConversionOrder>& order)
{
    if (!order)
        return nullptr;
    std::shared_ptr<IndirectConversion> job(new IndirectConversion(*order));
    m_waiting.push_back(job);
    WriteDebugLog(QStringLiteral("Conversion queued: ") + order->source + QStringLiteral(" to ") + order->target, dlProcedure);
    if (m_leavingRest)
        // Left once its caller has had the job to watch.
        QTimer::singleShot(0, this, [this] { leaveWaiting(); });
    else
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
    if (m_running && m_running->m_order.source == source)
        return true;
    return std::any_of(m_waiting.begin(), m_waiting.end(), [&](const auto& job) { return job->m_order.source == source; });
}

int ConversionQueue::Pending() const
{
    return int(m_waiting.size()) + (m_running ? 1 : 0);
}

QString ConversionQueue::RunningTarget() const
{
    return m_running ? m_running->m_order.target : QString();
}

QStringList ConversionQueue::Sources() const
{
    QStringList sources;
    if (m_running)
        sources << m_running->m_order.source;
    for (const auto& job : m_waiting)
        sources << job->m_order.source;
    return sources;
}

void ConversionQueue::Withdraw(const QString& source, std::function<void(bool withdrawn)> answered)
{
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if ((*it)->m_order.source == source) {
            (*it)->m_outcome = IndirectConversion::Withdrawn;
            m_waiting.erase(it);
            WriteDebugLog(QStringLiteral("Conversion withdrawn: ") + source, dlProcedure);
            emit Changed();
            answered(true);
            return;
        }
    }
    if (!m_running || m_running->m_order.source != source) {
        answered(false);
        return;
    }
    // Answered when the running job has ended: as converted once its settlement is under way (its
    // tool has made the target), else as the stopped tool left its folder.
    m_withdrawals.push_back(std::move(answered));
    if (m_settling || m_withdrawals.size() > 1 || !m_process)
        return;
    platform::ChildProcess* process = std::exchange(m_process, nullptr);
    m_limit.stop();
    const QString target = m_running->m_order.target;
    const bool appends = m_running->m_appends;
    const auto started = std::pair(m_running->m_targetDevice, m_running->m_targetInode);
    // Its unfinished copy goes once it has ended (until then its claim keeps recovery off it); a
    // copy it had finished may still have been waiting for its name: that one counts.
    retire(process, [this, target, appends, started] {
        offTheLoop<bool>(
            QStringLiteral("Putting right the folder of %1").arg(target), [target, appends, started] {
                RecoverInterruptedFiles(QFileInfo(target).absolutePath());
                // An append has made its target once the target is another file than the one it
                // began with.
                return appends ? fileIdentity(target) != started : FileSystem::FileLength(target) > 0;
            },
            [](const QString&) { return false; }, [this](const bool& made) { withdrawalEnded(made); });
    });
}

void ConversionQueue::withdrawalEnded(bool made)
{
    if (!m_running)
        return;
    if (made) {
        // It ends as converted; the withdrawals are answered when it has.
        end(0);
        return;
    }
    const QString source = m_running->m_order.source;
    m_running->m_outcome = IndirectConversion::Withdrawn;
    m_running.reset();
    WriteDebugLog(QStringLiteral("Conversion stopped and withdrawn: ") + source, dlProcedure);
    emit Changed();
    scheduleNext();
    for (const auto& answered : std::exchange(m_withdrawals, {}))
        answered(true);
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
    while (Pending() > 0 || !m_stopping.empty()) {
        if (bounded && !stopBound.isActive()) {
            leaveAtStopBound();
            return;
        }
        if (!m_running && !m_leavingRest)
            startNext();
        if (Pending() == 0 && m_stopping.empty())
            break;   // it could not start and has ended already
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | input);
    }
}

void ConversionQueue::leaveAtStopBound()
{
    WriteDebugLog(QStringLiteral("The program's stop ends before its conversions: %1 left for the next start").arg(Pending()),
                  dlFailure);
    if (!m_leavingRest) {
        m_leavingRest = true;
        leaveWaiting();
    }
    leaveRunning();
    for (platform::ChildProcess* process : m_stopping)
        ProgramThreads::LeftBehind(QStringLiteral("the conversion tool (process %1)").arg(process->processId()));
}

void ConversionQueue::LeaveRestForNextStart(int boundMs)
{
    if (m_leavingRest)
        return;
    m_leavingRest = true;
    WriteDebugLog(QStringLiteral("The program ends: %1 conversions waiting are left for the next start, the running one "
                                 "has %2 ms")
                      .arg(m_waiting.size())
                      .arg(boundMs),
                  dlProcedure);
    leaveWaiting();
    m_leaveLimit.start(std::max(0, boundMs));
}

void ConversionQueue::leaveWaiting()
{
    if (m_waiting.empty())
        return;
    for (const std::shared_ptr<IndirectConversion>& job : std::exchange(m_waiting, {})) {
        job->m_outcome = IndirectConversion::LeftForNextStart;
        WriteDebugLog(QStringLiteral("Conversion left for the next start: ") + job->m_order.source, dlProcedure);
        emit job->Left();
    }
    emit Changed();
}

void ConversionQueue::leaveRunning()
{
    // A tool stopped for a withdrawal, or one that has ended and is being judged, is waited for.
    if (!m_running || m_settling || !m_process)
        return;
    platform::ChildProcess* process = std::exchange(m_process, nullptr);
    m_limit.stop();
    // Recovery leaves the WAV alone while the killed tool still claims it: the program waits for its end.
    retire(process, [this] { runningLeft(QStringLiteral("stopped at the program's end")); });
}

void ConversionQueue::runningLeft(const QString& why)
{
    const std::shared_ptr<IndirectConversion> job = std::exchange(m_running, nullptr);
    if (!job)
        return;
    job->m_outcome = IndirectConversion::LeftForNextStart;
    WriteDebugLog(QStringLiteral("Conversion of ") + job->m_order.source + QStringLiteral(" ") + why
                      + QStringLiteral(": left for the next start"),
                  dlProcedure);
    emit job->Left();
    emit Changed();
    // Whoever asked for it back has its WAV as it was.
    for (const auto& answered : std::exchange(m_withdrawals, {}))
        answered(true);
    scheduleNext();
}

void ConversionQueue::scheduleNext()
{
    if (!m_running && !m_leavingRest)
        QTimer::singleShot(0, this, [this] { startNext(); });
}

void ConversionQueue::startNext()
{
    if (m_running || m_waiting.empty() || m_leavingRest)
        return;
    m_running = m_waiting.front();
    m_waiting.pop_front();
    m_running->m_outcome = IndirectConversion::Running;
    if (m_running->m_appends)
        std::tie(m_running->m_targetDevice, m_running->m_targetInode) = fileIdentity(m_running->m_order.target);
    m_limitMs = CodecFileSupport::ConversionTimeLimitMs(m_running->m_order.audioSeconds);
    m_why.clear();
    m_timedOut = false;
    // The tool's own messages go where the program's go.
    auto* process = new platform::ChildProcess(this);
    m_process = process;
    connect(process, &platform::ChildProcess::finished, this, [this, process] { toolEnded(process); });
    connect(process, &platform::ChildProcess::failedToStart, this, [this, process] {
        if (m_process == process) {
            m_why = QStringLiteral("Cannot run the conversion tool ") + process->program() + QStringLiteral(": ")
                    + process->errorString();
            end(CodecFileSupport::kToolNotStarted);
        }
    });
    m_limit.setInterval(int(std::clamp<qint64>(m_limitMs, 1, INT_MAX)));
    const QString tool = CodecFileSupport::ConversionToolPath();
    WriteDebugLog(QStringLiteral("Run the Reencoder Program: ") + tool + QStringLiteral(" ")
                      + m_running->m_order.arguments.join(QLatin1Char(' ')),
                  dlDetail);
    m_started.start();
    m_limit.start();
    process->start(tool, m_running->m_order.arguments);
    emit Changed();
}

void ConversionQueue::toolEnded(platform::ChildProcess* process)
{
    if (m_process != process)
        return;
    // Ended by a termination signal (its exit code then), as a service manager or a terminal
    // ends it with the program: the copy was cut short, not refused, so the WAV stays where the
    // next start's recovery converts it again.
    const int signal = process->crashed() ? process->exitCode() : 0;
    if (!m_timedOut && (signal == SIGTERM || signal == SIGINT || signal == SIGHUP)) {
        m_limit.stop();
        m_process->disconnect(this);
        m_process->deleteLater();
        m_process = nullptr;
        runningLeft(QStringLiteral("ended by signal %1").arg(signal));
        return;
    }
    if (m_timedOut)
        end(GeneralUtilities::RunTimedOut);
    else
        end(process->crashed() ? -1 : process->exitCode());
}

void ConversionQueue::timedOut()
{
    if (!m_process || m_timedOut)
        return;
    // Its end, which comes as an event, is this time-out, not a crash.
    m_timedOut = true;
    m_process->kill();
}

void ConversionQueue::retire(platform::ChildProcess* process, std::function<void()> ended)
{
    process->disconnect(this);
    m_stopping.push_back(process);
    const auto gone = [this, process, ended] {
        const auto it = std::find(m_stopping.begin(), m_stopping.end(), process);
        if (it == m_stopping.end())
            return;
        m_stopping.erase(it);
        process->disconnect(this);
        process->deleteLater();
        if (ended)
            ended();
    };
    connect(process, &platform::ChildProcess::finished, this, gone);
    connect(process, &platform::ChildProcess::failedToStart, this, gone);
    process->kill();
}

void ConversionQueue::end(qint64 exitCode)
{
    m_limit.stop();
    if (m_process) {
        m_process->disconnect(this);
        m_process->deleteLater();   // it has ended: its going waits for nothing
        m_process = nullptr;
    }
    if (!m_running || m_settling)
        return;
    // Judging reads the target, and settling deletes the hour's WAV, which on a large file takes
    // a third of a second: a worker off the loop does both. The job stays the running one until then; it
    // can no longer be withdrawn, its tool has ended.
    m_settling = true;
    offTheLoop<Settled>(
        QStringLiteral("Settling the conversion into %1").arg(m_running->m_order.target), [order = m_running->m_order, appends = m_running->m_appends, why = m_why, limitMs = m_limitMs, exitCode] {
            Settled settled;
            settled.why = why;
            settled.judged = CodecFileSupport::JudgeConversion(exitCode, order.target, &settled.why, limitMs, appends);
            settled.result =
                CodecFileSupport::SettleConversion(settled.judged, order.source, order.target, &settled.why, &settled.keptAs);
            return settled;
        },
        [order = m_running->m_order](const QString& what) {
            // Judged as a failure; the WAV stays where it is.
            Settled settled;
            settled.judged = settled.result = CodecFileSupport::resConversionFailed;
            settled.why = QStringLiteral("the conversion could not be judged: ") + what;
            settled.keptAs = order.source;
            return settled;
        },
        [this](const Settled& settled) { finishSettling(settled); });
}

void ConversionQueue::finishSettling(const Settled& settled)
{
    m_settling = false;
    const std::shared_ptr<IndirectConversion> job = std::exchange(m_running, nullptr);
    if (!job)
        return;
    job->m_outcome = settled.judged == 0 ? IndirectConversion::Converted : IndirectConversion::Failed;
    job->m_why = settled.result == 0 ? QString() : settled.why;
    job->m_keptAs = settled.keptAs;
    WriteDebugLog(QStringLiteral("Conversion of ") + job->m_order.source
                      + (settled.result == 0 ? QStringLiteral(" done") : QStringLiteral(" failed: ") + settled.why),
                  dlProcedure);
    emit job->Finished();
    emit Changed();
    // A withdrawal that came too late: the job has ended as usual.
    for (const auto& answered : std::exchange(m_withdrawals, {}))
        answered(false);
    scheduleNext();
}
