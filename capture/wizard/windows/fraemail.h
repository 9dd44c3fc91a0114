// Page 2 of the setup wizard: the e-mail account every alert is sent from (SMTP server and sender).
// Leaving it with both set puts the administrator page after it; leaving it with either empty takes
// that page out again.
#pragma once

#include "capture/wizard/windows/wizardpage.h"

class QGroupBox;
class QLabel;
class QLineEdit;

class FraEmail : public WizardPage {
    Q_OBJECT
public:
    FraEmail(WizardPageHost& host, QWidget* parent = nullptr);

    void LoadPage(qint32 direction) override;
    void SavePage(qint32 direction, bool& cancel) override;

    QLabel* lblIntro = nullptr;
    QGroupBox* fraAccount = nullptr;
    QLineEdit* txtEmailServer = nullptr;
    QLineEdit* txtEmailFrom = nullptr;
    QLabel* lblExample = nullptr;
};
