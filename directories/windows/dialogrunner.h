// How the manager's modal dialogs are run: exec() normally, or a hook that tests install to answer them.
#pragma once

#include <functional>

class QDialog;

namespace DialogRunner {

using Runner = std::function<void(QDialog& dialog)>;
// Replaces exec() for every manager dialog; an empty runner restores it.
void setRunner(Runner runner);
void run(QDialog& dialog);

}  // namespace DialogRunner
