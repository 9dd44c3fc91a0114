// Tab 6 "ZIR" of the log settings dialog: the DLS text service this log offers to playout systems,
// and the pass-through of its texts to another DLS server.
#pragma once

#include "capture/logsettings/windows/logsettingstab.h"

class QCheckBox;
class QLineEdit;

class LogSettingsZirTab : public LogSettingsTab {
    Q_OBJECT
public:
    explicit LogSettingsZirTab(LogSettingsWork& work, QWidget* parent = nullptr);

    void Load(const LogSettingsValues& v) override;
    void Collect(LogSettingsValues& v) const override;

    // The log was renamed: a service still named after the old name takes the new one.
    void LogRenamed(const QString& oldName, const QString& newName);

    QCheckBox* chkZIREnable = nullptr;
    QLineEdit* txtServiceName = nullptr;
    QLineEdit* txtServicePass = nullptr;
    QCheckBox* chkPassThru = nullptr;
    QLineEdit* txtIPAddr = nullptr;
    QLineEdit* txtBounceServiceName = nullptr;
    QLineEdit* txtBounceServicePass = nullptr;

private:
    void zirEnableClicked();
    void passThruClicked();
};
