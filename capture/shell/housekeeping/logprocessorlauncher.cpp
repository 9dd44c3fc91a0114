// The log processor start check.
#include "capture/shell/housekeeping/logprocessorlauncher.h"

#include "platform/widgetry/offloop.h"

#include "capture/engine/clogrecorder.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/shell/housekeeping/housekeepinghost.h"
#include "shared/general/settingskeys.h"
#include "shared/logmodel/cstream.h"
#include "platform/errors/raisederror.h"
#include "platform/widgetry/childprocess.h"
#include "platform/widgetry/datetimeutilities.h"
#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/winmsg/singlecopylock.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/logprocessorlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cmath>

// Neither timer runs yet: Arm starts the repeating check, and beginCheck starts the single-shot
// bound anew for each look.
LogProcessorLauncher::LogProcessorLauncher(IHousekeepingHost& host, QObject* parent)
    : QObject(parent), m_host(host), m_timer(this)
{
    m_timer.setInterval(kCheckIntervalMs);
    connect(&m_timer, &platform::ClockTimer::timeout, this, &LogProcessorLauncher::CheckNow);
    m_lookBound.setSingleShot(true);
    m_lookBound.setInterval(kLockLookBoundMs);
    connect(&m_lookBound, &platform::ClockTimer::timeout, this, &LogProcessorLauncher::lookTimedOut);
}

// The stand-down flag is cleared before the timer starts, as a check made with the flag set would
// end without starting anything.
void LogProcessorLauncher::Arm()
{
    m_standDown->store(false);
    m_timer.setInterval(kCheckIntervalMs);
    m_timer.start();
}

// Stopping the timer does not call back a check already out. The flag does: looked reads it on the
// loop, and the worker reads it again just before the start.
void LogProcessorLauncher::Disarm()
{
    m_standDown->store(true);
    m_timer.stop();
}

QString LogProcessorLauncher::CaptureKey()
{
    return SettingsKeys::kCaptureKey;
}

// The shared folder wins when both programs exist and also when neither does, so a "File not
// found" message then names the shared path.
QString LogProcessorLauncher::DefaultProgramPath()
{
    const QString shared = FileSystem::SpecialFolder(FileSystem::CommonProgramFiles) + QStringLiteral("/Brindle Shared/Arvo v4/agetrim");
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("agetrim"));
    // A build keeps the log processor beside the capture program; an installation in the shared folder.
    if (!QFileInfo(shared).isFile() && QFileInfo(beside).isFile())
        return beside;
    return shared;
}

QString LogProcessorLauncher::programPath() const
{
    return m_programPath.isEmpty() ? DefaultProgramPath() : m_programPath;
}

void LogProcessorLauncher::setProgramPath(const QString& path)
{
    m_programPath = path;
}

// Levels other than 10 and 5 add no debug switch. Level 5 gives "/DEBUG", "/SILENT" and the key,
// in that order.
QStringList LogProcessorLauncher::Arguments(int debugLevel)
{
    QStringList arguments;
    if (debugLevel == 10)
        arguments << QStringLiteral("/DEBUGFULL");
    else if (debugLevel == 5)
        arguments << QStringLiteral("/DEBUG");
    arguments << QStringLiteral("/SILENT") << CaptureKey();
    return arguments;
}

// With logProcStart 15, 10:20:30 plus an hour is 40830 s; cut to the hour that is 39600, and 900
// more gives 40500, or 11:15:00. At 10:50 the result is 11:15 as well, so the wait can be much
// shorter than an hour.
SDate LogProcessorLauncher::NextRunAfter(const SDate& now, int logProcStart)
{
    SDate next = DateTimeUtilities::AdjustSDate(DateTimeUtilities::AddSeconds(3600.0f, now));
    const double whole = std::nearbyint(double(next.Seconds));   // the default rounding mode: halves to even
    const qint64 hourStart = qint64(whole) / 3600 * 3600;
    next.Seconds = float(hourStart + qint64(logProcStart) * 60);
    // 10:59:59.6 + 1 h rounds to 24:00:00 of the day: carried into the next day.
    return DateTimeUtilities::AdjustSDate(next);
}

