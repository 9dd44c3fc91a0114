// A blank page frame.
#include "capture/wizard/windows/wizardplaceholderpage.h"

// Names the frame after its identifier: 7 gives fraPlaceholder7.
WizardPlaceholderPage::WizardPlaceholderPage(WizardPageHost& host, qint32 pageId, QWidget* parent)
    : WizardPage(host, pageId, parent)
{
    setObjectName(QStringLiteral("fraPlaceholder%1").arg(pageId));
}
