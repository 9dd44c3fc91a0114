// The "Silence Detector" tab of the log settings dialog.
#include "capture/logsettings/windows/logsettingssilencetab.h"

#include "capture/engine/cemailsettings.h"
#include "capture/logsettings/core/leadingnumber.h"
#include "platform/widgetry/windows/msgbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

namespace {

// Offers the silence detection and silence alarm options of one log, filling its controls in Load
// and reading them back in Collect. Enabling runs as a cascade: useSDClicked calls
// silenceAlarmClicked, which calls personMailClicked and silAlarmHWClicked, so a step must set its
// own boxes before calling the next. Ticking an e-mail option asks the host's mail settings and
// takes the tick back with this message when they do not suffice. The event filter checks a period
// when its box loses the focus; m_refusedFocusTarget then carries the refusal over to
// TakeRefusedPress.
const QString kNoMailServer =
    QStringLiteral("You can not enable Silence emails because there is no email server configured!\r\n"
                   "Go to the General option in the Settings Menu to setup an email server.");

}  // namespace

LogSettingsSilenceTab::LogSettingsSilenceTab(LogSettingsWork& work, QWidget* parent) : LogSettingsTab(work, parent)
{
    setObjectName(QStringLiteral("tabSilenceDetector"));
    auto* g = new QGridLayout(this);
    chkUseSD = new QCheckBox(QStringLiteral("Activate Silence Detection"), this);
    chkUseSD->setObjectName(QStringLiteral("chkUseSD"));
    cboSilenceMode = new QComboBox(this);
    cboSilenceMode->setObjectName(QStringLiteral("cboSilenceMode"));
    // The position in this list is the value that Load and Collect exchange as silenceMode: 0 both
    // channels, 1 at least one, 2 separately. Reordering the entries would change the meaning of
    // values already stored.
    cboSilenceMode->addItems({QStringLiteral("Mark when both channels are silent"),
                              QStringLiteral("Mark when at least one channel is silent"),
                              QStringLiteral("Mark left and right channels separately")});
    sldVolThreshold = new QSlider(Qt::Horizontal, this);
    sldVolThreshold->setObjectName(QStringLiteral("sldVolThreshold"));
    // The slider clamps to this range, so a loaded threshold of 150 would show, and be collected,
    // as 100.
    sldVolThreshold->setRange(0, 100);
    txtPeriod = new QLineEdit(this);
    txtPeriod->setObjectName(QStringLiteral("txtPeriod"));
    chkSilenceAlarm = new QCheckBox(QStringLiteral("Silence Alarm"), this);
    chkSilenceAlarm->setObjectName(QStringLiteral("chkSilenceAlarm"));
    chkAdminMailPerSilence = new QCheckBox(QStringLiteral("Send email reports to the admin list"), this);
    chkAdminMailPerSilence->setObjectName(QStringLiteral("chkAdminMailPerSilence"));
    chkPersonMailPerSilence = new QCheckBox(QStringLiteral("Send email to this address:"), this);
    chkPersonMailPerSilence->setObjectName(QStringLiteral("chkPersonMailPerSilence"));
    txtEmailAddress = new QLineEdit(this);
    txtEmailAddress->setObjectName(QStringLiteral("txtEmailAddress"));
    chkSilAlarmHW = new QCheckBox(QStringLiteral("Pulse hardware line after"), this);
    chkSilAlarmHW->setObjectName(QStringLiteral("chkSilAlarmHW"));
    txtHWLinePeriod = new QLineEdit(this);
    txtHWLinePeriod->setObjectName(QStringLiteral("txtHWLinePeriod"));

    g->addWidget(chkUseSD, 0, 0, 1, 3);
    g->addWidget(cboSilenceMode, 1, 0, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Volume Threshold (%)"), this), 2, 0);
    g->addWidget(sldVolThreshold, 2, 1, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Begin marking silence after"), this), 3, 0);
    g->addWidget(txtPeriod, 3, 1);
    g->addWidget(new QLabel(QStringLiteral("seconds"), this), 3, 2);
    auto* alarm = new QGroupBox(this);
    alarm->setObjectName(QStringLiteral("fraSilenceAlarm"));
    auto* a = new QGridLayout(alarm);
    // Adding a widget to this layout makes the group box its parent, although the check boxes were
    // created as children of the tab.
    a->addWidget(chkSilenceAlarm, 0, 0, 1, 3);
    a->addWidget(chkAdminMailPerSilence, 1, 0, 1, 3);
    a->addWidget(chkPersonMailPerSilence, 2, 0);
    a->addWidget(txtEmailAddress, 2, 1, 1, 2);
    a->addWidget(chkSilAlarmHW, 3, 0);
    a->addWidget(txtHWLinePeriod, 3, 1);
    a->addWidget(new QLabel(QStringLiteral("seconds"), alarm), 3, 2);
    g->addWidget(alarm, 4, 0, 1, 3);
    g->setRowStretch(5, 1);

    // toggled also fires when code changes a tick, so Load runs these slots too, but only for
    // boxes whose state really changes.
    connect(chkUseSD, &QCheckBox::toggled, this, &LogSettingsSilenceTab::useSDClicked);
    connect(chkSilenceAlarm, &QCheckBox::toggled, this, &LogSettingsSilenceTab::silenceAlarmClicked);
    connect(chkAdminMailPerSilence, &QCheckBox::toggled, this, &LogSettingsSilenceTab::adminMailClicked);
    connect(chkPersonMailPerSilence, &QCheckBox::toggled, this, &LogSettingsSilenceTab::personMailClicked);
    connect(chkSilAlarmHW, &QCheckBox::toggled, this, &LogSettingsSilenceTab::silAlarmHWClicked);
    // The setText in Load fires this as well; Touch ignores it as long as the work's loading flag
    // is set.
    connect(txtPeriod, &QLineEdit::textChanged, this, [this] { Work().Touch(); });
    // Both period boxes report their focus changes to eventFilter, which tells them apart by these
    // member pointers.
    txtPeriod->installEventFilter(this);
    txtHWLinePeriod->installEventFilter(this);
}

void LogSettingsSilenceTab::Load(const LogSettingsValues& v)
{
    chkAdminMailPerSilence->setChecked(v.adminMail);
    chkPersonMailPerSilence->setChecked(v.personMail);
    txtEmailAddress->setText(v.emailAddress);
    txtHWLinePeriod->setText(v.hwLinePeriod);
    chkSilAlarmHW->setChecked(v.silAlarmHW);
    chkSilenceAlarm->setChecked(v.silenceAlarm);
    txtPeriod->setText(v.silencePeriod);
    sldVolThreshold->setValue(v.threshold);
    cboSilenceMode->setCurrentIndex(v.silenceMode);
    chkUseSD->setChecked(v.useSD);
    // A box that already had the loaded state emitted nothing, so the enabling is worked out once
    // more here, from the top of the cascade and with every tick in place.
    useSDClicked();
}

// Reads greyed-out controls as well: disabling a control keeps its tick or text, so the alarm
// choices survive while detection is switched off.
void LogSettingsSilenceTab::Collect(LogSettingsValues& v) const
{
    v.useSD = chkUseSD->isChecked();
    v.threshold = sldVolThreshold->value();
    v.silenceMode = cboSilenceMode->currentIndex();
    v.silencePeriod = txtPeriod->text();
    v.silenceAlarm = chkSilenceAlarm->isChecked();
    v.silAlarmHW = chkSilAlarmHW->isChecked();
    v.hwLinePeriod = txtHWLinePeriod->text();
    // Tells whether the address is in use: the field is enabled only while the personal mail
    // option is both ticked and enabled.
    v.emailAddressEnabled = txtEmailAddress->isEnabled();
    v.emailAddress = txtEmailAddress->text();
    v.adminMail = chkAdminMailPerSilence->isChecked();
    v.personMail = chkPersonMailPerSilence->isChecked();
}

void LogSettingsSilenceTab::ShowAdminMail(bool on)
{
    // Without the blocker, ticking the box would run adminMailClicked, with its mail server check
    // and message.
    const QSignalBlocker block(chkAdminMailPerSilence);
    chkAdminMailPerSilence->setChecked(on);
}

void LogSettingsSilenceTab::useSDClicked()
{
    const bool on = chkUseSD->isChecked();
    // The explicit list type is needed because the pointers have different classes. The other
    // alarm options are left out, as silenceAlarmClicked decides on them from the state set here.
    for (QWidget* w : std::initializer_list<QWidget*>{cboSilenceMode, sldVolThreshold, txtPeriod, chkSilenceAlarm})
        w->setEnabled(on);
    silenceAlarmClicked();
}

void LogSettingsSilenceTab::silenceAlarmClicked()
{
    // A ticked alarm box counts only while it is enabled itself; with detection off it stays
    // ticked but greyed, and everything below it is greyed too.
    const bool on = chkSilenceAlarm->isChecked() && chkSilenceAlarm->isEnabled();
    chkSilAlarmHW->setEnabled(on);
    chkAdminMailPerSilence->setEnabled(on);
    chkPersonMailPerSilence->setEnabled(on);
    personMailClicked();
    silAlarmHWClicked();
}

// The admin reports need CheckSettings to return exactly 3, while personMailClicked is content
// with any value but 0.
void LogSettingsSilenceTab::adminMailClicked()
{
    if (!chkAdminMailPerSilence->isChecked())
        return;
    const CEmailSettings* mail = Work().host.EmailSettings();
    if (!mail || mail->CheckSettings() != 3) {
        MsgBox(kNoMailServer, vbOKOnly | vbExclamation);
        // This emits toggled and enters the slot again, where the check at the top returns at
        // once, so the message appears only once.
        chkAdminMailPerSilence->setChecked(false);
    }
}

// Runs on a click and also whenever the cascade passes through, so the mail server check can take
// the tick back in either case.
void LogSettingsSilenceTab::personMailClicked()
{
    if (chkPersonMailPerSilence->isChecked()) {
        const CEmailSettings* mail = Work().host.EmailSettings();
        if (!mail || mail->CheckSettings() == 0) {
            MsgBox(kNoMailServer, vbOKOnly | vbExclamation);
            // Keeps the untick from calling this slot again; the address field is brought up to
            // date below in any case.
            const QSignalBlocker block(chkPersonMailPerSilence);
            chkPersonMailPerSilence->setChecked(false);
        }
    }
    txtEmailAddress->setEnabled(chkPersonMailPerSilence->isChecked() && chkPersonMailPerSilence->isEnabled());
}

void LogSettingsSilenceTab::silAlarmHWClicked()
{
    txtHWLinePeriod->setEnabled(chkSilAlarmHW->isChecked() && chkSilAlarmHW->isEnabled());
}

bool LogSettingsSilenceTab::ValidatePeriod()
{
    // Stored in tenths: below 0.1 s would be stored as nothing.
    const double seconds = leadingNumber(txtPeriod->text());
    // Both limits are accepted: 0.1 and 60 pass, 60.5 is refused.
    if (seconds >= 0.1 && seconds <= 60)
        return true;
    MsgBox(QStringLiteral("You must enter a number between 0.1 and 60"), vbOKOnly | vbInformation,
           QStringLiteral("Silence Detection Period"));
    return false;
}

bool LogSettingsSilenceTab::ValidateHWLinePeriod()
{
    const double seconds = leadingNumber(txtHWLinePeriod->text());
    if (seconds > 0 && seconds <= 3600)
        return true;
    MsgBox(QStringLiteral("You must enter a number between 1 and 3600"), vbOKOnly | vbInformation,
           QStringLiteral("Silence Alarm Hardware Pulse"));
    return false;
}

// Runs both checks even if the first one fails, so the operator can get two messages, the hardware
// line's first. Only the ticks decide whether a period is checked, not whether the boxes are
// enabled.
bool LogSettingsSilenceTab::PeriodsAccepted()
{
    bool accepted = true;
    if (chkSilAlarmHW->isChecked() && !ValidateHWLinePeriod())
        accepted = false;
    if (chkUseSD->isChecked() && !ValidatePeriod())
        accepted = false;
    return accepted;
}

bool LogSettingsSilenceTab::TakeRefusedPress(QObject* target)
{
    // The null test matters: the member is null when nothing was refused, and a null target would
    // otherwise match it.
    if (!target || target != m_refusedFocusTarget)
        return false;
    // Forgetting the target makes the answer true once only, so the next press on the same button
    // goes through.
    m_refusedFocusTarget = nullptr;
    return true;
}

bool LogSettingsSilenceTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtPeriod || watched == txtHWLinePeriod) {
        if (event->type() == QEvent::FocusOut) {
            auto* box = static_cast<QLineEdit*>(watched);
            const bool ok = box == txtPeriod ? ValidatePeriod() : ValidateHWLinePeriod();
            if (!ok) {
                // Read after the check, and so after its message. It may be null when no widget
                // has the focus, and TakeRefusedPress then matches nothing.
                m_refusedFocusTarget = QApplication::focusWidget();
                // Queued, so that the focus returns only after the current focus change has
                // finished. With the box as context, the call is dropped if the box is destroyed
                // first.
                QMetaObject::invokeMethod(box, [box] { box->setFocus(); }, Qt::QueuedConnection);
            }
        } else if (event->type() == QEvent::FocusIn) {
            // Also reached when the queued call gives the focus back, so a recorded target lasts
            // no longer than the refusal it belongs to.
            m_refusedFocusTarget = nullptr;
        }
    }
    // The base class does not consume the event, so the boxes still handle their own focus
    // changes.
    return LogSettingsTab::eventFilter(watched, event);
}
