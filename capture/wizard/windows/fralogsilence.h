// Page 12 of the setup wizard: silence detection of the current log (threshold, period, channel
// mode). Leaving it with detection on puts the silence alarm page after it; with detection off that
// page goes again.
#pragma once

#include "capture/wizard/windows/wizardpage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSlider;

class FraLogSilence : public WizardPage {
    Q_OBJECT
public:
    FraLogSilence(WizardPageHost& host, QWidget* parent = nullptr);

    void LoadPage(qint32 direction) override;
    void SavePage(qint32 direction, bool& cancel) override;

    QGroupBox* fraSilence = nullptr;
    QCheckBox* chkSilenceDetect = nullptr;
    QLabel* Label52 = nullptr;
    QLabel* Label53 = nullptr;
    QSlider* sldSilenceThreshold = nullptr;
    QLabel* lblSDThresMeter = nullptr;
    QLabel* Label54 = nullptr;
    QLineEdit* txtSilencePeriod = nullptr;
    QLabel* Label55 = nullptr;
    QComboBox* cboSilenceMode = nullptr;

private:
    void showAvailability();
};
