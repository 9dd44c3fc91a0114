// Page 13 of the setup wizard: the silence alarm of the current log (a pulsed hardware line after a
// delay, e-mails to the administrators and/or one address). Present while the log detects silence.
#pragma once

#include "capture/wizard/windows/wizardpage.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

class FraTestSilenceAlarm : public WizardPage {
    Q_OBJECT
public:
    FraTestSilenceAlarm(WizardPageHost& host, QWidget* parent = nullptr);

    void LoadPage(qint32 direction) override;
    void SavePage(qint32 direction, bool& cancel) override;

    QGroupBox* fraAlarm = nullptr;
    QLabel* Label56 = nullptr;
    QCheckBox* chkSilenceAlarm = nullptr;
    QCheckBox* chkSilAlarmHW = nullptr;
    QLineEdit* txtHWLinePeriod = nullptr;
    QLabel* Label34 = nullptr;
    QCheckBox* chkAdminMailPerSilence = nullptr;
    QCheckBox* chkPersonMailPerSilence = nullptr;
    QLineEdit* txtEmailAddress = nullptr;

private:
    void alarmClicked();
    void hardwareLineClicked();
    void personMailClicked();
};
