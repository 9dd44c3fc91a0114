// Saves a grabbed window as <build>/screenshots/<test>-<state>.png for reviewers to look at, and
// checks on the way that every text it shows fits (testsupport/textfit.h): a window worth a
// screenshot is a window whose texts must be whole.
#pragma once

#include <QString>

class QWidget;

namespace testsupport {

// The file written, or "" when the folder or file could not be written. The window as the check
// sees it at the larger font goes to <build>/screenshots/125/ under the same name. A text that does not fit,
// at the default font or 25 % larger, fails the calling test with the window, widget and text.
QString saveScreenshot(QWidget* widget, const QString& test, const QString& state);

}  // namespace testsupport
