// What the per-log settings dialog sees of the capture program: the main window's log windows,
// DLS server, error list, message window and e-mail settings, and the program's system directory.
#pragma once

#include "capture/logsettings/core/logsettingshost.h"

class frmAVCapture;

class CaptureLogSettingsHost : public LogSettingsHost {
public:
    explicit CaptureLogSettingsHost(frmAVCapture& window);

    // Set by the dialog's Cancel (and its close box), cleared by its Apply; the add-log road reads it
    // after the modal dialog has closed.
    bool CancelAction() const { return m_cancelAction; }

    CLogRecorder* GetLogRecorder(int logNum) override;
    const CEmailSettings* EmailSettings() override;
    int ActiveLogNumber() override;
    void ReportError(const QString& text) override;
    void SetCancelAction(bool cancel) override { m_cancelAction = cancel; }
    void ZIRAddService(const QString& name, const QString& password, const QString& defaultText) override;
    void ZIRRemoveService(const QString& name) override;
    void TouchSystemLastUsed() override;
    QString SystemDirectoryFile() override;
    int GetLogCount() override;
    QStringList SerialSourceNames() override;
    QStringList WaveInDeviceNames() override;

private:
    frmAVCapture& m_w;
    bool m_cancelAction = false;
};
