// Program-wide state of the capture program.
#include "capture/shell/core/shellstate.h"

namespace {
CaptureCommandLine g_switches;
bool g_shuttingDown = false;
}  // namespace

namespace ShellState {

const CaptureCommandLine& Switches() { return g_switches; }
void setSwitches(const CaptureCommandLine& cmd) { g_switches = cmd; }
bool ShuttingDown() { return g_shuttingDown; }
void setShuttingDown(bool value) { g_shuttingDown = value; }

}  // namespace ShellState
