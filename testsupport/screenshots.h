// Saves a grabbed window as <build>/screenshots/<test>-<state>.png for reviewers to look at, and
// checks on the way that every text it shows fits (testsupport/textfit.h): a window worth a
// screenshot is a window whose texts must be whole.
#pragma once

#include <QString>

class QWidget;

namespace testsupport {

// The file written, or "" when the folder or file could not be written. A text that does not fit,
// at the default font or with the desktop's font 25 % larger, fails the calling test with the
// window, widget and text. The larger-fonts runs (windows built at 120 or 144 dots per inch) write
// their shots to <build>/screenshots/125/ or 150/ under the same name (125-urw/, 125-liberation/
// with another font set).
QString saveScreenshot(QWidget* widget, const QString& test, const QString& state);

}  // namespace testsupport
