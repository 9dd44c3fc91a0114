// The hourly start of the log processor: every 5 s it checks whether the next run is due, starts
// the program with an argument list when no copy of it runs, notes the start in every enabled
// log's history and works out the next due time (the next hour plus LogProcStart minutes). The due
// time follows a wall clock that is set: set back before the moment it was worked out from, it is
// worked out again from the new time, so no hour's run is skipped.
//
// The due time is checked on the event loop; the look for a running copy (the log processor's own
// single-copy lock, tried for an instant) and then the start (through the program's spawner) run on
// workers, and the outcome comes back to the loop, which notes it. One start at a time, the hourly
// one or a manual one: ticks while one is out do nothing, and a manual start pressed meanwhile is
// answered as under way. A look that does not answer within kLockLookBoundMs (the runtime folder on
// a share that stopped answering) ends the start as failed and said; the start stays due, and the
// first tick after that look has come back looks again. The look held meanwhile is not repeated:
// the share holds one worker, not one a tick.
#pragma once

#include "platform/clock/clock.h"
#include "platform/widgetry/sdate.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class IHousekeepingHost;

class LogProcessorLauncher : public QObject {
    Q_OBJECT
public:
    static constexpr int kCheckIntervalMs = 5000;
    // How long the look for a running copy may take before the start is given up as failed.
    static constexpr int kLockLookBoundMs = 15000;
    // A failed start with no output line to raise is reported at most this often.
    static constexpr double kFailureReportSeconds = 3600;

    explicit LogProcessorLauncher(IHousekeepingHost& host, QObject* parent = nullptr);

    // The main window's load arms the check; closing disarms it.
    void Arm();
    void Disarm();
    bool isArmed() const { return m_timer.isActive(); }

    // tmrSpawnLogProc_Timer: one start check.
    void CheckNow();
    // "Run Log Processor Now": the next check ignores the due time.
    void RunNow();

    // "Start Processing Logs Now": the log processor started with these arguments unless it runs
    // or a start is already out; done gets what happened, on the loop.
    enum class ManualOutcome { AlreadyRunning, Started, Failed, UnderWay };
    void StartManually(const QStringList& arguments, std::function<void(ManualOutcome)> done);

    // <common program files>/Brindle Shared/Arvo v4/agetrim, or the agetrim beside this program
    // when only that one is there.
    static QString DefaultProgramPath();
    QString programPath() const;
    void setProgramPath(const QString& path);   // tests and installations that keep it elsewhere

    // The capture key the log processor reads its logs from.
    static QString CaptureKey();
    // ["/DEBUGFULL" | "/DEBUG",] "/SILENT", the capture key.
    static QStringList Arguments(int debugLevel);
    // The start of the hour after now's plus logProcStart minutes; now's seconds are rounded to
    // the whole second (halves to even) first, so 10:59:59.6 counts as 11:00:00.
    static SDate NextRunAfter(const SDate& now, int logProcStart);

    // LogProcStart was changed while the program runs: a start already due at the old minute of
    // an hour moves to the new minute of the same hour.
    void StartMinuteChanged(int logProcStart);

    SDate nextRun() const { return m_nextRun; }
    bool logProcWasRunning() const { return m_bLogProcWasRunning; }
    // A start check is out on its worker.
    bool checking() const { return m_checking; }
    // A look for a running copy is out, answered or not in time.
    bool lookOut() const { return m_lookOut; }

signals:
    // A start went ahead (the process id, 0 when not known).
    void started(qint64 pid);
    // A start check has ended and its outcome is taken.
    void checked();

private:
    // What a start check found off the loop.
    struct Outcome {
        bool running = false;    // a copy runs already: nothing was started
        bool started = false;
        qint64 pid = 0;
        QString failure;
    };
    // One start to check: the hourly one (noted by take) or a manual one (told to done).
    struct Check {
        QString program;
        QStringList arguments;
        bool shell = false;
        int logProcStart = 0;
        std::function<void(ManualOutcome)> done;   // a manual start's
    };
    // The look for a running copy, on a worker: running, failed, or neither (none runs).
    static Outcome lookForRunningCopy();
    static bool start(const QString& program, const QStringList& arguments, bool shell, QString& failure, qint64& pid);
    void beginCheck(Check check);
    void looked(quint64 id, const Outcome& look);
    void lookTimedOut();
    void endCheck(const Check& check, const Outcome& outcome);
    void take(const Outcome& outcome, const QString& program, bool shell, int logProcStart);
    void setNextRun(int logProcStart);
    void followSetClock(int logProcStart);
    void addToEnabledHistories(const QString& text);
    void raiseHardwareAlert(const QString& failure);

    IHousekeepingHost& m_host;
    platform::ClockTimer m_timer;
    platform::ClockTimer m_lookBound;
    QString m_programPath;
    SDate m_nextRun;
    SDate m_nextRunFrom;   // the moment m_nextRun was worked out at
    bool m_bLogProcWasRunning = false;
    bool m_bRunLogProcNow = false;
    bool m_checking = false;
    bool m_lookOut = false;
    quint64 m_checkId = 0;   // the check whose look the loop waits for; a look of an earlier one is stale
    Check m_check;
    // Set by Disarm: a check still out starts nothing once closing went ahead.
    std::shared_ptr<std::atomic<bool>> m_standDown = std::make_shared<std::atomic<bool>>(false);
    SDate m_lastFailureReport;
};
