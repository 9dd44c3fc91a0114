// The capture program's answers to its main window: the splash of the start, the setup wizard's
// add-log and edit-log runs, the per-log settings dialog, the options window, the disk space
// planner and the directory manager. CaptureProgram makes the one instance.
#pragma once

#include "capture/shell/windows/mainwindowhooks.h"

class LogSettingsHooks;
class StartSplash;
class frmAVCapture;

class ProgramHooks final : public MainWindowHooks {
public:
    // splash: the start's splash window, or none (nothing to show then).
    explicit ProgramHooks(StartSplash* splash);

    // The main window these hooks serve and its settings dialog roads, set once both are made.
    void attach(frmAVCapture* window, LogSettingsHooks* logSettings);

    void SplashAction(const QString& text) override;
    void SplashStepDone(int index, const QString& key, const QString& caption) override;
    bool SplashLoaded() const override;
    void SetSplashFloating(bool floating) override;
    void UnloadSplash() override;

    bool RunAddLogWizard(CLogRecorder& recorder, bool& startNow) override;
    bool RunLogSettings(qint16 logNum) override;
    ILogSettingsForm* FindLogSettings(qint16 logNum) override;
    void OpenLogSettings(qint16 logNum, QWidget* owner) override;
    void RunEditLogWizard(std::shared_ptr<CLog> log, std::shared_ptr<CStream> stream) override;

    void OpenOptions() override;
    void OpenDiskSpacePlanner() override;
    void OpenDirectoryManager(int mode) override;

private:
    // The recorder of a loaded log (the wizard hands a running log its settings; the planner shows it).
    CLogRecorder* recorderOf(qint16 logNum) const;

    StartSplash* m_splash;
    frmAVCapture* m_window = nullptr;
    LogSettingsHooks* m_logSettings = nullptr;
};
