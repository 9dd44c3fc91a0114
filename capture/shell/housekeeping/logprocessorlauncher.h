// The hourly start of the log processor: every 5 s it checks whether the next run is due, starts
// the program with an argument list when no copy of it runs, notes the start in every enabled
// log's history and works out the next due time (the next hour plus LogProcStart minutes).
#pragma once

#include "platform/clock/clock.h"
#include "platform/widgetry/sdate.h"

#include <QObject>
#include <QString>
#include <QStringList>

class IHousekeepingHost;

class LogProcessorLauncher : public QObject {
    Q_OBJECT
public:
    static constexpr int kCheckIntervalMs = 5000;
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

signals:
    // A start went ahead (the process id, 0 when not known).
    void started(qint64 pid);

private:
    bool start(bool shell, QString& failure, qint64& pid);
    void addToEnabledHistories(const QString& text);
    void raiseHardwareAlert(const QString& failure);

    IHousekeepingHost& m_host;
    platform::ClockTimer m_timer;
    QString m_programPath;
    SDate m_nextRun;
    bool m_bLogProcWasRunning = false;
    bool m_bRunLogProcNow = false;
    SDate m_lastFailureReport;
};
