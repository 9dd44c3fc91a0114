// Page 5 of the setup wizard: the end of the logic card pages and the introduction to the log
// pages. Entering it rebuilds the logic line list of the log lines page from the units just set.
#pragma once

#include "capture/wizard/windows/wizardpage.h"

class QLabel;

class FraHardwareComplete : public WizardPage {
    Q_OBJECT
public:
    FraHardwareComplete(WizardPageHost& host, QWidget* parent = nullptr);

    void LoadPage(qint32 direction) override;
    void SavePage(qint32, bool&) override {}

    QLabel* lblLICComplete = nullptr;
    QLabel* lblLICCompleteInstruct = nullptr;
    QLabel* Label18 = nullptr;
};
