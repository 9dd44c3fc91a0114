// The setup wizard's own texts by number (its string table): the welcome and finish texts of the
// runs and the labels of the page between the card pages and the log pages.
#pragma once

#include <QString>

namespace WizardTexts {

// The text of a number; "" for a number the table does not hold.
QString Text(int id);

// The frame's four texts of a run.
struct RunTexts {
    QString WelcomeHeadline;
    QString WelcomeText;
    QString FinishHeadline;
    QString FinishText;
};

enum class Run { FirstRun, AddLog, EditLog, LogicCard };
RunTexts ForRun(Run run);
// The key under which the frame keeps the operator's choice to skip the welcome page; "" for none.
QString SkipIntroKey(Run run);

}  // namespace WizardTexts
