// The silence alarm page of the setup wizard.
#include "capture/wizard/windows/fratestsilencealarm.h"

#include "capture/wizard/core/wizardsilencechecks.h"
#include "capture/wizard/windows/wizardpagestyle.h"
#include "shared/logmodel/clog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace WizardPageStyle;

// Edits how the current log raises an alarm on silence: a pulsed hardware line, a mail to the
// admin list and a mail to one address. LoadPage spreads the log's values over the widgets and
// SavePage gives them all to WizardSilenceChecks::SaveAlarm. Availability runs in a chain, where
// the alarm tick enables the three option boxes and the hardware tick, while enabled, opens the
// period field. The address field stands outside that chain and depends on its own tick.
FraTestSilenceAlarm::FraTestSilenceAlarm(WizardPageHost& host, QWidget* parent)
    : WizardPage(host, WizardPageId::TestSilenceAlarm, parent)
{
    setObjectName(QStringLiteral("fraTestSilenceAlarm"));
    auto* layout = new QVBoxLayout(this);
    fraAlarm = new QGroupBox(QStringLiteral("Silence Alarm"), this);
    auto* grid = new QGridLayout(fraAlarm);
    Label56 = new QLabel(QStringLiteral("As well as the ability to detect and mark silences, Arvo Capture also has the "
                                        "ability to raise an alarm if the level drops below a specified threshold.  "
                                        "This alarm is raised on some of the logic lines on the attached "
                                        "\"Logic Devices\". For more information please see Arvo's documentation."),
                         fraAlarm);
    Label56->setObjectName(QStringLiteral("Label56"));
    Label56->setWordWrap(true);
    grid->addWidget(Label56, 0, 0, 1, 3);
    chkSilenceAlarm = new QCheckBox(QStringLiteral("Silence Alarm"), fraAlarm);
    chkSilenceAlarm->setObjectName(QStringLiteral("chkSilenceAlarm"));
    grid->addWidget(chkSilenceAlarm, 1, 0, 1, 3);
    chkSilAlarmHW = new QCheckBox(QStringLiteral("Pulse Hardware Line after"), fraAlarm);
    chkSilAlarmHW->setObjectName(QStringLiteral("chkSilAlarmHW"));
    grid->addWidget(chkSilAlarmHW, 2, 0);
    txtHWLinePeriod = new QLineEdit(fraAlarm);
    txtHWLinePeriod->setObjectName(QStringLiteral("txtHWLinePeriod"));
    txtHWLinePeriod->setMaximumWidth(60);
    grid->addWidget(txtHWLinePeriod, 2, 1);
    Label34 = new QLabel(QStringLiteral("seconds"), fraAlarm);
    Label34->setObjectName(QStringLiteral("Label34"));
    grid->addWidget(Label34, 2, 2);
    chkAdminMailPerSilence = new QCheckBox(QStringLiteral("Send email reports to the admin list"), fraAlarm);
    chkAdminMailPerSilence->setObjectName(QStringLiteral("chkAdminMailPerSilence"));
    grid->addWidget(chkAdminMailPerSilence, 3, 0, 1, 3);
    chkPersonMailPerSilence = new QCheckBox(QStringLiteral("Send email to this address:"), fraAlarm);
    chkPersonMailPerSilence->setObjectName(QStringLiteral("chkPersonMailPerSilence"));
    grid->addWidget(chkPersonMailPerSilence, 4, 0);
    txtEmailAddress = new QLineEdit(fraAlarm);
    txtEmailAddress->setObjectName(QStringLiteral("txtEmailAddress"));
    grid->addWidget(txtEmailAddress, 4, 1, 1, 2);
    grid->setColumnStretch(2, 1);
    layout->addWidget(fraAlarm);
    layout->addStretch();

    connect(chkSilenceAlarm, &QCheckBox::toggled, this, &FraTestSilenceAlarm::alarmClicked);
    connect(chkSilAlarmHW, &QCheckBox::toggled, this, &FraTestSilenceAlarm::hardwareLineClicked);
    connect(chkPersonMailPerSilence, &QCheckBox::toggled, this, &FraTestSilenceAlarm::personMailClicked);
    for (QLineEdit* box : {txtHWLinePeriod, txtEmailAddress})
        SelectAllOnFocus(box);
    // alarmClicked ends by calling hardwareLineClicked, so these two calls set the starting state
    // of all dependent widgets.
    alarmClicked();
    personMailClicked();
}

