// What the housekeeping timers and the administrators' e-mails see of the main window: the
// program-wide settings as they stand, the logs, the error list and the message window.
#pragma once

#include "capture/shell/housekeeping/housekeepinghost.h"

class frmAVCapture;

class MainHousekeepingHost : public IHousekeepingHost {
public:
    explicit MainHousekeepingHost(frmAVCapture& window) : m_w(window) {}

    const ProgramWideSettings& Settings() const override;
    bool DisableTimers() const override;
    bool ShellLogProc() const override;
    int GetLogCount() const override;
    CLogRecorder* GetLogRecorder(int logNum) const override;
    void StopLog(int logNum) override;
    void SetError(const QString& text) override;
    bool ShuttingDown() const override;
    QString MessageWindowHandle() const override;

private:
    frmAVCapture& m_w;
};
