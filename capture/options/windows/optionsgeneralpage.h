// The options window's "General" page: the automatic logon status and its change, and whether the
// setup wizard adds and edits logs.
#pragma once

#include "capture/options/windows/optionspage.h"

class QCheckBox;
class QLabel;
class QPushButton;

class OptionsGeneralPage : public OptionsPage {
    Q_OBJECT
public:
    explicit OptionsGeneralPage(OptionsPageContext& context, QWidget* parent = nullptr);

    void Load(const OptionsPageValues& v) override;
    void Store(OptionsPageValues& v) const override;
    void ShowAutoLogonStatus();

    QLabel* lblAutoLogon = nullptr;
    QPushButton* cmdAutoLogon = nullptr;
    QCheckBox* chkAddLogWizard = nullptr;
    QCheckBox* chkEditLogWizard = nullptr;
};
