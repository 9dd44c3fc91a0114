// Page 15 of the setup wizard: passing the current log's DLS texts on to another DLS server (the
// transmitter). Present while the log captures DLS texts.
#pragma once

#include "capture/wizard/windows/wizardpage.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

class FraLogZIRPass : public WizardPage {
    Q_OBJECT
public:
    FraLogZIRPass(WizardPageHost& host, QWidget* parent = nullptr);

    void LoadPage(qint32 direction) override;
    void SavePage(qint32 direction, bool& cancel) override;

    QGroupBox* fraPassThru = nullptr;
    QCheckBox* chkPassThru = nullptr;
    QLabel* lblIPAddr = nullptr;
    QLineEdit* txtIPAddr = nullptr;
    QLabel* lblBounceServiceName = nullptr;
    QLineEdit* txtBounceServiceName = nullptr;
    QLabel* lblBounceServicePass = nullptr;
    QLineEdit* txtBounceServicePass = nullptr;

private:
    void passThruClicked();
};
