// Saves a grabbed window as <build>/screenshots/<test>-<state>.png for reviewers to look at, and
// checks on the way that every text it shows fits (testsupport/textfit.h): a window worth a
// screenshot is a window whose texts must be whole.
#pragma once

#include <QString>

class QWidget;

namespace testsupport {

// The file written, or "" when the folder or file could not be written. A text that does not fit,
// at the default font or with the desktop's font 25 % larger, fails the calling test with the
// window, widget and text. The larger-fonts run (windows built at 120 dots per inch) writes its
// shot to <build>/screenshots/125/ under the same name.
QString saveScreenshot(QWidget* widget, const QString& test, const QString& state);

}  // namespace testsupport
