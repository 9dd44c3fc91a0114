// Page 5 of the setup wizard.
#include "capture/wizard/windows/frahardwarecomplete.h"

#include "capture/wizard/core/wizardpageids.h"
#include "capture/wizard/core/wizardtexts.h"

#include <QLabel>
#include <QVBoxLayout>

// Builds a page of three labels and no input fields: one caption is fixed here and the other two
// get their text on entry. Its real work is in LoadPage, which has the log lines page refresh its
// list before the user gets there.
FraHardwareComplete::FraHardwareComplete(WizardPageHost& host, QWidget* parent)
    : WizardPage(host, WizardPageId::HardwareComplete, parent)
{
    setObjectName(QStringLiteral("fraHardwareComplete"));
    auto* layout = new QVBoxLayout(this);
    lblLICComplete = new QLabel(QStringLiteral("Hardware Card Setup is now complete."), this);
    lblLICComplete->setObjectName(QStringLiteral("lblLICComplete"));
    lblLICCompleteInstruct = new QLabel(this);
    lblLICCompleteInstruct->setObjectName(QStringLiteral("lblLICCompleteInstruct"));
    lblLICCompleteInstruct->setWordWrap(true);
    Label18 = new QLabel(this);
    Label18->setObjectName(QStringLiteral("Label18"));
    layout->addWidget(lblLICComplete);
    layout->addSpacing(12);
    layout->addWidget(lblLICCompleteInstruct);
    layout->addStretch(1);
    layout->addWidget(Label18);
}

// The direction is ignored, so coming back from the log pages refreshes the list too. The refresh
// is skipped when the host returns no such page.
void FraHardwareComplete::LoadPage(qint32)
{
    // The log lines page lists the lines of the units the card pages have just configured.
    if (WizardPage* lines = Host().Page(WizardPageId::LogHardware))
        lines->FillLogicLineList();
    lblLICCompleteInstruct->setText(QStringLiteral("The next stage is to configure the logs."));
    Label18->setText(WizardTexts::Text(1032));
}
