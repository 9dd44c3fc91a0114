// Running the manager's modal dialogs.
#include "directories/windows/dialogrunner.h"

#include <QDialog>

namespace {
// Holds one replaceable runner in a function-local static; a dialog goes to that runner or, when
// it is empty, to exec().
DialogRunner::Runner& theRunner()
{
    static DialogRunner::Runner r;
    return r;
}
}  // namespace

void DialogRunner::setRunner(Runner runner)
{
    theRunner() = std::move(runner);
}

void DialogRunner::run(QDialog& dialog)
{
    if (Runner r = theRunner()) {
        r(dialog);
        return;
    }
    dialog.exec();
}
