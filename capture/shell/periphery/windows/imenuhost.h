// What the menu bar needs of the main window that carries it: its logs and the commands it owns.
#pragma once

#include <QString>
#include <QStringList>

class QMainWindow;

class IMenuHost {
public:
    virtual ~IMenuHost() = default;

    virtual QMainWindow* MenuWindow() = 0;
    // Logs 1..GetLogCount().
    virtual int GetLogCount() const = 0;
    virtual bool HasRecorder(int logNum) const = 0;
    virtual QString LogName(int logNum) const = 0;
    virtual QString LogFolder(int logNum) const = 0;      // where the log records
    virtual QString ClientFolder(int logNum) const = 0;   // the folder client programs reach it through
    virtual bool StreamEnabled(int logNum) const = 0;
    virtual void SetAutoStart(int logNum, bool on) = 0;
    virtual void SaveStreamSettings(int logNum, int flags) = 0;
    // True when the log was deleted (the operator may decline).
    virtual bool DeleteLog(int logNum) = 0;

    // Commands the main window owns.
    virtual void AddNewLog(int logNum) = 0;
    virtual void SetAutoLockTimer(bool on) = 0;
    virtual void ShowErrorList() = 0;
    virtual void ShowZirLog() = 0;
    virtual void RunLogProcessorNow() = 0;
    virtual void ToggleSystemLock() = 0;
    virtual void ArrangeWindows(int arrangement) = 0;   // 0 cascade, 1 tile horizontally, 2 tile vertically
    virtual void Exit() = 0;
    // Windows of other parts, each shown modally: the options window, the disk space planner over
    // every log, the directory manager on the local log table (mode 1: the system directory,
    // 2: a directory file the operator chooses).
    virtual void OpenOptions() = 0;
    virtual void OpenDiskSpacePlanner() = 0;
    virtual void OpenDirectoryManager(int mode) = 0;
    // The operator did something: the automatic lock starts counting again.
    virtual void RecordActivity() = 0;

    virtual QString SystemDirectoryFile() const = 0;
    virtual QStringList CommandLine() const = 0;
};
