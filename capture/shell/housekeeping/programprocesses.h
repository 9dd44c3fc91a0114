// Whether a program file is running, found by the processes' executables.
#pragma once

#include <QString>

namespace ProgramProcesses {

// True when a process of this user runs the program file folder + "/" + fileName (compared after
// resolving links; a program replaced on disk still counts).
bool IsProgramRunning(const QString& folder, const QString& fileName);

}  // namespace ProgramProcesses
