// The setup wizard's places in the capture program.
#include "capture/shell/app/wizardhooks.h"

#include "capture/engine/clogrecorder.h"
#include "capture/shell/core/capturestartup.h"
#include "capture/shell/core/programsettings.h"
#include "capture/shell/logwindow/core/logwindowhooks.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/mainwindowhooks.h"
#include "capture/wizard/windows/frmwizard.h"
#include "platform/errors/raisederror.h"
#include "shared/general/bdgeneral.h"

#include <QApplication>

namespace {

// Searches the live top-level widgets on each call instead of keeping a pointer, so a closed and
// deleted window is not handed out; null when there is none.
frmAVCapture* mainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<frmAVCapture*>(w))
            return main;
    }
    return nullptr;
}

// The recorder of a log of the main window, for the commit's hand-over to a running log.
CLogRecorder* recorderOf(qint16 logNum)
{
    frmAVCapture* main = mainWindow();
    if (!main)
        return nullptr;
    // A RaisedError from the lookup ends here as a debug log line and a null result, the same
    // answer as with no main window.
    try {
        return main->Logs().GetLogRecorder(logNum);
    } catch (const RaisedError& e) {
        WriteDebugLog(QStringLiteral("Setup wizard: no recorder for log %1: %2").arg(logNum).arg(e.Description), 5);
    }
    return nullptr;
}

}  // namespace

// The lambdas capture nothing, so they can run long after this call has returned and its
// references are gone.
void InstallWizardHooks(CaptureStartup& startup, MainWindowHooks& hooks)
{
    startup.runFirstRunWizard = [] {
        frmWizard wizard;
        wizard.StartMainWizard();
        // Reloaded whatever the outcome, as no result is looked at here; the two hooks below
        // reload only after a finished wizard.
        ProgramSettings::instance().ReloadSystemDirectory();
    };
    hooks.addLogWizard = [](CLogRecorder& recorder, bool& startNow) {
        // Both are dereferenced below; without either, no wizard is made and startNow keeps the
        // caller's value.
        if (!recorder.Log() || !recorder.Stream())
            return false;
        frmWizard wizard(mainWindow());
        wizard.setRecorderLookup(recorderOf);
        const bool finished = wizard.StartAddLogWizard(*recorder.Log(), *recorder.Stream(), startNow);
        if (finished)
            ProgramSettings::instance().ReloadSystemDirectory();
        return finished;
    };
    // Held by value, the shared pointers keep the log and stream alive until the wizard returns.
    LogWindowHooks::startEditLogWizard() = [](std::shared_ptr<CLog> log, std::shared_ptr<CStream> stream) {
        if (!log || !stream)
            return;
        frmWizard wizard(mainWindow());
        wizard.setRecorderLookup(recorderOf);
        if (wizard.StartEditLogWizard(*log, *stream))
            ProgramSettings::instance().ReloadSystemDirectory();
    };
}
