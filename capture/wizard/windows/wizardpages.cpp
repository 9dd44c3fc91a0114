// Creates every page frame of the setup wizard window, one line per frame.
#include "capture/wizard/windows/wizardpages.h"

#include "capture/wizard/windows/fraadmin.h"
#include "capture/wizard/windows/fraemail.h"
#include "capture/wizard/windows/fralogsilence.h"
#include "capture/wizard/windows/fralogzir.h"
#include "capture/wizard/windows/fralogzirpass.h"
#include "capture/wizard/windows/fratestsilencealarm.h"
#include "capture/wizard/windows/frahardwarecards.h"
#include "capture/wizard/windows/frahardwarelines.h"
#include "capture/wizard/windows/fraloghardware.h"
#include "capture/wizard/windows/fralogcomplete.h"
#include "capture/wizard/windows/fralogname.h"
#include "capture/wizard/windows/fralogpaths.h"
#include "capture/wizard/windows/fralogrecord.h"
#include "capture/wizard/windows/fradiskspacecalc.h"
#include "capture/wizard/windows/fraformat.h"
#include "capture/wizard/windows/fralogperiods.h"

// Creates one frame of each page class and returns them in the order of the lines below. The
// vector holds plain pointers and deletes nothing; the frames' lifetime rests on the parent
// widget, so with a null parent the caller has to delete them. No page identifier is passed here,
// since each class hands its own to the WizardPage base. That base keeps a reference to the host,
// so the host must outlive every frame.
std::vector<WizardPage*> CreateWizardPages(WizardPageHost& host, QWidget* parent)
{
    std::vector<WizardPage*> pages;
    pages.push_back(new FraAdmin(host, parent));
    pages.push_back(new FraEmail(host, parent));
    pages.push_back(new FraLogSilence(host, parent));
    pages.push_back(new FraTestSilenceAlarm(host, parent));
    pages.push_back(new FraLogZIR(host, parent));
    pages.push_back(new FraLogZIRPass(host, parent));
    pages.push_back(new FraHardwareCards(host, parent));
    pages.push_back(new FraHardwareLines(host, parent));
    pages.push_back(new FraLogHardware(host, parent));
    pages.push_back(new FraLogPaths(host, parent));
    pages.push_back(new FraLogName(host, parent));
    pages.push_back(new FraLogRecord(host, parent));
    pages.push_back(new FraLogComplete(host, parent));
    pages.push_back(new FraLogPeriods(host, parent));
    pages.push_back(new FraFormat(host, parent));
    pages.push_back(new FraDiskSpaceCalc(host, parent));
    // FormLoad is not called here: the frames come back with only their constructors run, and the
    // window still has to load them.
    return pages;
}
