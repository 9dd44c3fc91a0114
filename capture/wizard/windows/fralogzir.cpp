// The DLS logging page of the setup wizard.
#include "capture/wizard/windows/fralogzir.h"

#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "capture/wizard/core/wizarddlschecks.h"
#include "capture/wizard/windows/wizardpagestyle.h"
#include "shared/logmodel/clog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace WizardPageStyle;

// Edits whether the current log captures DLS texts and the service name and password a playout
// system logs in with. LoadPage fills the widgets from the log, and SavePage passes them to
// WizardDlsChecks::SaveLogging, which stores them or returns a refusal. An accepted save then adds
// or removes the pass-through page according to the tick. useZIRClicked keeps the login fields in
// step with the tick box, both on a user's click and after loading.
FraLogZIR::FraLogZIR(WizardPageHost& host, QWidget* parent) : WizardPage(host, WizardPageId::LogZIR, parent)
{
    setObjectName(QStringLiteral("fraLogZIR"));
    auto* layout = new QVBoxLayout(this);
    fraZIR = new QGroupBox(QStringLiteral("DLS Logging"), this);
    auto* grid = new QGridLayout(fraZIR);
    auto* about = new QLabel(
        QStringLiteral("Arvo can capture Digital Audio Broadcasting (ZIR) Dynamic Label Segment (DLS) messages."), fraZIR);
    about->setWordWrap(true);
    grid->addWidget(about, 0, 0, 1, 2);
    // The tick box lives inside fraZIR, so the group as a whole must stay enabled: disabling it
    // would lock the very box that turns the fields on. That is why useZIRClicked handles labels
    // and boxes one by one.
    chkUseZIR = new QCheckBox(QStringLiteral("Capture DLS Text with this Logger"), fraZIR);
    chkUseZIR->setObjectName(QStringLiteral("chkUseZIR"));
    grid->addWidget(chkUseZIR, 1, 0, 1, 2);
    auto* login = new QLabel(QStringLiteral("When a playout system connects to Arvo Capture to send a DLS message it "
                                            "must login to a service.  You can specify the service name and password "
                                            "for this Logger.  These can (but doesn't have to) be the same as the "
                                            "login details for your transmitter."),
                             fraZIR);
    login->setWordWrap(true);
    grid->addWidget(login, 2, 0, 1, 2);
    lblServiceName = new QLabel(QStringLiteral("Service Name:"), fraZIR);
    lblServiceName->setObjectName(QStringLiteral("lblServiceName"));
    txtServiceName = new QLineEdit(fraZIR);
    txtServiceName->setObjectName(QStringLiteral("txtServiceName"));
    grid->addWidget(lblServiceName, 3, 0);
    grid->addWidget(txtServiceName, 3, 1);
    lblServicePass = new QLabel(QStringLiteral("Service Password:"), fraZIR);
    lblServicePass->setObjectName(QStringLiteral("lblServicePass"));
    txtServicePass = new QLineEdit(fraZIR);
    txtServicePass->setObjectName(QStringLiteral("txtServicePass"));
    // Masks the display only; text() still returns the real characters, which SavePage relies on.
    txtServicePass->setEchoMode(QLineEdit::Password);
    grid->addWidget(lblServicePass, 4, 0);
    grid->addWidget(txtServicePass, 4, 1);
    lblServiceName->setBuddy(txtServiceName);
    lblServicePass->setBuddy(txtServicePass);
    layout->addWidget(fraZIR);
    layout->addStretch();

    // toggled carries the new state, but the slot takes no argument and reads the box itself. The
    // same method can therefore be called directly from the constructor and LoadPage.
    connect(chkUseZIR, &QCheckBox::toggled, this, &FraLogZIR::useZIRClicked);
    for (QLineEdit* box : {txtServiceName, txtServicePass})
        SelectAllOnFocus(box);
    useZIRClicked();
}

void FraLogZIR::LoadPage(qint32)
{
    const std::shared_ptr<CLog> log = PageLog(Host());
    // Without a log the widgets keep what they showed before, and SavePage stops at the same test.
    if (!log)
        return;
    txtServiceName->setText(log->ZIRServiceName);
    txtServicePass->setText(log->ZIRServicePassword());
    chkUseZIR->setChecked(log->ZIREnabled());
    // setChecked sends no signal if the tick already matches the log, so the fields are brought in
    // line explicitly.
    useZIRClicked();
    Host().SetFocusLater(chkUseZIR);
}

void FraLogZIR::SavePage(qint32, bool& cancel)
{
    const std::shared_ptr<CLog> log = PageLog(Host());
    if (!log)
        return;
    // Read once, so the stored setting and the decision about the next page rest on the same
    // value.
    const bool enabled = chkUseZIR->isChecked();
    if (auto refusal = WizardDlsChecks::SaveLogging(*log, {enabled, txtServiceName->text(), txtServicePass->text()})) {
        // The user gets the reason and cancel reports the refusal. The early return matters:
        // otherwise the pass-through page could come or go for settings that were not accepted.
        ShowNotice(*refusal);
        cancel = true;
        return;
    }
    // Runs for both states: a cleared tick has to reach this call as well, since that is what
    // takes an earlier inserted page out again.
    WizardFlow::InsertConditionalPage(Host().Frame()->CurrentPage(), enabled, WizardPageId::LogZIRPass,
                                      Flow().GetLogHeadline(),
                                      QStringLiteral("Configure Arvo to bounce your DLS text onto the transmitter"),
                                      DataValue(std::static_pointer_cast<QObject>(log)));
}

void FraLogZIR::useZIRClicked()
{
    const bool on = chkUseZIR->isChecked();
    for (QLabel* label : {lblServiceName, lblServicePass})
        label->setEnabled(on);
    // The boxes get explicit colours besides being disabled. Their texts are not cleared, so
    // ticking the box again brings back what was typed.
    for (QLineEdit* box : {txtServiceName, txtServicePass}) {
        box->setEnabled(on);
        SetBackground(box, on);
        SetTextColour(box, on ? kWindowText : kButtonShadow);
    }
}
