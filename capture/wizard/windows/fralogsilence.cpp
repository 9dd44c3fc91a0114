// The silence detection page of the setup wizard.
#include "capture/wizard/windows/fralogsilence.h"

#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "capture/wizard/core/wizardsilencechecks.h"
#include "capture/wizard/windows/wizardpagestyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

using namespace WizardPageStyle;

// Edits the silence detection settings of the log that PageLog finds for this page. LoadPage
// converts the log's values into widget values through WizardSilenceChecks, and SavePage hands the
// raw widget values back to the same helpers, which may refuse them. Only after an accepted save
// is the following alarm page added or removed. The tick box governs the other inputs through
// showAvailability, which runs after construction, after loading and on each toggle.
FraLogSilence::FraLogSilence(WizardPageHost& host, QWidget* parent) : WizardPage(host, WizardPageId::LogSilence, parent)
{
    setObjectName(QStringLiteral("fraLogSilence"));
    auto* layout = new QVBoxLayout(this);
    chkSilenceDetect = new QCheckBox(QStringLiteral("Activate Silence Detection for this log"), this);
    chkSilenceDetect->setObjectName(QStringLiteral("chkSilenceDetect"));
    layout->addWidget(chkSilenceDetect);

    fraSilence = new QGroupBox(QStringLiteral("Silence Detection"), this);
    auto* grid = new QGridLayout(fraSilence);
    Label52 = new QLabel(QStringLiteral("A silence is marked if the audio level falls below the threshold set here for "
                                        "the defined period of time. You can also choose whether to mark left and "
                                        "right silences separately."),
                         fraSilence);
    Label52->setObjectName(QStringLiteral("Label52"));
    Label52->setWordWrap(true);
    grid->addWidget(Label52, 0, 0, 1, 4);
    Label53 = new QLabel(QStringLiteral("Level Threshold (below this level is defined as 'silence')"), fraSilence);
    Label53->setObjectName(QStringLiteral("Label53"));
    grid->addWidget(Label53, 1, 0, 1, 4);
    sldSilenceThreshold = new QSlider(Qt::Horizontal, fraSilence);
    sldSilenceThreshold->setObjectName(QStringLiteral("sldSilenceThreshold"));
    // SliderThreshold has to deliver the log's threshold on this 0 to 100 scale, because QSlider
    // clamps whatever lies outside its range.
    sldSilenceThreshold->setRange(0, 100);
    sldSilenceThreshold->setTickPosition(QSlider::TicksBelow);
    sldSilenceThreshold->setTickInterval(10);
    grid->addWidget(sldSilenceThreshold, 2, 0, 1, 3);
    // The slider starts at 0 and has sent no signal yet, so the meter gets its first text here.
    lblSDThresMeter = new QLabel(WizardSilenceChecks::ThresholdText(0), fraSilence);
    lblSDThresMeter->setObjectName(QStringLiteral("lblSDThresMeter"));
    grid->addWidget(lblSDThresMeter, 2, 3);
    Label54 = new QLabel(QStringLiteral("Begin marking silence after"), fraSilence);
    Label54->setObjectName(QStringLiteral("Label54"));
    grid->addWidget(Label54, 3, 0);
    txtSilencePeriod = new QLineEdit(fraSilence);
    txtSilencePeriod->setObjectName(QStringLiteral("txtSilencePeriod"));
    // The limit counts a decimal separator as well: 12.5 fits, 120.5 does not.
    txtSilencePeriod->setMaxLength(4);
    txtSilencePeriod->setMaximumWidth(60);
    grid->addWidget(txtSilencePeriod, 3, 1);
    Label55 = new QLabel(QStringLiteral("seconds"), fraSilence);
    Label55->setObjectName(QStringLiteral("Label55"));
    grid->addWidget(Label55, 3, 2);
    cboSilenceMode = new QComboBox(fraSilence);
    cboSilenceMode->setObjectName(QStringLiteral("cboSilenceMode"));
    // Rows must stay in step with ModeIndex, which picks the row on loading, and with SaveSilence,
    // which receives the row number.
    cboSilenceMode->addItems(WizardSilenceChecks::ModeEntries());
    grid->addWidget(cboSilenceMode, 4, 0, 1, 4);
    layout->addWidget(fraSilence);
    layout->addStretch();

    // Change and Scroll alike: the meter follows the slider at once.
    connect(sldSilenceThreshold, &QSlider::valueChanged, this,
            [this](int value) { lblSDThresMeter->setText(WizardSilenceChecks::ThresholdText(value)); });
    connect(chkSilenceDetect, &QCheckBox::toggled, this, &FraLogSilence::showAvailability);
    SelectAllOnFocus(txtSilencePeriod);
    // A new check box is unticked and toggled fires only on a change, so the greyed starting state
    // has to be set by hand.
    showAvailability();
}

