// Tab 5 "Silence Detector" of the log settings dialog: silence detection, the silence alarm and what
// the alarm does (e-mails, a pulse on a hardware line). Each option enables the ones that depend on it.
#pragma once

#include "capture/logsettings/windows/logsettingstab.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSlider;

class LogSettingsSilenceTab : public LogSettingsTab {
    Q_OBJECT
public:
    explicit LogSettingsSilenceTab(LogSettingsWork& work, QWidget* parent = nullptr);

    void Load(const LogSettingsValues& v) override;
    void Collect(LogSettingsValues& v) const override;

    // The period checks: true when the box holds an accepted value (else a box says why).
    bool ValidatePeriod();
    bool ValidateHWLinePeriod();
    // The checks OK runs first: a ticked option whose period is refused keeps the dialog open.
    bool PeriodsAccepted();
    // After a box refused to let the focus go, the press that moved it to `target` does not go
    // through; true (once) for that press.
    bool TakeRefusedPress(QObject* target);
    // Apply may untick the admin reports (no e-mail server): the box shows it without asking again.
    void ShowAdminMail(bool on);

    QCheckBox* chkUseSD = nullptr;
    QComboBox* cboSilenceMode = nullptr;
    QSlider* sldVolThreshold = nullptr;
    QLineEdit* txtPeriod = nullptr;
    QCheckBox* chkSilenceAlarm = nullptr;
    QCheckBox* chkAdminMailPerSilence = nullptr;
    QCheckBox* chkPersonMailPerSilence = nullptr;
    QLineEdit* txtEmailAddress = nullptr;
    QCheckBox* chkSilAlarmHW = nullptr;
    QLineEdit* txtHWLinePeriod = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void useSDClicked();
    void silenceAlarmClicked();
    void adminMailClicked();
    void personMailClicked();
    void silAlarmHWClicked();

    // The button a refused period box lost the focus to: its press is the click that moved the
    // focus, and it does not go through (the refusal has been shown once).
    QObject* m_refusedFocusTarget = nullptr;
};
