// Conversions of indirect writes that run while the program goes on.
#include "shared/audiofiles/indirectconversions.h"

#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/generalutilities.h"
#include "shared/audiofiles/audiorecovery.h"
#include "shared/audiofiles/codecfilesupport.h"
#include "shared/general/bdgeneral.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QFile>

#include <algorithm>
#include <climits>
#include <deque>
#include <tuple>
#include <utility>

#include <sys/stat.h>

// Runs conversion jobs one after another through an external tool and settles each result. The
// functions at the end pass to a single IndirectConversionRunner, whose waiting list feeds
// startNext. The tool's end, a failed start or the time limit leads to end, which judges the
// target, settles the source, emits Finished and posts the next start. Withdrawing a job drops it
// without that signal unless its target was already made. FinishAll drives the same steps by
// itself, without the event loop. Nothing is locked, so the calls belong on the thread whose event
// loop runs the timers.
IndirectConversion::IndirectConversion(const QString& source, const QString& target, const QStringList& arguments,
                                       double seconds)
    : m_source(source), m_target(target), m_arguments(arguments), m_seconds(seconds),
      m_appends(arguments.contains(QStringLiteral("/APPEND"), Qt::CaseInsensitive))
{
}

namespace {

// The file at path as (device, inode); (0, 0) when there is none.
std::pair<quint64, quint64> fileIdentity(const QString& path)
{
    // stat follows a symbolic link, so the pair names the file the link leads to. Any failure of
    // stat gives (0, 0), not just a missing file.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, 0};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

}  // namespace

// Runs the queue: one tool at a time, started from the event loop and ended by its finished
// signal, or stopped by its time limit. The tool runs in real time whatever a simulated clock
// does, so its limit does too.
class IndirectConversionRunner : public QObject {
public:
    static IndirectConversionRunner& instance()
    {
        static IndirectConversionRunner* runner = new IndirectConversionRunner;   // lives as long as the program
        return *runner;
    }

    std::shared_ptr<IndirectConversion> queue(const QString& source, const QString& target, const QStringList& arguments,
                                              double seconds)
    {
        std::shared_ptr<IndirectConversion> job(new IndirectConversion(source, target, arguments, seconds));
        m_waiting.push_back(job);
        WriteDebugLog(QStringLiteral("Conversion queued: ") + source + QStringLiteral(" to ") + target, dlProcedure);
        // Posted rather than called, so the caller has the job and can connect to Finished before
        // it can end. While a job runs, end posts the next start; while draining, finishAll makes
        // it.
        if (!m_running && !m_draining)
            QTimer::singleShot(0, this, [this] { startNext(); });
        return job;
    }

    bool isQueued(const QString& source) const
    {
        if (m_running && m_running->m_source == source)
            return true;
        for (const auto& job : m_waiting)
            if (job->m_source == source)
                return true;
        return false;
    }

    int pending() const { return int(m_waiting.size()) + (m_running ? 1 : 0); }

    bool withdraw(const QString& source)
    {
        for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
            if ((*it)->m_source == source) {
                (*it)->m_outcome = IndirectConversion::Withdrawn;
                // The outcome is set before this, since the erase ends the iterator and may drop
                // the last reference to the job.
                m_waiting.erase(it);
                WriteDebugLog(QStringLiteral("Conversion withdrawn: ") + source, dlProcedure);
                return true;
            }
        }
        if (!m_running || m_running->m_source != source || !m_process)
            return false;
        QProcess* process = m_process;
        // Comes before the kill, because waitForFinished emits finished, and toolEnded would then
        // end the job as a crash.
        process->disconnect(this);
        process->kill();
        process->waitForFinished(10000);
        // A copy it had finished may still have been waiting for its name: that one counts; an
        // unfinished one goes.
        const QString target = m_running->m_target;
        RecoverInterruptedFiles(QFileInfo(target).absolutePath());
        // An append has made its target once the target is another file than the one it began with.
        const bool made = m_running->m_appends
                              ? fileIdentity(target) != std::pair(m_running->m_targetDevice, m_running->m_targetInode)
                              : FileSystem::FileLength(target) > 0;
        if (made) {
            // The tool was killed, so its own exit status would be judged as a crash. With 0 the
            // job is judged by its target and ends the usual way, Finished included.
            end(0);
            return false;
        }
        // This path does not go through end, so it must stop the limit and clear the job and the
        // process itself; startNext refuses to start while m_running is set.
        m_limit.stop();
        m_running->m_outcome = IndirectConversion::Withdrawn;
        m_running.reset();
        m_process = nullptr;
        process->deleteLater();
        WriteDebugLog(QStringLiteral("Conversion stopped and withdrawn: ") + source, dlProcedure);
        if (!m_draining)
            QTimer::singleShot(0, this, [this] { startNext(); });
        return true;
    }