// A due time of 11:15 with a new minute 40 goes from 40500 to 39600 + 2400 = 42000, or 11:40.
// Should the new minute have passed already, the next tick finds the run due. The limit to 0-59
// keeps the result within its hour.
void LogProcessorLauncher::StartMinuteChanged(int logProcStart)
{
    if (m_nextRun.Day == 0)
        return;   // not worked out yet: the first check works it out with the new minute
    const qint64 hourStart = qint64(std::nearbyint(double(m_nextRun.Seconds))) / 3600 * 3600;
    m_nextRun.Seconds = float(hourStart + qint64(qBound(0, logProcStart, 59)) * 60);
    WriteDebugLog(QStringLiteral("nextRun moved to ") + DateTimeUtilities::FormatSDate(m_nextRun), dlProcedure);
}

// The recorder is tested because a number may have no log, and the stream because a recorder may
// have none.
void LogProcessorLauncher::addToEnabledHistories(const QString& text)
{
    const int count = m_host.GetLogCount();
    for (int n = 1; n <= count; ++n) {
        CLogRecorder* recorder = m_host.GetLogRecorder(n);
        if (recorder && recorder->Stream() && recorder->Stream()->Enabled())
            recorder->AddToEventHistory(text);
    }
}

// Runs on a worker, so it is static and works from its arguments alone. A pid of 0 counts as a
// failed start, with the reason left in failure.
bool LogProcessorLauncher::start(const QString& program, const QStringList& arguments, bool shell, QString& failure,
                                 qint64& pid)
{
    if (!QFileInfo(program).isFile()) {
        failure = QStringLiteral("File not found: ") + program;
        return false;
    }
    // The shell's start runs it in its own folder.
    pid = platform::ChildProcess::StartDetached(program, arguments, shell ? QFileInfo(program).absolutePath() : QString(),
                                                &failure);
    return pid != 0;
}

LogProcessorLauncher::Outcome LogProcessorLauncher::lookForRunningCopy()
{
    Outcome outcome;
    // The log processor holds its single-copy lock while it runs: tried, never waited for, and
    // nothing of another process is read (a process stuck on a dead share would hold the look).
    QString problem;
    switch (platform::SingleCopyLock(LogProcessorLock::FileName()).isHeldElsewhere(&problem)) {
    case platform::SingleCopyLock::Result::HeldElsewhere:
        outcome.running = true;
        break;
    case platform::SingleCopyLock::Result::Failed:
        // A failed look is not taken for "none runs": looked ends the check on any failure text,
        // so no second copy is started on a guess.
        outcome.failure = QStringLiteral("whether it runs cannot be told: ") + problem;
        break;
    case platform::SingleCopyLock::Result::Acquired:
        // The lock was free: outcome keeps its defaults, and neither running nor a failure is what
        // lets looked go on to the start.
        break;
    }
    return outcome;
}

void LogProcessorLauncher::raiseHardwareAlert(const QString& failure)
{
    qint16 total = 0;
    qint16 inputs = 0;
    qint16 outputs = 0;
    qint32 lineId = 0;
    try {
        const HardwareUnit& unit = HardwareAPI::Unit(1);
        if (HardwareAPI::QueryAdvantechDevice(unit.CardType, unit.CardBaseAddress, total, inputs, outputs, true))
            lineId = outputs;
    } catch (const RaisedError& e) {
        WriteDebugLog(QStringLiteral("Hardware alert query failed: ") + e.Description, dlProcedure);
    }
    if (lineId > 0) {
        HardwareAPI::SetOutputLine(qint16(lineId), 0);
        return;
    }
    // No line to switch: without a report nobody would learn that the hourly run stopped.
    const SDate now = DateTimeUtilities::Now();
    // A failing start is tried again every 5 s, up to 720 times an hour, and would flood the error
    // list. take clears the time of the last report after a good start, so a new breakdown is
    // reported at once.
    if (m_lastFailureReport.Day != 0 && DateTimeUtilities::SecondsSince(m_lastFailureReport) < kFailureReportSeconds)
        return;
    m_lastFailureReport = now;
    m_host.SetError(QStringLiteral("The Log Processor could not be started (") + failure + QLatin1Char(')'));
}

