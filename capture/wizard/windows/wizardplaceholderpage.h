// A blank page frame for a page identifier whose frame is not part of this build, so every page
// order of the window still runs; it shows and stores nothing.
#pragma once

#include "capture/wizard/windows/wizardpage.h"

class WizardPlaceholderPage : public WizardPage {
    Q_OBJECT
public:
    WizardPlaceholderPage(WizardPageHost& host, qint32 pageId, QWidget* parent = nullptr);

    void LoadPage(qint32) override {}
    void SavePage(qint32, bool&) override {}
};
