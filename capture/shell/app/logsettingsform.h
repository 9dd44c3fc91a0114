// An open per-log settings dialog as a log window sees it: locks while its log records, closing,
// and coming to the front.
#pragma once

#include "capture/logsettings/windows/frmdiskspacecalc.h"
#include "capture/logsettings/windows/frmlogsettings.h"
#include "capture/shell/logwindow/core/ilogsettingsform.h"

#include <QPointer>

class LogSettingsForm : public ILogSettingsForm {
public:
    LogSettingsForm(LogSettingsHost& host, frmLogSettings* dialog);

    frmLogSettings* dialog() const { return m_dialog; }

    qint16 logNum() const override;
    bool isShown() const override;
    void DisableTab(int tab) override;
    void EnableTab(int tab) override;
    void closeForm() override;
    void showModeless(QWidget* owner) override;

private:
    LogSettingsHost& m_host;
    QPointer<frmLogSettings> m_dialog;
};
