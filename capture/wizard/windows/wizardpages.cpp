// Creates every page frame of the setup wizard window, one line per frame.
#include "capture/wizard/windows/wizardpages.h"

#include "capture/wizard/windows/fradiskspacecalc.h"
#include "capture/wizard/windows/fraformat.h"
#include "capture/wizard/windows/fralogperiods.h"

std::vector<WizardPage*> CreateWizardPages(WizardPageHost& host, QWidget* parent)
{
    std::vector<WizardPage*> pages;
    pages.push_back(new FraLogPeriods(host, parent));
    pages.push_back(new FraFormat(host, parent));
    pages.push_back(new FraDiskSpaceCalc(host, parent));
    return pages;
}
