// Page 14 of the setup wizard: DLS logging of the current log (the service a playout system logs in
// to). Leaving it with DLS logging ticked puts the pass-through page after it; unticked, that page goes.
#pragma once

#include "capture/wizard/windows/wizardpage.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

class FraLogZIR : public WizardPage {
    Q_OBJECT
public:
    FraLogZIR(WizardPageHost& host, QWidget* parent = nullptr);

    void LoadPage(qint32 direction) override;
    void SavePage(qint32 direction, bool& cancel) override;

    QGroupBox* fraZIR = nullptr;
    QCheckBox* chkUseZIR = nullptr;
    QLabel* lblServiceName = nullptr;
    QLineEdit* txtServiceName = nullptr;
    QLabel* lblServicePass = nullptr;
    QLineEdit* txtServicePass = nullptr;

private:
    void useZIRClicked();
};
