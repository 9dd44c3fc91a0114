// Creates every page frame of the setup wizard window, one line per frame.
#include "capture/wizard/windows/wizardpages.h"

#include "capture/wizard/windows/fralogcomplete.h"
#include "capture/wizard/windows/fralogname.h"
#include "capture/wizard/windows/fralogpaths.h"
#include "capture/wizard/windows/fralogrecord.h"

std::vector<WizardPage*> CreateWizardPages(WizardPageHost& host, QWidget* parent)
{
    std::vector<WizardPage*> pages;
    (void)host;
    (void)parent;
    pages.push_back(new FraLogPaths(host, parent));
    pages.push_back(new FraLogName(host, parent));
    pages.push_back(new FraLogRecord(host, parent));
    pages.push_back(new FraLogComplete(host, parent));
    return pages;
}
