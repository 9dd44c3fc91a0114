// The options window's "System Lock" page: how soon the system locks itself, whether the monitor
// stays usable while it is locked, and the password that unlocks it.
#pragma once

#include "capture/options/windows/optionspage.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

class OptionsLockPage : public OptionsPage {
    Q_OBJECT
public:
    explicit OptionsLockPage(OptionsPageContext& context, QWidget* parent = nullptr);

    void Load(const OptionsPageValues& v) override;
    void Store(OptionsPageValues& v) const override;

    QLineEdit* txtLockOutPeriod = nullptr;
    QCheckBox* chkLockMonitor = nullptr;
    QPushButton* cmdSetLockPass = nullptr;

private:
    void setLockPassword();
};
