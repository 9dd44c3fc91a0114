// The conversions of indirect writes that run while the program goes on: the conversion tool makes
// each target from its temporary WAV, each within its time limit, and every end of a tool comes as
// an event, so the event loop never waits for one. A WAV whose target was made is deleted; one
// whose conversion failed is kept under a visible name beside the target, so nothing recorded is
// lost. The capture program owns one queue and hands it to its recorders.
//
// Each log has a lane of its own (ConversionLane): its conversions run one at a time in the order
// queued, and a tool held by the log's disk (a share whose server has gone) holds that lane alone.
// Lanes run beside one another up to a bound on the tools at once, taking turns in the order their
// conversions were queued; a tool that has run longer than its audio lasts waits for its disk rather
// than works, and no longer counts against the bound.
#pragma once

#include "capture/engine/indirectconversion.h"
#include "shared/audiofiles/codecfilesupport.h"

#include <QEventLoop>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class ConversionLane;

class ConversionQueue : public QObject {
    Q_OBJECT
public:
    // The tools at once by default: half the machine's cores, at least two, so that one tool held
    // by its disk never stops the other logs' conversions on its own.
    static int DefaultToolsAtOnce();

    explicit ConversionQueue(QObject* parent = nullptr);
    // Conversions still waiting stay as their hidden WAVs (the next start's recovery converts
    // them); a running tool is left to finish its copy on its own (the next start's recovery then
    // deletes the WAV it came from).
    ~ConversionQueue() override;
    ConversionQueue(const ConversionQueue&) = delete;
    ConversionQueue& operator=(const ConversionQueue&) = delete;

    // How many tools may convert at once (at least one); a stopped tool, one left behind and one
    // that has run longer than its audio lasts do not count.
    void SetToolsAtOnce(int tools);
    int ToolsAtOnce() const { return m_toolsAtOnce; }

    // Queues the conversion in its log's lane; it starts from the event loop when the ones before
    // it in that lane have ended and a place among the tools at once is free. Its time limit
    // follows from its audio seconds (CodecFileSupport::ConversionTimeLimitMs) and counts from its
    // start: a tool still running then is stopped, and one that does not end after that either is
    // left behind (ConversionLane): its conversion fails, its WAV stays hidden for the next start's
    // recovery, and its lane waits for it. Null for no order (an indirect close with nothing to
    // convert).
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
    // unfinished copy removed, one it had finished named) and the disk decides as above. A stopped
    // tool left behind is taken back as it is (its copy is put right at the next start).
    void Withdraw(const QString& source, std::function<void(bool withdrawn)> answered);
    // The temporary WAVs of the conversions queued or running.
    QStringList Sources() const;
    // Conversions queued or running.
    int Pending() const;
    // The targets of the conversions running now (one a lane), and the first of them (empty when
    // none runs).
    QStringList RunningTargets() const;
    QString RunningTarget() const;
    // The process ids of the tools left behind that have not ended yet.
    QList<qint64> ToolsLeftBehind() const;
    // Runs every queued conversion to its end, each within its limit: what a program does before it
    // ends. The event loop turns meanwhile (timers, sockets and the tools' ends are handled; the
    // operator's input waits unless `input` lets it in, for a window that shows the wait), and the
    // conversions' Finished signals come from inside this call. Stopped tools are waited for too,
    // so that their unfinished copies are gone, up to their time to end: a tool left behind is not
    // waited for, and what waits in its lane is left for the next start; such tools still running
    // at the end are said (within a program's stop, named by ProgramThreads::LeftBehind). Once LeaveRestForNextStart is asked,
    // before or during the call, it ends with the running conversions. Within a program's stop
    // (ProgramThreads::BeginStop) it ends at the stop's bound whatever runs: the conversions not
    // made are left for the next start, and a tool that has not ended is left behind, named.
    void FinishAll(QEventLoop::ProcessEventsFlags input = QEventLoop::ExcludeUserInputEvents);
    // The end of a program that cannot wait for every conversion (a termination signal, the end of
    // the session, the operator's choice): no conversion starts any more; those waiting, and any
    // queued later, are left as their WAVs for the next start's recovery to convert (each tells
    // Left); the ones running have boundMs more to end, then their tools are stopped and they are
    // left too (a tool's unfinished copy goes when the next conversion into that folder runs). A
    // tool ended by a termination signal of its own (a service manager or a terminal ends the
    // tools with the program) leaves its conversion the same way, whenever that happens. Returns
    // at once; FinishAll waits.
    void LeaveRestForNextStart(int boundMs);
    bool LeavingRest() const { return m_leavingRest; }

signals:
    // A conversion began, ended, was withdrawn or left, or a tool left behind ended: for a view of
    // the queue's progress.
    void Changed();

private:
    ConversionLane& laneFor(const QString& source);
    // Starts what may start, once the event loop turns (once however often asked meanwhile).
    void scheduleNext();
    // Starts the waiting conversions of lanes that may start, earliest queued first, while a place
    // is free; forgets lanes with nothing left.
    void startWhatMay();
    // A conversion still runs or waits in some lane.
    bool busy() const;
    // The waiting conversions of lanes whose tool was left behind cannot run before the end.
    void leaveHeldLanes();
    void leaveAtStopBound();
    // Names the tools left behind still running, for the program's end.
    void nameToolsLeftBehind();

    // By log folder (ConversionLane's key); a lane is kept while it has anything to do.
    std::map<QString, std::unique_ptr<ConversionLane>> m_lanes;
    int m_toolsAtOnce;
    quint64 m_queued = 0;   // conversions queued so far: each one's place in their order
    bool m_startScheduled = false;
    bool m_leavingRest = false;
    QTimer m_leaveLimit;   // the running conversions' last moment once the rest is left
};
