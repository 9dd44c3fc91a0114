// Puts the setup wizard into the capture program: the first-run wizard at start-up, the add-log
// wizard of the main window and the edit-log wizard of a log window's settings button.
#pragma once

class CaptureStartup;
struct MainWindowHooks;

void InstallWizardHooks(CaptureStartup& startup, MainWindowHooks& hooks);
