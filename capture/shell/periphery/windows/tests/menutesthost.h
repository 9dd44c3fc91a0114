// A main window for the menu tests: logs held in a table, every command recorded.
#pragma once

#include <QMainWindow>
#include <QStringList>

#include "capture/shell/periphery/windows/imenuhost.h"

// Stands in for the main window in the menu tests. Questions are answered from a list of logs that
// the test fills, and commands are written as text to a list of calls, so a test can compare their
// names, arguments and order.
struct TestLog {
    QString name;
    QString folder;
    QString client;
    bool recorder = true;
    bool enabled = true;
};

class MenuTestHost : public QMainWindow, public IMenuHost {
public:
    QList<TestLog> logs;
    QStringList calls;
    QStringList commandLine;
    // When false, DeleteLog refuses, which lets a test follow the path where a log cannot be
    // removed.
    bool allowDelete = true;
    QString directoryFile;

    QMainWindow* MenuWindow() override { return this; }
    int GetLogCount() const override { return int(logs.size()); }
    // Logs are numbered from 1 and the list from 0, so n must lie between 1 and GetLogCount.
    bool HasRecorder(int n) const override { return logs.at(n - 1).recorder; }
    QString LogName(int n) const override { return logs.at(n - 1).name; }
    QString LogFolder(int n) const override { return logs.at(n - 1).folder; }
    QString ClientFolder(int n) const override { return logs.at(n - 1).client; }
    bool StreamEnabled(int n) const override { return logs.at(n - 1).enabled; }
    void SetAutoStart(int n, bool on) override { calls << QStringLiteral("AutoStart %1 %2").arg(n).arg(on); }
    void SaveStreamSettings(int n, int flags) override { calls << QStringLiteral("Save %1 %2").arg(n).arg(flags); }
    bool DeleteLog(int n) override
    {
        // Noted before the refusal below, so a refused attempt shows up in the calls too.
        calls << QStringLiteral("DeleteLog %1").arg(n);
        if (!allowDelete)
            return false;
        // The entry stays in the list and is only disabled, so the count and the other logs'
        // numbers hold: after DeleteLog(2) on three logs the count is still 3 and StreamEnabled(2)
        // is false.
        logs[n - 1].enabled = false;
        return true;
    }
    void AddNewLog(int n) override { calls << QStringLiteral("AddNewLog %1").arg(n); }
    void SetAutoLockTimer(bool on) override { calls << QStringLiteral("AutoLock %1").arg(on); }
    void ShowErrorList() override { calls << QStringLiteral("ErrorList"); }
    void ShowZirLog() override { calls << QStringLiteral("ZirLog"); }
    void RunLogProcessorNow() override { calls << QStringLiteral("LogProcessor"); }
    void ToggleSystemLock() override { calls << QStringLiteral("Lock"); }
    void ArrangeWindows(int a) override { calls << QStringLiteral("Arrange %1").arg(a); }
    void Exit() override { calls << QStringLiteral("Exit"); }
    void OpenOptions() override { calls << QStringLiteral("Options"); }
    void OpenDiskSpacePlanner() override { calls << QStringLiteral("Planner"); }
    void OpenDirectoryManager(int mode) override { calls << QStringLiteral("DirectoryManager %1").arg(mode); }
    void RecordActivity() override { calls << QStringLiteral("Activity"); }
    QString SystemDirectoryFile() const override { return directoryFile; }
    QStringList CommandLine() const override { return commandLine; }
};
