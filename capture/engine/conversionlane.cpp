// One log's conversions in the program's conversion queue, one tool at a time.
#include "capture/engine/conversionlane.h"

#include "platform/widgetry/childprocess.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/offloop.h"
#include "shared/audiofiles/audiorecovery.h"
#include "shared/general/bdgeneral.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <limits>
#include <tuple>
#include <utility>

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

QString toolName(const platform::ChildProcess* process)
{
    return QStringLiteral("the conversion tool (process %1)").arg(process->processId());
}

int timerMs(qint64 ms)
{
    return int(std::clamp<qint64>(ms, 0, INT_MAX));
}

}  // namespace

ConversionLane::ConversionLane(QObject* parent) : QObject(parent)
{
    for (QTimer* timer : {&m_limit, &m_due, &m_toEnd})
        timer->setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] { stopTool(Stop::AtLimit); });
    connect(&m_due, &QTimer::timeout, this, [this] {
        m_overdue = true;
        WriteDebugLog(QStringLiteral("The conversion into %1 runs longer than its audio lasts: other logs' conversions "
                                     "no longer wait for it")
                          .arg(RunningTarget()),
                      dlDetail);
        emit PlaceFreed();
    });
    connect(&m_toEnd, &QTimer::timeout, this, [this] { leaveToolBehind(); });
}

ConversionLane::~ConversionLane()
{
    // A child process going with its owner would kill its tool: the tools still running are let
    // go instead, to end on their own.
    for (platform::ChildProcess* process : {m_process, m_leftBehind}) {
        if (!process)
            continue;
        process->disconnect(this);
        process->setParent(nullptr);
    }
}

