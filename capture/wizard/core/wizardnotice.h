// A message a setup wizard page shows as it is left: its text, the box's icon and whether the page
// keeps the operator (a refusal) or lets the move go on (a warning).
#pragma once

#include <QString>

struct WizardNotice {
    // Icons as message box style codes, so a page passes them straight to its box.
    enum Icon : int { Stop = 16, Exclamation = 48 };

    QString text;
    int icon = Exclamation;
    bool refused = true;

    static WizardNotice refusal(const QString& text, int icon = Exclamation) { return {text, icon, true}; }
    static WizardNotice warning(const QString& text, int icon = Exclamation) { return {text, icon, false}; }
};
