// The capture program as harvestor builds it: the start-up's own windows, then the main window
// with every hook the program fills (ProgramHooks) and its settings dialog roads. main.cpp builds
// the program through here, and so does every test that drives the main window, its menus or its
// options, so the tests run on the program's own wiring.
#pragma once

#include "capture/shell/app/programhooks.h"
#include "capture/shell/core/programsettings.h"

#include <memory>

class CaptureStartup;
class LogSettingsHooks;
class StartSplash;
class TerminationSignals;
class frmAVCapture;

class CaptureProgram {
public:
    // The start-up's windows: a settings backup restored ("/RESTOREBACKUP"), the boxes, the
    // update notice in the text viewer and, unless nobody could answer its pages, the first-run
    // setup wizard.
    static void PrepareStartup(CaptureStartup& startup, bool firstRunWizard);
    // The start's splash window shows the start-up's actions and gives way to the first-run
    // wizard, the start-up's boxes and the update notice while they are shown.
    static void AttachSplash(CaptureStartup& startup, StartSplash& splash);

    // The start's program-wide settings step (the splash shows "Loading Settings"), then its main
    // window step: the splash shows "Loading Front End" while the main window is made with the
    // program's hooks and settings; its load is the caller's next step. splash: the start's
    // splash window, or none.
    explicit CaptureProgram(StartSplash* splash = nullptr);
    // Unloads the main window when it has not unloaded yet.
    ~CaptureProgram();
    CaptureProgram(const CaptureProgram&) = delete;
    CaptureProgram& operator=(const CaptureProgram&) = delete;

    frmAVCapture& window() { return *m_window; }
    // From here the start's windows that come after the main window (the update notice) open on
    // the main window's screen.
    void OwnTheStartsLaterWindows(CaptureStartup& startup);

    // The program's event loop ends once the main window has unloaded, however it came to unload.
    void QuitWhenUnloaded();
    // From here each termination signal closes the main window in order, as the system's shutdown
    // does, whatever window the operator has open over it. heldSignal: one that came while the
    // program was still starting (0: none); the window then closes as soon as the event loop runs.
    void CloseOnTermination(TerminationSignals& termination, int heldSignal = 0);
    // From here the program's stop, however it comes (a termination signal, the operator's exit,
    // the session's end), ends in order within ProgramThreads::kStopMs whatever a disk does, and
    // the stop watch ends the process should it not (unless the stop waits for every conversion,
    // as the store may ask of a stop by the system). A window's wait under way when the stop
    // begins ends at once, not done, and nothing of a window waits after it (LoopWait::EndForTheStop).
    void BoundTheStop();
    // The settings the program runs with (read from the store at its start and by its window's
    // load; an options Apply changes them).
    ProgramSettings& settings() { return m_settings; }
    // The per-log settings dialog's roads (the add-log road, the log windows' settings buttons).
    LogSettingsHooks& logSettings() { return *m_logSettings; }

private:
    void LoadSettings(StartSplash* splash);
    void beginStop(bool everyConversion);

    ProgramSettings m_settings;
    ProgramHooks m_hooks;
    std::unique_ptr<frmAVCapture> m_window;
    std::unique_ptr<LogSettingsHooks> m_logSettings;
    bool m_boundStops = false;
};
