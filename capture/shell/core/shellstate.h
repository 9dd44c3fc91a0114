// Program-wide state of the capture program that several of its parts read: the switches of the
// command line and whether the program is closing.
#pragma once

#include "capture/shell/core/capturecommandline.h"

namespace ShellState {

// The command line the program started with.
const CaptureCommandLine& Switches();
void setSwitches(const CaptureCommandLine& cmd);

// True once the program has begun to close: disk checks and log error reports stand down.
bool ShuttingDown();
void setShuttingDown(bool value);

}  // namespace ShellState