    void finishAll()
    {
        m_draining = true;
        // Tested afresh on each turn, so a conversion queued by a Finished handler is run as well.
        while (m_running || !m_waiting.empty()) {
            if (!m_running)
                startNext();
            if (!m_running)
                continue;   // it could not start and has ended already
            // Held apart from m_process, because waitForFinished can emit finished and so run end,
            // which clears m_process. The object stays usable meanwhile, as deleteLater waits for
            // the event loop.
            QProcess* process = m_process;
            // A job already running has used part of its limit: with 60000 ms allowed and 45000
            // gone, 15000 remain. The clamp to at least 1 matters, since waitForFinished takes -1
            // as no limit at all.
            const qint64 left = m_limitMs - m_started.elapsed();
            if (process->state() != QProcess::NotRunning && !process->waitForFinished(int(std::clamp<qint64>(left, 1, INT_MAX)))
                && process->state() != QProcess::NotRunning) {
                timedOut();
            } else if (m_running && m_process == process) {
                toolEnded();   // finished while nobody was listening to its signal
            }
        }
        m_draining = false;
    }

private:
    void startNext()
    {
        // Several starts may be posted before the first one runs; the later ones find a job
        // running and do nothing.
        if (m_running || m_waiting.empty())
            return;
        m_running = m_waiting.front();
        m_waiting.pop_front();
        m_running->m_outcome = IndirectConversion::Running;
        // Taken before the tool starts, as withdraw compares it with the file found later: inode
        // 41 here and 57 then means the target was replaced, so the append was made.
        if (m_running->m_appends)
            std::tie(m_running->m_targetDevice, m_running->m_targetInode) = fileIdentity(m_running->m_target);
        m_limitMs = CodecFileSupport::ConversionTimeLimitMs(m_running->m_seconds);
        m_why.clear();
        auto* process = new QProcess(this);
        m_process = process;
        // The tool's own messages go where the program's go.
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->setStandardInputFile(QProcess::nullDevice());
        connect(process, &QProcess::finished, this, [this, process] {
            // Guards against a signal from a process that is no longer the current one, which
            // would end the wrong job.
            if (m_process == process)
                toolEnded();
        });
        connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
            // QProcess emits no finished signal when the start fails, so the job has to be ended
            // from here. A crash comes with finished as well and is left to toolEnded.
            if (error == QProcess::FailedToStart && m_process == process) {
                m_why = QStringLiteral("Cannot run the conversion tool ") + process->program() + QStringLiteral(": ")
                        + process->errorString();
                end(CodecFileSupport::kToolNotStarted);
            }
        });
        m_limit.setSingleShot(true);
        m_limit.setInterval(int(std::clamp<qint64>(m_limitMs, 1, INT_MAX)));
        // The one timer serves every job. Without this, connections would pile up and a time-out
        // would call timedOut once for each job started so far.
        disconnect(&m_limit, nullptr, this, nullptr);
        connect(&m_limit, &QTimer::timeout, this, [this] { timedOut(); });
        const QString tool = CodecFileSupport::ConversionToolPath();
        WriteDebugLog(QStringLiteral("Run the Reencoder Program: ") + tool + QStringLiteral(" ")
                          + m_running->m_arguments.join(QLatin1Char(' ')),
                      dlDetail);
        m_started.start();
        m_limit.start();
        // Stays last, because a failed start may be reported from inside this call, and end has
        // then already cleared m_running and m_process.
        process->start(tool, m_running->m_arguments);
    }

    void timedOut()
    {
        if (!m_process)
            return;
        m_process->disconnect(this);   // its end is this time-out, not a crash
        m_process->kill();
        m_process->waitForFinished(10000);
        end(GeneralUtilities::RunTimedOut);
    }

    void toolEnded()
    {
        QProcess* process = m_process;
        // After a crash exitCode means nothing, so -1 stands for it.
        end(process->exitStatus() == QProcess::CrashExit ? -1 : process->exitCode());
    }

    void end(qint64 exitCode)
    {
        m_limit.stop();
        // Moved out first, so the runner is already idle when a Finished handler calls back into
        // it, and the local pointer keeps the job alive while it emits.
        std::shared_ptr<IndirectConversion> job = std::move(m_running);
        m_running.reset();
        if (m_process) {
            m_process->disconnect(this);
            m_process->deleteLater();
            m_process = nullptr;
        }
        if (!job)
            return;
        QString why = m_why;
        QString keptAs;
        const qint32 judged = CodecFileSupport::JudgeConversion(exitCode, job->m_target, &why, m_limitMs, job->m_appends);
        const qint32 result = CodecFileSupport::SettleConversion(judged, job->m_source, job->m_target, &why, &keptAs);
        // The outcome follows the judgement of the target alone, the reason follows the settling:
        // with judged 0 and result not 0 the job is Converted and still says why.
        job->m_outcome = judged == 0 ? IndirectConversion::Converted : IndirectConversion::Failed;
        job->m_why = result == 0 ? QString() : why;
        job->m_keptAs = keptAs;
        WriteDebugLog(QStringLiteral("Conversion of ") + job->m_source
                          + (result == 0 ? QStringLiteral(" done") : QStringLiteral(" failed: ") + why),
                      dlProcedure);
        // Emitted once the outcome, the reason and the kept name are set, since handlers read them
        // from the job.
        emit job->Finished();
        if (!m_draining)
            QTimer::singleShot(0, this, [this] { startNext(); });
    }

    std::deque<std::shared_ptr<IndirectConversion>> m_waiting;
    std::shared_ptr<IndirectConversion> m_running;
    QProcess* m_process = nullptr;
    QTimer m_limit;
    QElapsedTimer m_started;
    // The running job's limit in milliseconds, shared by the timer, by finishAll's wait and by the
    // judgement in end.
    qint64 m_limitMs = 0;
    // Holds the reason for a failed start until end takes it; startNext clears it so that it
    // cannot reach the next job.
    QString m_why;
    // True while finishAll drives the queue; queue, withdraw and end then post no start of their
    // own.
    bool m_draining = false;
};

namespace IndirectConversions {

std::shared_ptr<IndirectConversion> Queue(const QString& source, const QString& target, const QStringList& arguments,
                                          double audioSeconds)
{
    return IndirectConversionRunner::instance().queue(source, target, arguments, audioSeconds);
}

bool IsQueued(const QString& source)
{
    return IndirectConversionRunner::instance().isQueued(source);
}

bool Withdraw(const QString& source)
{
    return IndirectConversionRunner::instance().withdraw(source);
}

int Pending()
{
    return IndirectConversionRunner::instance().pending();
}

void FinishAll()
{
    IndirectConversionRunner::instance().finishAll();
}

}  // namespace IndirectConversions
