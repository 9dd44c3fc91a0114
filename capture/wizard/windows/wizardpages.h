// Creates every page frame of the setup wizard window.
#pragma once

#include "capture/wizard/windows/wizardpage.h"

#include <vector>

std::vector<WizardPage*> CreateWizardPages(WizardPageHost& host, QWidget* parent);
