// The capture program as harvestor builds it.
#include "capture/shell/app/captureprogram.h"

#include "capture/options/core/cbackup.h"
#include "capture/options/windows/frmoptions.h"
#include "capture/shell/app/logsettingshooks.h"
#include "capture/shell/core/capturestartup.h"
#include "capture/shell/core/logsettingsrefusals.h"
#include "capture/shell/core/programsettings.h"
#include "capture/shell/core/terminationsignals.h"
#include "capture/shell/periphery/windows/frmprintpreview.h"
#include "capture/shell/periphery/windows/startsplash.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/wizard/windows/frmwizard.h"
#include "platform/widgetry/loopwait.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/programthreads.h"

#include <QCoreApplication>

// Wires the program together and takes it apart again. The static functions fill the start-up's
// callbacks; the constructor then loads the settings, makes the main window and attaches the
// hooks. The later calls connect the window's signals: unloading ends the event loop, and a
// termination signal or the window's own stop leads to beginStop once BoundTheStop has set
// m_boundStops. The destructor unloads the window if need be and releases the parts in an order
// that leaves no hook pointing at a destroyed one.
void CaptureProgram::PrepareStartup(CaptureStartup& startup, bool firstRunWizard)
{
    startup.restoreBackup = [] {
        // The folder browser and the refusal box first: without them every restore is cancelled.
        InstallBackupWindowHooks();
        CBackup backup;
        backup.RestoreBackup(0);
    };
    startup.messageBox = [](const QString& prompt, int style, const QString& title) { return MsgBox(prompt, style, title); };
    startup.showUpdateNotice = [](const QString& file, const QString& title) { frmPrintPreview::DisplayFile(file, title, 0); };
    if (firstRunWizard) {
        startup.runFirstRunWizard = [] {
            frmWizard wizard;
            wizard.StartMainWizard();
        };
    }
}

// The callbacks hold the splash by reference, so it must live as long as the start-up may call
// them.
void CaptureProgram::AttachSplash(CaptureStartup& startup, StartSplash& splash)
{
    startup.splashAction = [&splash](const QString& text) { splash.setAction(text); };
    startup.splashGivesWay = [&splash](bool aside) { splash.setAside(aside); };
}

void CaptureProgram::LoadSettings(StartSplash* splash)
{
    WriteDebugLog(QStringLiteral("Loading Local Settings"), dlProcedure);
    if (splash)
        splash->setAction(QStringLiteral("Loading Settings"));
    m_settings.LoadGlobalSettings();
}

// The order matters: the window is built on the loaded settings, and both the refusals and the
// settings roads need the finished window. The hooks get their pointers last, so while the window
// is being constructed they have only the splash.
CaptureProgram::CaptureProgram(StartSplash* splash) : m_hooks(splash)
{
    LoadSettings(splash);
    WriteDebugLog(QStringLiteral("Loading Main Window"), dlProcedure);
    m_hooks.SplashAction(QStringLiteral("Loading Front End"));
    m_window = std::make_unique<frmAVCapture>(m_hooks, m_settings);
    LogSettingsRefusals::Install(m_window->Logs());
    m_logSettings = std::make_unique<LogSettingsHooks>(*m_window);
    m_hooks.attach(m_window.get(), m_logSettings.get());
}

void CaptureProgram::OwnTheStartsLaterWindows(CaptureStartup& startup)
{
    // Replaces the callback set by PrepareStartup, which opened the notice without an owner. It
    // keeps a plain pointer, so it must not be called once the window is destroyed.
    startup.showUpdateNotice = [window = m_window.get()](const QString& file, const QString& title) {
        frmPrintPreview::DisplayFile(file, title, 0, window);
    };
}

void CaptureProgram::QuitWhenUnloaded()
{
    // Queued, so the exit runs from the event loop after the code that emitted unloaded has
    // returned.
    QObject::connect(m_window.get(), &frmAVCapture::unloaded, m_window.get(), [] { QCoreApplication::exit(0); },
                     Qt::QueuedConnection);
}

void CaptureProgram::CloseOnTermination(TerminationSignals& termination, int heldSignal)
{
    frmAVCapture* window = m_window.get();
    QObject::connect(&termination, &TerminationSignals::terminationRequested, window, [this, window](int sig) {
        WriteDebugLog(QStringLiteral("Termination signal %1: closing").arg(sig), dlProcedure);
        // The bound counts from the signal, even while the close waits for a wait under it to end.
        if (m_boundStops && !window->isUnloaded())
            beginStop(ProgramSettings::ShutdownConversionSeconds() == ProgramSettings::kWaitForEveryConversion);
        window->RequestClose(frmAVCapture::UnloadMode::SystemShutdown);
    });
    if (heldSignal) {
        WriteDebugLog(QStringLiteral("Termination signal %1 held during start-up: closing").arg(heldSignal), dlProcedure);
        // Queued because the event loop may not be running yet; the request waits in the window's
        // queue until it does.
        QMetaObject::invokeMethod(
            window, [window] { window->RequestClose(frmAVCapture::UnloadMode::SystemShutdown); }, Qt::QueuedConnection);
    }
}

// A termination signal can reach beginStop twice, directly and again through the window's stopping
// signal; beginStop allows for that.
void CaptureProgram::BoundTheStop()
{
    m_boundStops = true;
    QObject::connect(m_window.get(), &frmAVCapture::stopping, m_window.get(), [this](bool everyConversion) {
        beginStop(everyConversion);
    });
}

// May be called repeatedly: waits are ended once, and the bounded stop starts once.
void CaptureProgram::beginStop(bool everyConversion)
{
    // What a window waits for is not done: the close it puts off goes on at once.
    if (!LoopWait::EndedForTheStop()) {
        if (LoopWait::Waiting() > 0)
            WriteDebugLog(QStringLiteral("The program stops: the waits under way end (%1 waits)").arg(LoopWait::Waiting()),
                          dlProcedure);
        LoopWait::EndForTheStop();
    }
    if (everyConversion) {
        // An earlier call may have armed the watch, which would cut the conversions short. The
        // return skips BeginStop, so a later call with false can still start the bounded stop.
        TerminationSignals::DisarmStopWatch();
        WriteDebugLog(QStringLiteral("The program stops once every conversion is made, however long that takes"), dlProcedure);
        return;
    }
    if (ProgramThreads::Stopping())
        return;
    ProgramThreads::BeginStop();
    TerminationSignals::ArmStopWatch();
    WriteDebugLog(QStringLiteral("The program stops within %1 s: what a disk holds longer is left behind")
                      .arg(ProgramThreads::kStopMs / 1000),
                  dlProcedure);
}

CaptureProgram::~CaptureProgram()
{
    // The unload still finds every road of the program (a log window may ask for its dialog).
    if (!m_window->isUnloaded())
        m_window->Unload();
    // The settings roads refer to the window, so they go first; attaching null then clears the
    // hooks' pointer to them. The window goes last here, while the hooks and settings it was built
    // with still exist.
    m_logSettings.reset();
    m_hooks.attach(m_window.get(), nullptr);
    LogSettingsRefusals::Remove();
    m_window.reset();
}
