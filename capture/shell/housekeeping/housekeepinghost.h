// What the housekeeping timers and the e-mail notifications need of the main window: its logs, its
// error list, its message window and the program-wide settings they read at every tick.
#pragma once

#include "capture/options/core/programwidesettings.h"

#include <QString>
#include <QtGlobal>

class CLogRecorder;

class IHousekeepingHost {
public:
    virtual ~IHousekeepingHost() = default;

    // The program-wide values as the program holds them now.
    virtual const ProgramWideSettings& Settings() const = 0;
    // "/DISABLETIMERS": no log processor start check.
    virtual bool DisableTimers() const = 0;
    // False with "/BDSHELLLOGPROC": the log processor is started as a spawned child instead.
    virtual bool ShellLogProc() const = 0;
    // Logs are numbered 1 to GetLogCount(); a number without a log gives nullptr.
    virtual int GetLogCount() const = 0;
    virtual CLogRecorder* GetLogRecorder(int logNum) const = 0;
    // Stops a log as its window's stop does (whether it records or not).
    virtual void StopLog(int logNum) = 0;
    // One entry in the error list.
    virtual void SetError(const QString& text) = 0;
    // True once closing has gone ahead: the disk space check stands down.
    virtual bool ShuttingDown() const = 0;
    // The message window's handle in decimal, for the e-mail sending program's "/hwnd:".
    virtual QString MessageWindowHandle() const = 0;
};
