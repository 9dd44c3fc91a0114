// Saves a grabbed window as <build>/screenshots/<test>-<state>.png for reviewers to look at.
#pragma once

#include <QString>

class QWidget;

namespace testsupport {

// The file written, or "" when the folder or file could not be written.
QString saveScreenshot(QWidget* widget, const QString& test, const QString& state);

}  // namespace testsupport
