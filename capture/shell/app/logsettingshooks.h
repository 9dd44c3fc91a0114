// Opens the per-log settings dialog from the capture program: a log window's settings button
// (modeless, one dialog per log), the add-log road of the main window (modal), and keeps the open
// dialogs' folder choosers in step with the log processor. CaptureProgram makes it right after the
// main window and before its load; the program's hooks (ProgramHooks) reach the dialog through it.
#pragma once

#include "capture/shell/app/capturelogsettingshost.h"
#include "capture/shell/app/logsettingsform.h"

#include <QObject>

#include <map>
#include <memory>

class QWidget;
class frmAVCapture;

class LogSettingsHooks : public QObject {
    Q_OBJECT
public:
    explicit LogSettingsHooks(frmAVCapture& window);
    ~LogSettingsHooks() override;

    CaptureLogSettingsHost& host() { return m_host; }

    // A new log, or a disabled one brought back: the dialog modal over the main window; false when
    // the operator cancelled it.
    bool RunForNewLog(qint16 logNum);
    // The open dialog of a log, or nullptr.
    ILogSettingsForm* Find(qint16 logNum);
    // A log window's settings button: its open dialog to the front, else a new one, modeless.
    void Open(qint16 logNum, QWidget* owner);
    // The log processor works on a log (its number) or is idle (0).
    void ProcessorActivity(qint32 activeLog);
    // The open dialogs closed without applying (the main window unloads); a modal one only with
    // modalToo.
    void CloseAll(bool modalToo);

private:
    frmAVCapture& m_window;
    CaptureLogSettingsHost m_host;
    std::map<qint16, std::unique_ptr<LogSettingsForm>> m_forms;
};
