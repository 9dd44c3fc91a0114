// What the main window asks of the program that builds it: the splash window of the start and the
// windows of other parts (setup wizard, per-log settings dialog, options, disk space planner,
// directory manager). The capture program gives every answer (ProgramHooks, capture/shell/app),
// so nothing here has a default: a host that leaves one out does not compile.
#pragma once

#include <QtGlobal>

#include <memory>

class CLog;
class CLogRecorder;
class CStream;
class ILogSettingsForm;
class QString;
class QWidget;

class MainWindowHooks {
public:
    virtual ~MainWindowHooks() = default;

    // ---- The splash window of the start (none once the start is over) ----
    // Its action line; a finished step (index, key, caption); whether it is still up; whether it
    // floats above other windows; its end (a load that gave up).
    virtual void SplashAction(const QString& text) = 0;
    virtual void SplashStepDone(int index, const QString& key, const QString& caption) = 0;
    virtual bool SplashLoaded() const = 0;
    virtual void SetSplashFloating(bool floating) = 0;
    virtual void UnloadSplash() = 0;

    // ---- Adding a log ----
    // The add-log wizard on the new log's recorder: false when cancelled; startNow from its own choice.
    virtual bool RunAddLogWizard(CLogRecorder& recorder, bool& startNow) = 0;
    // The per-log settings dialog for a new log (or one brought back), modal: false when cancelled.
    virtual bool RunLogSettings(qint16 logNum) = 0;

    // ---- A log window's settings button ----
    // The open settings dialog of a log, or nullptr.
    virtual ILogSettingsForm* FindLogSettings(qint16 logNum) = 0;
    // A new settings dialog for the log, modeless over the owner.
    virtual void OpenLogSettings(qint16 logNum, QWidget* owner) = 0;
    // The edit-log wizard on a log's settings, modal.
    virtual void RunEditLogWizard(std::shared_ptr<CLog> log, std::shared_ptr<CStream> stream) = 0;

    // ---- Menu commands ----
    // Settings > General: the options window, modal.
    virtual void OpenOptions() = 0;
    // Settings > Disk Space Calculator: the planner over every log, modal; its saves reach
    // frmAVCapture::m_frmDSC_SaveLog.
    virtual void OpenDiskSpacePlanner() = 0;
    // Directory Management, modal, on the local log table the menu filled: mode 1 the system
    // directory file, 2 a directory file the operator chooses.
    virtual void OpenDirectoryManager(int mode) = 0;
};