void LogProcessorLauncher::CheckNow()
{
    try {
        const ProgramWideSettings settings = m_host.Settings();   // one tick sees one set of values
        const int logProcStart = qBound(0, int(settings.LogProcStart), 59);
        // Comes before the early return, so a clock that was set back is followed even while a
        // check is out or the timers are disabled.
        followSetClock(logProcStart);
        // A start out (this check's or a manual one) is seen by the next tick once it is back; a
        // look given up on is not asked again until it has come back.
        if (m_host.DisableTimers() || m_checking || m_lookOut)
            return;
        // Day 0 means that no due time is worked out yet, so the first check after the program's
        // start goes ahead at once.
        if (!m_bRunLogProcNow && m_nextRun.Day != 0 &&
            !DateTimeUtilities::IsLater(DateTimeUtilities::Now(), m_nextRun)) {
            WriteDebugLog(QStringLiteral("Not past nextRun"), dlBuffer);
            return;
        }
        m_timer.setInterval(kCheckIntervalMs);
        // Cleared only here, once the check really begins; a RunNow that met a check already out
        // is still pending at the next tick. A forced start that fails is not forced again and
        // waits for the due time.
        m_bRunLogProcNow = false;
        beginCheck({programPath(), Arguments(GeneralUtilities::DebugLevel()), m_host.ShellLogProc(), logProcStart, {}});
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("ERROR in the log processor start check: ") + QString::fromLocal8Bit(e.what()), dlAlways);
    }
}

void LogProcessorLauncher::followSetClock(int logProcStart)
{
    // Worked out at 14:20, the run is due at 15:15; with the clock put back to 11:20 it becomes
    // 12:15 for start minute 15. A clock put forward needs nothing, since the due time is then
    // simply past.
    if (m_nextRun.Day == 0 || !DateTimeUtilities::IsLater(m_nextRunFrom, DateTimeUtilities::Now()))
        return;
    // The wall clock was set back before the moment the due time was worked out at: the due time
    // counted from then would skip the runs of the hours between.
    setNextRun(logProcStart);
    WriteDebugLog(QStringLiteral("The clock was set back: nextRun calculated at ") + DateTimeUtilities::FormatSDate(m_nextRun),
                  dlProcedure);
}

void LogProcessorLauncher::setNextRun(int logProcStart)
{
    // One reading of the clock serves both fields, as followSetClock compares the present time
    // with the very moment the due time came from.
    m_nextRunFrom = DateTimeUtilities::Now();
    m_nextRun = NextRunAfter(m_nextRunFrom, logProcStart);
}

// Callers make sure that neither flag is set. m_checking lasts until the outcome is taken,
// m_lookOut until the worker's look returns; after a timeout the first is false while the second
// still holds off new checks.
void LogProcessorLauncher::beginCheck(Check check)
{
    m_checking = true;
    m_lookOut = true;
    m_check = std::move(check);
    const quint64 id = ++m_checkId;
    m_lookBound.start();
    OffLoop::Then(OffLoop::Look(QStringLiteral("the log processor's lock look"), [] { return lookForRunningCopy(); }), this,
                  [this, id](QFuture<Outcome> look) {
                      // Done before the id is compared, so a late answer frees the launcher too;
                      // otherwise no check could begin again after a timeout.
                      m_lookOut = false;
                      // A look that threw or was cancelled has no result to fetch, so it is turned
                      // into a failure and the check still ends.
                      if (look.isCanceled() || look.resultCount() == 0) {
                          Outcome failed;
                          failed.failure = QStringLiteral("whether it runs cannot be told: the look at its lock failed");
                          looked(id, failed);
                      } else {
                          looked(id, look.result());
                      }
                  });
}

void LogProcessorLauncher::looked(quint64 id, const Outcome& look)
{
    if (id != m_checkId || !m_checking) {
        WriteDebugLog(QStringLiteral("The look for a running log processor has come back after it was given up"), dlProcedure);
        return;
    }
    // The bound covers the look alone, not the start that follows.
    m_lookBound.stop();
    if (look.running || !look.failure.isEmpty() || m_standDown->load()) {
        Outcome outcome = look;
        // Only the stand-down brought us here, so a reason is filled in for the log line of a
        // manual start.
        if (!look.running && look.failure.isEmpty())
            outcome.failure = QStringLiteral("closing went ahead");
        endCheck(m_check, outcome);
        return;
    }
    const Check check = m_check;
    // The worker gets its own copy of the check and shares ownership of the flag, so it reads no
    // member of the launcher from another thread.
    OffLoop::Run(QStringLiteral("the log processor's start"), this, [check, standDown = m_standDown] {
        Outcome outcome;
        if (*standDown) {
            outcome.failure = QStringLiteral("closing went ahead");
            return outcome;
        }
        try {
            outcome.started = start(check.program, check.arguments, check.shell, outcome.failure, outcome.pid);
        } catch (const std::exception& e) {
            outcome.failure = QString::fromLocal8Bit(e.what());
        }
        return outcome;
    }, [this, check](const Outcome& outcome) { endCheck(check, outcome); });
}

