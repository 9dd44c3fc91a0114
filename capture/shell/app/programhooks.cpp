// The capture program's answers to its main window.
#include "capture/shell/app/programhooks.h"

#include "capture/engine/clogrecorder.h"
#include "capture/logsettings/windows/frmdiskspacecalc.h"
#include "capture/logsettings/windows/udiskspacecalc.h"
#include "capture/shell/app/logsettingshooks.h"
#include "capture/shell/core/programsettings.h"
#include "capture/shell/periphery/windows/startsplash.h"
#include "capture/shell/windows/captureoptionshost.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/wizard/windows/frmwizard.h"
#include "directories/core/locallogs.h"
#include "directories/windows/showlocaldirectorymanager.h"
#include "shared/logmodel/cstream.h"
#include "platform/errors/raisederror.h"
#include "platform/widgetry/windows/windowwait.h"
#include "shared/general/bdgeneral.h"
#include "shared/logmodel/clog.h"

#include <QPointer>

// Only the splash is known at this point, and it may be null. The window and settings pointers
// stay null until attach, so the methods below test a pointer before they dereference it.
ProgramHooks::ProgramHooks(StartSplash* splash) : m_splash(splash) {}

void ProgramHooks::attach(frmAVCapture* window, LogSettingsHooks* logSettings)
{
    // Both are kept as plain pointers and never deleted here, so they must stay alive as long as
    // these hooks can be called.
    m_window = window;
    m_logSettings = logSettings;
}

// ---- splash ----

void ProgramHooks::SplashAction(const QString& text)
{
    if (m_splash)
        m_splash->setAction(text);
}

void ProgramHooks::SplashStepDone(int index, const QString& key, const QString& caption)
{
    if (m_splash)
        m_splash->setStepDone(index, key, caption);
}

bool ProgramHooks::SplashLoaded() const
{
    // False covers both cases: no splash was given, or the one given is not loaded.
    return m_splash && m_splash->isLoaded();
}

void ProgramHooks::SetSplashFloating(bool floating)
{
    if (m_splash)
        m_splash->setFloating(floating);
}

void ProgramHooks::UnloadSplash()
{
    if (m_splash)
        m_splash->Unload();
}

// ---- adding and editing logs ----

CLogRecorder* ProgramHooks::recorderOf(qint16 logNum) const
{
    if (!m_window)
        return nullptr;
    // A RaisedError from the lookup becomes a debug line and nullptr, so one bad log number does
    // not end the planner's loop over all logs. Other exception types still pass through.
    try {
        return m_window->Logs().GetLogRecorder(logNum);
    } catch (const RaisedError& e) {
        WriteDebugLog(QStringLiteral("No recorder for log %1: %2").arg(logNum).arg(e.Description), dlProcedure);
    }
    return nullptr;
}

bool ProgramHooks::RunAddLogWizard(CLogRecorder& recorder, bool& startNow)
{
    // The wizard takes the log and stream by reference, so both must exist before they are
    // dereferenced below. On this early return startNow keeps the caller's value.
    if (!recorder.Log() || !recorder.Stream())
        return false;
    frmWizard wizard(m_window);
    wizard.setRecorderLookup([this](qint16 n) { return recorderOf(n); });
    wizard.setProgramSettings(m_window ? &m_window->Settings() : nullptr);
    return wizard.StartAddLogWizard(*recorder.Log(), *recorder.Stream(), startNow);
}

// Taking the shared pointers by value keeps the log and stream alive while the wizard works on
// references to them.
void ProgramHooks::RunEditLogWizard(std::shared_ptr<CLog> log, std::shared_ptr<CStream> stream)
{
    if (!log || !stream)
        return;
    frmWizard wizard(m_window);
    wizard.setRecorderLookup([this](qint16 n) { return recorderOf(n); });
    wizard.setProgramSettings(m_window ? &m_window->Settings() : nullptr);
    wizard.StartEditLogWizard(*log, *stream);
}

bool ProgramHooks::RunLogSettings(qint16 logNum)
{
    // With no settings roads attached the answer is false, the same as when the operator cancels.
    return m_logSettings && m_logSettings->RunForNewLog(logNum);
}

ILogSettingsForm* ProgramHooks::FindLogSettings(qint16 logNum)
{
    return m_logSettings ? m_logSettings->Find(logNum) : nullptr;
}

void ProgramHooks::OpenLogSettings(qint16 logNum, QWidget* owner)
{
    if (m_logSettings)
        m_logSettings->Open(logNum, owner);
}

// ---- menu commands ----

void ProgramHooks::OpenOptions()
{
    if (m_window)
        OpenCaptureOptions(*m_window);
}

void ProgramHooks::OpenDiskSpacePlanner()
{
    if (!m_window)
        return;
    frmAVCapture& main = *m_window;
    // Closing the planner unloads it, so every use starts from the logs as they are now.
    auto* planner = new frmDiskSpaceCalc(&main);
    planner->setAttribute(Qt::WA_DeleteOnClose);
    planner->setWindowModality(Qt::ApplicationModal);
    // Passing main as the context object drops the connection if the main window is destroyed
    // first.
    QObject::connect(planner, &frmDiskSpaceCalc::SaveLog, &main, [&main](CLog& log) { main.m_frmDSC_SaveLog(log); });
    // Log numbers start at 1, so a count of 3 asks for logs 1, 2 and 3.
    for (int n = 1; n <= main.Logs().GetLogCount(); ++n) {
        CLogRecorder* recorder = recorderOf(qint16(n));
        // A log waiting for its folder, or still being loaded, has only defaults here, which a save
        // would write there.
        if (recorder && recorder->Log() && recorder->Stream() && !recorder->FolderUnavailable())
            planner->uDiskSpaceCalc1()->AddLog(recorder->Stream()->LogPath(), *recorder->Log());
    }
    // Closing deletes the planner, which sets this QPointer to null. The delete after the wait
    // then does nothing, but it still frees a planner that was only hidden.
    QPointer<frmDiskSpaceCalc> open(planner);
    planner->show();
    WaitUntilHidden(open);
    delete open;
}

void ProgramHooks::OpenDirectoryManager(int mode)
{
    // The menu command has just filled the local log table.
    QStringList names, paths;
    // Log numbers start at 1 but list positions at 0: log 1 lands at index 0 in both lists.
    for (int n = 1; n <= LocalLogs::kLoggers; ++n) {
        names << LocalLogs::LocalLogNames(n);
        paths << LocalLogs::LocalLogPaths(n);
    }
    ShowLocalDirectoryManager(m_window, mode, names, paths, m_window ? m_window->Settings().SystemDirectory() : QString());
}
