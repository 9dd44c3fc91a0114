// What the main window's menu bar reaches through the main window: its logs, the commands the window
// owns, and the windows of other parts the program opens (the DLS access log is kept here).
#pragma once

#include "capture/shell/periphery/windows/imenuhost.h"

#include <QPointer>

class MainWindowHooks;
class frmAVCapture;
class frmZIRLog;

class MainMenuHost : public IMenuHost {
public:
    MainMenuHost(frmAVCapture& window, MainWindowHooks& hooks) : m_w(window), m_hooks(hooks) {}

    QMainWindow* MenuWindow() override;
    int GetLogCount() const override;
    bool HasRecorder(int logNum) const override;
    QString LogName(int logNum) const override;
    QString LogFolder(int logNum) const override;
    QString ClientFolder(int logNum) const override;
    bool StreamEnabled(int logNum) const override;
    void SetAutoStart(int logNum, bool on) override;
    void SaveStreamSettings(int logNum, int flags) override;
    bool DeleteLog(int logNum) override;
    void AddNewLog(int logNum) override;
    void SetAutoLockTimer(bool on) override;
    void ShowErrorList() override;
    void ShowZirLog() override;
    void RunLogProcessorNow() override;
    void ToggleSystemLock() override;
    void ArrangeWindows(int arrangement) override;
    void Exit() override;
    void OpenOptions() override;
    void OpenDiskSpacePlanner() override;
    void OpenDirectoryManager(int mode) override;
    void RecordActivity() override;
    QString SystemDirectoryFile() const override;
    QStringList CommandLine() const override;

    // The DLS access log window goes with the main window's unload.
    void CloseZirLog();

private:
    frmAVCapture& m_w;
    MainWindowHooks& m_hooks;
    QPointer<frmZIRLog> m_zirLog;
};
