// The conversions of indirect writes that run while the program goes on: the conversion tool makes
// each target from its temporary WAV, one conversion at a time, each within its time limit, and
// every end of a tool comes as an event, so the event loop never waits for one. A WAV whose target
// was made is deleted; one whose conversion failed is kept under a visible name beside the target,
// so nothing recorded is lost. The capture program owns one queue and hands it to its recorders.
#pragma once

#include "shared/audiofiles/codecfilesupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class ChildProcess;
}

class IndirectConversion : public QObject {
    Q_OBJECT
public:
    // LeftForNextStart: not made before the program ended; its WAV waits for the next start's recovery.
    enum Outcome { Waiting, Running, Converted, Failed, Withdrawn, LeftForNextStart };

    QString Source() const { return m_order.source; }   // the temporary WAV
    QString Target() const { return m_order.target; }
    double AudioSeconds() const { return m_order.audioSeconds; }
    Outcome outcome() const { return m_outcome; }
    bool isFinished() const { return m_outcome == Converted || m_outcome == Failed; }
    // After a failure: why, and where the recording is now (the visible WAV, or the source when
    // that name was taken).
    QString Why() const { return m_why; }
    QString KeptAs() const { return m_keptAs; }

signals:
    void Finished();
    // The program ends before the conversion is made: its WAV stays for the next start.
    void Left();

private:
    friend class ConversionQueue;
    explicit IndirectConversion(CodecFileSupport::ConversionOrder order)
        : m_order(std::move(order)), m_appends(m_order.arguments.contains(QStringLiteral("/APPEND"), Qt::CaseInsensitive))
    {
    }

    CodecFileSupport::ConversionOrder m_order;
    // A conversion that appends to an existing target (/APPEND) replaces it when done: the
    // target's file (device, inode) when it started tells whether it has.
    bool m_appends = false;
    quint64 m_targetDevice = 0;
    quint64 m_targetInode = 0;
    Outcome m_outcome = Waiting;
    QString m_why;
    QString m_keptAs;
};

class ConversionQueue : public QObject {
    Q_OBJECT
public:
    explicit ConversionQueue(QObject* parent = nullptr);
    // Conversions still waiting stay as their hidden WAVs (the next start's recovery converts
    // them); a running tool is left to finish its copy on its own (the next start's recovery then
    // deletes the WAV it came from).
    ~ConversionQueue() override;
    ConversionQueue(const ConversionQueue&) = delete;
    ConversionQueue& operator=(const ConversionQueue&) = delete;

    // Queues the conversion; it starts from the event loop when the ones before it have ended. Its
    // time limit follows from its audio seconds (CodecFileSupport::ConversionTimeLimitMs) and
    // counts from its start. Null for no order (an indirect close with nothing to convert).
    std::shared_ptr<IndirectConversion> Queue(const std::optional<CodecFileSupport::ConversionOrder>& order);
    std::shared_ptr<IndirectConversion> Queue(const QString& source, const QString& target, const QStringList& arguments,
                                              double audioSeconds);
    // Whether a conversion of this source is queued or running.
    bool IsQueued(const QString& source) const;
    // Takes back the conversion of source before it has made its target, so that its WAV can be
    // written on (a restart that continues the segment): a waiting one leaves the queue, a running
    // one is stopped. Such a conversion never tells that it has finished. The answer comes through
    // `answered` on the event loop, never waited for: true when taken back; false when there is no
    // conversion of source, or when a running one had made its target already (that one ends as
    // usual: its WAV is deleted, Finished is told, then the answer). A waiting one is answered at
    // once; a stopped tool's end comes as an event, then its folder is put right off the loop (its
    // unfinished copy removed, one it had finished named) and the disk decides as above.
    void Withdraw(const QString& source, std::function<void(bool withdrawn)> answered);
    // The temporary WAVs of the conversions queued or running.
    QStringList Sources() const;
    // Conversions queued or running.
    int Pending() const;
    // The target of the conversion running now; empty when none runs.
    QString RunningTarget() const;
    // Runs every queued conversion to its end, each within its limit: what a program does before it
    // ends. The event loop turns meanwhile (timers, sockets and the tools' ends are handled; the
    // operator's input waits unless `input` lets it in, for a window that shows the wait), and the
    // conversions' Finished signals come from inside this call. Stopped tools are waited for too,
    // so that their unfinished copies are gone. Once LeaveRestForNextStart is asked, before or
    // during the call, it ends with the running conversion. Within a program's stop
    // (ProgramThreads::BeginStop) it ends at the stop's bound whatever runs: the conversions not
    // made are left for the next start, and a tool that has not ended is left behind, named.
    void FinishAll(QEventLoop::ProcessEventsFlags input = QEventLoop::ExcludeUserInputEvents);
    // The end of a program that cannot wait for every conversion (a termination signal, the end of
    // the session, the operator's choice): no conversion starts any more; those waiting, and any
    // queued later, are left as their WAVs for the next start's recovery to convert (each tells
    // Left); the one running has boundMs more to end, then its tool is stopped and it is left too
    // (the tool's unfinished copy goes when the next conversion into that folder runs). A tool
    // ended by a termination signal of its own (a service manager or a terminal ends the tools
    // with the program) leaves its conversion the same way, whenever that happens. Returns at
    // once; FinishAll waits.
    void LeaveRestForNextStart(int boundMs);
    bool LeavingRest() const { return m_leavingRest; }

signals:
    // A conversion began, ended, was withdrawn or left: for a view of the queue's progress.
    void Changed();

private:
    void startNext();
    void scheduleNext();
    void toolEnded(platform::ChildProcess* process);
    // The waiting conversions are left for the next start.
    void leaveWaiting();
    // The running conversion's time is up: its tool is stopped and it is left.
    void leaveRunning();
    // The program's stop reached its bound.
    void leaveAtStopBound();
    // The running conversion ends without its target: its WAV waits for the next start.
    void runningLeft(const QString& why);
    void timedOut();
    // Judges the ended tool's work and settles its files off the loop; finishSettling then
    // tells the job's end.
    void end(qint64 exitCode);
    struct Settled {
        qint32 judged = 0;
        qint32 result = 0;
        QString why;
        QString keptAs;
    };
    void finishSettling(const Settled& settled);
    // The running job's tool, stopped for a withdrawal, has ended: its folder put right, the disk
    // decides whether it had made its target.
    void withdrawalEnded(bool made);
    // Forgets a killed tool's process; its end comes as an event, then `ended` runs and the
    // object goes.
    void retire(platform::ChildProcess* process, std::function<void()> ended);
    // Runs work off the loop (OffLoop, named what), then `then` with its result on the event loop
    // while the queue exists. Whatever work throws becomes failed(what) as its result.
    template <typename Result>
    void offTheLoop(const QString& what, std::function<Result()> work, std::function<Result(const QString&)> failed,
                    std::function<void(const Result&)> then);

    std::deque<std::shared_ptr<IndirectConversion>> m_waiting;
    std::shared_ptr<IndirectConversion> m_running;
    platform::ChildProcess* m_process = nullptr;
    bool m_settling = false;   // the running job's settlement is under way
    std::vector<std::function<void(bool)>> m_withdrawals;   // answers owed for the running job
    std::vector<platform::ChildProcess*> m_stopping;   // killed tools whose end has not come yet
    QTimer m_limit;
    QElapsedTimer m_started;
    qint64 m_limitMs = 0;
    QString m_why;
    bool m_timedOut = false;
    bool m_leavingRest = false;
    QTimer m_leaveLimit;   // the running conversion's last moment once the rest is left
};