void FraTestSilenceAlarm::LoadPage(qint32)
{
    const std::shared_ptr<CLog> log = PageLog(Host());
    if (!log)
        return;
    const qint32 type = log->SAEmailType();
    // The mail type is a set of bits. Each box tests its own flag, so both, one or neither can be
    // ticked; a type of 0 clears both.
    chkAdminMailPerSilence->setChecked(type & WizardSilenceChecks::kMailAdmins);
    chkPersonMailPerSilence->setChecked(type & WizardSilenceChecks::kMailAddress);
    txtEmailAddress->setText(log->SAEmailAddress);
    // QString::number ignores the locale and writes no group separators, so 1500 appears as 1500
    // and not as 1,500.
    txtHWLinePeriod->setText(QString::number(log->SAHWLinePeriod()));
    chkSilAlarmHW->setChecked(log->SAHWLine());
    chkSilenceAlarm->setChecked(log->SilenceAlarm());
    // Settles the states once all ticks are in place. The setChecked calls above signal only on a
    // change, and the hardware tick is set before the alarm tick that decides whether it counts.
    alarmClicked();
    personMailClicked();
}

// The cancel argument is not used, so this page never holds the user back.
void FraTestSilenceAlarm::SavePage(qint32, bool&)
{
    const std::shared_ptr<CLog> log = PageLog(Host());
    if (!log)
        return;
    // The order in the braces is fixed by position: alarm, hardware line, period, address, admin
    // mail, address mail. Neighbouring entries share a type, so a swapped pair would compile
    // unnoticed. Ticks are sent as they stand, even for boxes disabled because the alarm is off.
    WizardSilenceChecks::SaveAlarm(*log,
                                   {chkSilenceAlarm->isChecked(), chkSilAlarmHW->isChecked(), txtHWLinePeriod->text(),
                                    txtEmailAddress->text(), chkAdminMailPerSilence->isChecked(),
                                    chkPersonMailPerSilence->isChecked()},
                                   QLocale());
}

void FraTestSilenceAlarm::alarmClicked()
{
    // isEnabledTo(this) looks only at the widgets below the page. With isEnabled(), a temporarily
    // disabled page or window would count as the alarm being off and grey the options.
    const bool on = chkSilenceAlarm->isChecked() && chkSilenceAlarm->isEnabledTo(this);
    for (QCheckBox* box : {chkSilAlarmHW, chkAdminMailPerSilence, chkPersonMailPerSilence})
        box->setEnabled(on);
    SetTextColour(Label34, on ? kWindowText : kButtonShadow);
    // Has to come after the loop, because it asks whether chkSilAlarmHW is enabled. Switching the
    // alarm changes that without toggling the hardware tick, so no signal would update the period
    // field.
    hardwareLineClicked();
}

void FraTestSilenceAlarm::hardwareLineClicked()
{
    // Both parts are needed. With the hardware box ticked and the alarm off, the tick is true but
    // the box is disabled, so the period field closes; turning the alarm on opens it again with
    // the tick kept.
    const bool on = chkSilAlarmHW->isChecked() && chkSilAlarmHW->isEnabledTo(this);
    txtHWLinePeriod->setEnabled(on);
    SetBackground(txtHWLinePeriod, on);
    SetTextColour(txtHWLinePeriod, on ? kButtonText : kButtonShadow);
}

void FraTestSilenceAlarm::personMailClicked()
{
    // Follows the tick alone, so an address stays editable while the alarm is off.
    const bool on = chkPersonMailPerSilence->isChecked();
    // Only the field's availability changes; the address itself stays and is still passed on by
    // SavePage.
    txtEmailAddress->setEnabled(on);
    SetBackground(txtEmailAddress, on);
}
