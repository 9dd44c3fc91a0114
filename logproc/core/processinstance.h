// Whether a process id names a running copy of this program (the single-copy rule).
#pragma once

#include <QString>
#include <QtGlobal>

namespace ProcessInstance {
// True when a process with that id exists.
bool IsProcessRunning(qint64 pid);
// True when that process runs the same program file as this process. A stale id left by a copy
// that died, now reused by some other program, does not count.
bool IsSameProgramRunning(qint64 pid);
// The program file of a process ("" when unknown).
QString programOf(qint64 pid);
}
