// Fills the main window's hooks with the periphery: the menu bar and its commands, the text
// viewer for the update notice, and the splash window of the start.
#pragma once

#include <functional>

class MainMenus;
class frmAVCapture;
class frmSplash;
struct MainWindowHooks;

namespace PeripheryHooks {

// The splash window the hooks drive (may be null: no splash); the caller keeps it.
void Install(MainWindowHooks& hooks, frmSplash* splash);
// The menu bar built on a main window (null before buildMenus ran).
MainMenus* Menus(const frmAVCapture& window);
// "Run Log Processor Now": filled by the part that runs the log processor.
void SetLogProcessorNow(std::function<void()> run);
// Shows the splash for the start: four pending steps, floating unless /UNFLOATSPLASH.
void ShowStartSplash(frmSplash& splash, bool unfloat);

}  // namespace PeripheryHooks
