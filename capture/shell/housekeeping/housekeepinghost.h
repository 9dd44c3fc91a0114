// What the housekeeping timers and the e-mail notifications need of the main window: its logs, its
// error list, its message window and the program-wide settings they read at every tick.
#pragma once

#include <QString>
#include <QtGlobal>

class CLogRecorder;

// The program-wide values the housekeeping reads, as the main window holds them now.
struct HousekeepingSettings {
    int LogProcStart = 5;                // minutes past the hour of the hourly log processor start, 0 to 59
    bool CheckForLowDiskSpace = true;
    double LogDiskSpaceWarnLevel = 5;    // GB (1024^3 bytes) for volumes that hold a log
    double SysDiskSpaceWarnLevel = 2;    // GB for every other local volume
    bool DiskSpaceWarnEmail = true;
    double DiskSpaceShutdownLevel = 100; // MB (1024^2 bytes) below which a volume's logs are stopped
    bool DisableTimers = false;          // "/DISABLETIMERS": no log processor start check
    bool ShellLogProc = true;            // false with "/BDSHELLLOGPROC": started as a spawned child instead
};

class IHousekeepingHost {
public:
    virtual ~IHousekeepingHost() = default;

    virtual HousekeepingSettings Settings() const = 0;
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