template <typename Result>
void ConversionLane::offTheLoop(const QString& what, std::function<Result()> work,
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

void ConversionLane::Add(std::shared_ptr<IndirectConversion> job)
{
    m_waiting.push_back(std::move(job));
    if (m_leaving)
        // Left once its caller has had it to watch.
        QTimer::singleShot(0, this, [this] { LeaveWaiting(); });
}

bool ConversionLane::IsQueued(const QString& source) const
{
    if (m_running && m_running->m_order.source == source)
        return true;
    return std::any_of(m_waiting.begin(), m_waiting.end(), [&](const auto& job) { return job->m_order.source == source; });
}

QStringList ConversionLane::Sources() const
{
    QStringList sources;
    if (m_running)
        sources << m_running->m_order.source;
    for (const auto& job : m_waiting)
        sources << job->m_order.source;
    return sources;
}

int ConversionLane::Pending() const
{
    return int(m_waiting.size()) + (m_running ? 1 : 0);
}

QString ConversionLane::RunningTarget() const
{
    return m_running ? m_running->m_order.target : QString();
}

bool ConversionLane::CanStart() const
{
    return !m_leaving && !m_running && !m_waiting.empty() && !m_leftBehind;
}

quint64 ConversionLane::NextInOrder() const
{
    return m_waiting.empty() ? std::numeric_limits<quint64>::max() : m_waiting.front()->m_queuedAs;
}

bool ConversionLane::HoldsAPlace() const
{
    return m_process && m_stop == Stop::None && !m_overdue;
}

bool ConversionLane::Busy() const
{
    return m_running || !m_waiting.empty();
}

bool ConversionLane::Idle() const
{
    return !Busy() && !m_process && !m_leftBehind;
}

qint64 ConversionLane::RunningTool() const
{
    return m_process ? m_process->processId() : 0;
}

qint64 ConversionLane::LeftBehindTool() const
{
    return m_leftBehind ? m_leftBehind->processId() : 0;
}

void ConversionLane::StartNext()
{
    if (!CanStart())
        return;
    m_running = m_waiting.front();
    m_waiting.pop_front();
    m_running->m_outcome = IndirectConversion::Running;
    m_stop = Stop::None;
    m_overdue = false;
    m_why.clear();
    m_limitMs = CodecFileSupport::ConversionTimeLimitMs(m_running->m_order.audioSeconds);
    emit Changed();
    if (!m_running->m_appends) {
        launch();
        return;
    }
    // The target an append replaces, as it is before the tool runs: a look at the log's disk.
    const QString target = m_running->m_order.target;
    offTheLoop<std::pair<quint64, quint64>>(
        QStringLiteral("Looking at %1 before an append to it").arg(target), [target] { return fileIdentity(target); },
        [](const QString&) { return std::pair<quint64, quint64>{0, 0}; },
        [this](const std::pair<quint64, quint64>& identity) {
            if (!m_running)
                return;
            std::tie(m_running->m_targetDevice, m_running->m_targetInode) = identity;
            launch();
        });
}

void ConversionLane::launch()
{
    if (!m_running || m_process || m_settling)
        return;
    if (!m_withdrawals.empty()) {
        runningWithdrawn(QStringLiteral("withdrawn before its tool started"));
        return;
    }
    if (m_leaving) {
        runningLeft(QStringLiteral("not begun before the program's end"));
        return;
    }
    // The tool's own messages go where the program's go.
    auto* process = new platform::ChildProcess(this);
    m_process = process;
    connect(process, &platform::ChildProcess::finished, this, [this] { toolEnded(); });
    connect(process, &platform::ChildProcess::failedToStart, this, [this, process] {
        m_why = QStringLiteral("Cannot run the conversion tool ") + process->program() + QStringLiteral(": ")
                + process->errorString();
        end(CodecFileSupport::kToolNotStarted);
    });
    const QString tool = CodecFileSupport::ConversionToolPath();
    WriteDebugLog(QStringLiteral("Run the Reencoder Program: ") + tool + QStringLiteral(" ")
                      + m_running->m_order.arguments.join(QLatin1Char(' ')),
                  dlDetail);
    m_limit.start(std::max(1, timerMs(m_limitMs)));
    m_due.start(timerMs(qint64(std::ceil(std::max(0.0, m_running->m_order.audioSeconds) * 1000.0))));
    process->start(tool, m_running->m_order.arguments);
    emit Changed();
}

void ConversionLane::dropProcess()
{
    m_limit.stop();
    m_due.stop();
    m_toEnd.stop();
    if (!m_process)
        return;
    m_process->disconnect(this);
    m_process->deleteLater();   // it has ended: its going waits for nothing
    m_process = nullptr;
}

void ConversionLane::toolEnded()
{
    if (!m_process)
        return;
    // Ended by a termination signal (its exit code then), as a service manager or a terminal
    // ends it with the program: the copy was cut short, not refused, so the WAV stays where the
    // next start's recovery converts it again.
    const bool crashed = m_process->crashed();
    const int signal = crashed ? m_process->exitCode() : 0;
    const qint64 exitCode = crashed ? -1 : m_process->exitCode();
    dropProcess();
    emit PlaceFreed();
    if (signal == SIGTERM || signal == SIGINT || signal == SIGHUP) {
        runningLeft(QStringLiteral("ended by signal %1").arg(signal));
        return;
    }
    end(exitCode);
}

void ConversionLane::stopTool(Stop why)
{
    if (!m_process || m_stop != Stop::None)
        return;
    m_stop = why;
    m_limit.stop();
    m_due.stop();
    // Its end comes as an event; a tool a call on its disk holds does not end, and is left
    // behind once its time to end has passed.
    m_process->disconnect(this);
    connect(m_process, &platform::ChildProcess::finished, this, [this] { stoppedToolEnded(); });
    connect(m_process, &platform::ChildProcess::failedToStart, this, [this] { stoppedToolEnded(); });
    m_process->kill();
    m_toEnd.start(kLeaveBehindMs);
    emit PlaceFreed();
}

void ConversionLane::stoppedToolEnded()
{
    const Stop why = std::exchange(m_stop, Stop::None);
    dropProcess();
    if (!m_running)
        return;
    switch (why) {
    case Stop::AtLimit:
        end(GeneralUtilities::RunTimedOut);
        return;
    case Stop::AtProgramEnd:
        runningLeft(QStringLiteral("stopped at the program's end"));
        return;
    case Stop::ForWithdrawal:
    case Stop::None:
        break;
    }
    const QString target = m_running->m_order.target;
    const bool appends = m_running->m_appends;
    const auto started = std::pair(m_running->m_targetDevice, m_running->m_targetInode);
    // Its unfinished copy goes now that it has ended (until then its claim kept recovery off it);
    // a copy it had finished may still have been waiting for its name: that one counts.
    offTheLoop<bool>(
        QStringLiteral("Putting right the folder of %1").arg(target),
        [target, appends, started] {
            RecoverInterruptedFiles(QFileInfo(target).absolutePath());
            // An append has made its target once the target is another file than the one it
            // began with.
            return appends ? fileIdentity(target) != started : FileSystem::FileLength(target) > 0;
        },
        [](const QString&) { return false; }, [this](const bool& made) { withdrawalEnded(made); });
}

void ConversionLane::leaveToolBehind()
{
    if (!m_process || m_stop == Stop::None || !m_running)
        return;
    const Stop why = std::exchange(m_stop, Stop::None);
    platform::ChildProcess* process = std::exchange(m_process, nullptr);
    m_limit.stop();
    m_due.stop();
    process->disconnect(this);
    m_leftBehind = process;
    connect(process, &platform::ChildProcess::finished, this, [this] { leftBehindToolEnded(); });
    connect(process, &platform::ChildProcess::failedToStart, this, [this] { leftBehindToolEnded(); });
    const QString tool = toolName(process);
    WriteDebugLog(QStringLiteral("The conversion tool (process %1) converting %2 did not end within %3 s of being stopped: "
                                 "a call on its disk holds it. It is left behind, and its log's other conversions wait "
                                 "until it has ended")
                      .arg(process->processId())
                      .arg(m_running->m_order.source)
                      .arg(kLeaveBehindMs / 1000),
                  dlFailure);
    if (why == Stop::AtProgramEnd) {
        runningLeft(QStringLiteral("stopped at the program's end, ") + tool + QStringLiteral(" left behind"));
        return;
    }
    if (why == Stop::ForWithdrawal || !m_withdrawals.empty()) {
        // Nothing more comes of the tool: its WAV is the recording's to continue.
        runningWithdrawn(QStringLiteral("withdrawn, ") + tool + QStringLiteral(" left behind"));
        return;
    }
    // Whatever the tool leaves once its disk answers again is not taken as made: the WAV stays
    // under its hidden name, where the next start's recovery converts it and judges any target by
    // what it holds.
    const std::shared_ptr<IndirectConversion> job = std::exchange(m_running, nullptr);
    job->m_outcome = IndirectConversion::Failed;
    job->m_why = QStringLiteral("The conversion tool did not end within %1 seconds; stopped, it did not end either and "
                                "is left behind (process %2). The next start converts the recording again")
                     .arg(double(m_limitMs) / 1000.0)
                     .arg(process->processId());
    job->m_keptAs = job->m_order.source;
    WriteDebugLog(QStringLiteral("Conversion of ") + job->m_order.source + QStringLiteral(" failed: ") + job->m_why,
                  dlProcedure);
    emit job->Finished();
    emit Changed();
}

void ConversionLane::leftBehindToolEnded()
{
    if (!m_leftBehind)
        return;
    WriteDebugLog(toolName(m_leftBehind) + QStringLiteral(", left behind, has ended: its log's conversions go on"),
                  dlProcedure);
    m_leftBehind->disconnect(this);
    m_leftBehind->deleteLater();
    m_leftBehind = nullptr;
    emit Changed();
    emit PlaceFreed();
}

bool ConversionLane::Withdraw(const QString& source, std::function<void(bool)>& answered)
{
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if ((*it)->m_order.source == source) {
            (*it)->m_outcome = IndirectConversion::Withdrawn;
            m_waiting.erase(it);
            WriteDebugLog(QStringLiteral("Conversion withdrawn: ") + source, dlProcedure);
            emit Changed();
            answered(true);
            return true;
        }
    }
    if (!m_running || m_running->m_order.source != source)
        return false;
    // Answered when the running conversion has ended: as converted once its settlement is under
    // way (its tool has made the target), else as the stopped tool left its folder.
    m_withdrawals.push_back(std::move(answered));
    if (m_settling || !m_process)
        return true;
    if (m_stop == Stop::None)
        stopTool(Stop::ForWithdrawal);
    else if (m_stop == Stop::AtLimit)
        m_stop = Stop::ForWithdrawal;   // its end puts its folder right as a withdrawal's does
    return true;
}

