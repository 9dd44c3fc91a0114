// Creates every page frame of the setup wizard window, one line per frame.
#include "capture/wizard/windows/wizardpages.h"

#include "capture/wizard/windows/frahardwarecards.h"
#include "capture/wizard/windows/frahardwarelines.h"
#include "capture/wizard/windows/fraloghardware.h"

std::vector<WizardPage*> CreateWizardPages(WizardPageHost& host, QWidget* parent)
{
    std::vector<WizardPage*> pages;
    pages.push_back(new FraHardwareCards(host, parent));
    pages.push_back(new FraHardwareLines(host, parent));
    pages.push_back(new FraLogHardware(host, parent));
    return pages;
}