void LogProcessorLauncher::lookTimedOut()
{
    // m_lookOut is left set on purpose of the rule that one look is out at a time: CheckNow and
    // StartManually refuse until the late answer clears it.
    if (!m_checking || !m_lookOut)
        return;
    ++m_checkId;   // its answer, should it come, is no longer waited for
    Outcome outcome;
    outcome.failure = QStringLiteral("whether it runs cannot be told: the look at its lock did not answer in %1 s")
                          .arg(kLockLookBoundMs / 1000);
    endCheck(m_check, outcome);
}

// Every check that was begun ends here. A manual one is answered through done and changes neither
// the due time nor the histories; an hourly one goes to take, unless closing went ahead. The flag
// is cleared outside the try, so an exception from done cannot leave it set.
void LogProcessorLauncher::endCheck(const Check& check, const Outcome& outcome)
{
    m_checking = false;
    try {
        if (check.done) {
            if (!outcome.running && !outcome.started)
                WriteDebugLog(QStringLiteral("Manual log processor start failed: ") + outcome.failure, dlAlways);
            check.done(outcome.running ? ManualOutcome::AlreadyRunning
                                       : outcome.started ? ManualOutcome::Started : ManualOutcome::Failed);
        } else if (!m_standDown->load()) {
            take(outcome, check.program, check.shell, check.logProcStart);
        }
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("ERROR in the log processor start check: ") + QString::fromLocal8Bit(e.what()), dlAlways);
    }
    emit checked();
}

void LogProcessorLauncher::take(const Outcome& outcome, const QString& program, bool shell, int logProcStart)
{
    if (outcome.running) {
        // Only a missing due time is filled in. One that is past stays past, so each tick looks
        // again and the run starts soon after the other copy ends.
        if (m_nextRun.Day == 0)
            setNextRun(logProcStart);
        m_bLogProcWasRunning = true;
        WriteDebugLog(QStringLiteral("Log processor still running"), dlProcedure);
        return;
    }
    if (outcome.started) {
        addToEnabledHistories((shell ? QStringLiteral("Shelled") : QStringLiteral("Spawned")) +
                              QStringLiteral(" Log Processor"));
        m_bLogProcWasRunning = false;
        m_lastFailureReport = SDate();
        // Counted from the start itself, not from the old due time: a run due at 11:15 that could
        // start only at 13:40 is followed by 14:15, and the hours between are not made up.
        setNextRun(logProcStart);
        WriteDebugLog(QStringLiteral("nextRun calculated at ") + DateTimeUtilities::FormatSDate(m_nextRun), dlProcedure);
        emit started(outcome.pid);
        return;
    }
    WriteDebugLog(QStringLiteral("Log processor start failed: ") + outcome.failure, dlAlways);
    // The first failure after a copy was seen running goes to the histories only. The flag is then
    // cleared, so the next failure in a row raises the alert. The due time is left alone, which
    // keeps the start due.
    if (m_bLogProcWasRunning) {
        addToEnabledHistories(QStringLiteral("Could not run ") + QFileInfo(program).fileName());
        m_bLogProcWasRunning = false;
    } else {
        raiseHardwareAlert(outcome.failure);
    }
}

// Both refusals call done before this method returns; otherwise it is called when the check ends.
// The due time and DisableTimers are not consulted.
void LogProcessorLauncher::StartManually(const QStringList& arguments, std::function<void(ManualOutcome)> done)
{
    if (m_checking) {
        WriteDebugLog(QStringLiteral("Manual log processor start: a start is already under way"), dlProcedure);
        done(ManualOutcome::UnderWay);
        return;
    }
    if (m_lookOut) {
        WriteDebugLog(QStringLiteral("Manual log processor start failed: the last look at its lock has not come back"),
                      dlAlways);
        done(ManualOutcome::Failed);
        return;
    }
    // Shell is false, and the start minute 0 goes unused, because a check with done does not reach
    // take.
    beginCheck({programPath(), arguments, false, 0, std::move(done)});
}

// Stopping and restarting the timer puts the next tick a full interval after this check. A timer
// that was not armed stays off.
void LogProcessorLauncher::RunNow()
{
    const bool wasArmed = m_timer.isActive();
    m_timer.stop();
    m_bRunLogProcNow = true;
    CheckNow();
    if (wasArmed)
        m_timer.start();
}