void ConversionLane::withdrawalEnded(bool made)
{
    if (!m_running)
        return;
    if (made) {
        // It ends as converted; the withdrawals are answered when it has.
        end(0);
        return;
    }
    runningWithdrawn(QStringLiteral("stopped and withdrawn"));
}

void ConversionLane::runningWithdrawn(const QString& how)
{
    const std::shared_ptr<IndirectConversion> job = std::exchange(m_running, nullptr);
    if (!job)
        return;
    job->m_outcome = IndirectConversion::Withdrawn;
    WriteDebugLog(QStringLiteral("Conversion ") + how + QStringLiteral(": ") + job->m_order.source, dlProcedure);
    emit Changed();
    for (const auto& answered : std::exchange(m_withdrawals, {}))
        answered(true);
    emit PlaceFreed();
}

void ConversionLane::LeaveWaiting()
{
    m_leaving = true;
    if (m_waiting.empty())
        return;
    for (const std::shared_ptr<IndirectConversion>& job : std::exchange(m_waiting, {})) {
        job->m_outcome = IndirectConversion::LeftForNextStart;
        WriteDebugLog(QStringLiteral("Conversion left for the next start: ") + job->m_order.source, dlProcedure);
        emit job->Left();
    }
    emit Changed();
}

void ConversionLane::LeaveRunning()
{
    m_leaving = true;
    // A tool stopped already (its end or its leaving behind decides), or one that has ended and
    // is being judged, is waited for.
    if (!m_running || m_settling || !m_process || m_stop != Stop::None)
        return;
    stopTool(Stop::AtProgramEnd);
}

void ConversionLane::runningLeft(const QString& why)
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
    emit PlaceFreed();
}

void ConversionLane::end(qint64 exitCode)
{
    if (m_process) {
        dropProcess();
        emit PlaceFreed();
    }
    if (!m_running || m_settling)
        return;
    // Judging reads the target, and settling deletes the hour's WAV, which on a large file takes
    // a third of a second: a worker off the loop does both. The conversion stays the running one
    // until then; it can no longer be withdrawn, its tool has ended.
    m_settling = true;
    offTheLoop<Settled>(
        QStringLiteral("Settling the conversion into %1").arg(m_running->m_order.target),
        [order = m_running->m_order, appends = m_running->m_appends, why = m_why, limitMs = m_limitMs, exitCode] {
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

void ConversionLane::finishSettling(const Settled& settled)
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
    // A withdrawal that came too late: the conversion has ended as usual.
    for (const auto& answered : std::exchange(m_withdrawals, {}))
        answered(false);
    emit PlaceFreed();
}
