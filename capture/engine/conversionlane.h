// One log's conversions in the program's conversion queue: one conversion tool at a time, in the
// order queued, each within its time limit; every end of a tool comes as an event. A tool stopped
// (at its limit, for a withdrawal, at the program's end) that has not ended kLeaveBehindMs later is
// held in a call on its disk (a share whose server has gone ends it only once it answers): it is
// left behind and said, its conversion ends without it, and the lane starts no other tool in that
// disk's folders until it has ended. The queue decides when a lane may start its next tool.
#pragma once

#include "capture/engine/indirectconversion.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace platform {
class ChildProcess;
}

class ConversionLane : public QObject {
    Q_OBJECT
public:
    // How long a stopped tool has to end before it is left behind: a tool ends at once when it is
    // killed, unless a call on its disk holds it.
    static constexpr int kLeaveBehindMs = 10000;

    explicit ConversionLane(QObject* parent = nullptr);
    // Its tools still running, and one left behind, are let go to end on their own.
    ~ConversionLane() override;
    ConversionLane(const ConversionLane&) = delete;
    ConversionLane& operator=(const ConversionLane&) = delete;

    void Add(std::shared_ptr<IndirectConversion> job);
    bool IsQueued(const QString& source) const;
    QStringList Sources() const;   // the running one first
    int Pending() const;           // waiting or running
    QString RunningTarget() const;

    // Its next conversion may start: one waits, none runs, and no tool of its own is left behind.
    bool CanStart() const;
    // Where its next conversion stands among every lane's (IndirectConversion's order).
    quint64 NextInOrder() const;
    void StartNext();
    // Its tool runs and has a place among the tools at once: it has run for less than its audio
    // lasts. One still running then waits for its disk rather than works (a tool converts many
    // times faster than the audio plays), so it holds no other log's conversions back.
    bool HoldsAPlace() const;
    // A conversion waits or runs (its tool stopped and not yet ended or left behind included).
    bool Busy() const;
    // Nothing waits, runs or is left behind.
    bool Idle() const;
    // The process id of the running conversion's tool, and of its tool left behind; 0 when there
    // is none.
    qint64 RunningTool() const;
    qint64 LeftBehindTool() const;

    // The queue's Withdraw for a conversion of this lane; false when none here has that source.
    bool Withdraw(const QString& source, std::function<void(bool withdrawn)>& answered);
    // The program ends: the waiting conversions are left for the next start at once; the running
    // one's tool is stopped and the conversion left once it has ended (or been left behind).
    void LeaveWaiting();
    void LeaveRunning();

signals:
    void Changed();
    // A place among the tools at once has come free, or this lane may start its next conversion.
    void PlaceFreed();

private:
    enum class Stop { None, AtLimit, ForWithdrawal, AtProgramEnd };

    // The tool's start, once an append's target has been looked at (off the loop).
    void launch();
    void toolEnded();
    void stopTool(Stop why);
    // The stopped tool has ended within its time.
    void stoppedToolEnded();
    // The stopped tool has not ended within kLeaveBehindMs.
    void leaveToolBehind();
    void leftBehindToolEnded();
    // The running conversion ends without its target: its WAV waits for the next start.
    void runningLeft(const QString& why);
    // Judges the ended tool's work and settles its files off the loop; finishSettling then tells
    // the conversion's end.
    void end(qint64 exitCode);
    struct Settled {
        qint32 judged = 0;
        qint32 result = 0;
        QString why;
        QString keptAs;
    };
    void finishSettling(const Settled& settled);
    // The running conversion's tool, stopped for a withdrawal, has ended: its folder put right,
    // the disk decides whether it had made its target.
    void withdrawalEnded(bool made);
    // The running conversion is withdrawn: it never tells an end, its askers are told true.
    void runningWithdrawn(const QString& how);
    // Forgets the running conversion's tool; it has ended, or it is left behind.
    void dropProcess();
    // Runs work off the loop (OffLoop, named what), then `then` with its result on the event loop
    // while the lane exists. Whatever work throws becomes failed(what) as its result.
    template <typename Result>
    void offTheLoop(const QString& what, std::function<Result()> work, std::function<Result(const QString&)> failed,
                    std::function<void(const Result&)> then);

    std::deque<std::shared_ptr<IndirectConversion>> m_waiting;
    std::shared_ptr<IndirectConversion> m_running;
    platform::ChildProcess* m_process = nullptr;   // the running conversion's tool
    Stop m_stop = Stop::None;                      // why that tool was stopped
    bool m_settling = false;                       // the running conversion's settlement is under way
    bool m_leaving = false;                        // the program ends: nothing more starts
    std::vector<std::function<void(bool)>> m_withdrawals;   // answers owed for the running conversion
    platform::ChildProcess* m_leftBehind = nullptr;
    QTimer m_limit;
    QTimer m_due;        // the running tool has run as long as its audio lasts
    QTimer m_toEnd;      // a stopped tool's time to end
    bool m_overdue = false;
    qint64 m_limitMs = 0;
    QString m_why;
};