void FraLogSilence::LoadPage(qint32)
{
    const std::shared_ptr<CLog> log = PageLog(Host());
    if (!log)
        return;
    // A default QLocale is used here and again in SavePage, so the period is written and read by
    // the same number rules. With different locales, a text such as 2,5 could be misread or
    // refused.
    const QLocale locale;
    txtSilencePeriod->setText(WizardSilenceChecks::PeriodText(log->SDPeriod(), locale));
    sldSilenceThreshold->setValue(WizardSilenceChecks::SliderThreshold(log->SDThreshold()));
    // setValue sends valueChanged only when the value differs. If the slider already stood at the
    // log's threshold, the connected lambda would not run, so the meter is set directly.
    lblSDThresMeter->setText(WizardSilenceChecks::ThresholdText(sldSilenceThreshold->value()));
    cboSilenceMode->setCurrentIndex(WizardSilenceChecks::ModeIndex(log->SDMode()));
    chkSilenceDetect->setChecked(log->SilenceDetect());
    // Needed for the same reason as the meter: setChecked stays silent when the tick does not
    // change.
    showAvailability();
    Host().SetFocusLater(chkSilenceDetect);
}

void FraLogSilence::SavePage(qint32, bool& cancel)
{
    const std::shared_ptr<CLog> log = PageLog(Host());
    if (!log)
        return;
    // The period goes over as typed text, so reading it and judging it is left to SaveSilence.
    // Inputs greyed out by the tick box are passed along too, with the values they still hold.
    const WizardSilenceChecks::SilenceInput in{chkSilenceDetect->isChecked(), sldSilenceThreshold->value(),
                                               txtSilencePeriod->text(), cboSilenceMode->currentIndex()};
    // A refusal comes back as the notice to show. Setting cancel reports it to the caller, and
    // returning here leaves the page set as it was.
    if (auto refusal = WizardSilenceChecks::SaveSilence(*log, in, QLocale())) {
        ShowNotice(*refusal);
        cancel = true;
        return;
    }
    // The condition is read from the log, not from the tick box, so this call has to stay behind
    // SaveSilence. The frame's current page serves as the anchor for the insertion, and the log
    // travels along as the new page's data.
    WizardFlow::InsertConditionalPage(Host().Frame()->CurrentPage(), log->SilenceDetect(),
                                      WizardPageId::TestSilenceAlarm, Flow().GetLogHeadline(),
                                      QStringLiteral("Set Silence Alarm options"),
                                      DataValue(std::static_pointer_cast<QObject>(log)));
}

void FraLogSilence::showAvailability()
{
    const bool on = chkSilenceDetect->isChecked();
    // The labels are only recoloured and stay enabled, while the input widgets below are really
    // disabled. chkSilenceDetect is not touched, or detection could not be switched on again.
    for (QLabel* label : {Label52, Label53, Label54, Label55, lblSDThresMeter})
        SetTextColour(label, on ? kWindowText : kButtonShadow);
    sldSilenceThreshold->setEnabled(on);
    txtSilencePeriod->setEnabled(on);
    cboSilenceMode->setEnabled(on);
    SetBackground(txtSilencePeriod, on);
    SetBackground(cboSilenceMode, on);
    SetTextColour(txtSilencePeriod, on ? kWindowText : kButtonShadow);
}
