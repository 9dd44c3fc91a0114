// Gives a test or benchmark program its own registry store, home, config, runtime and
// temporary folders, so no test touches the real user's settings.
#pragma once

#include <QString>

namespace testsupport {

// Creates the sandbox folders and points the environment at them. Call before any Qt or
// platform object is made. Idempotent; the folder is removed when the program ends.
void enterSandbox();

// The dots per inch the program's windows are drawn at: 96, or a larger-fonts run's 120
// (ARVO_TEST_LARGER_FONTS=1) or ARVO_TEST_FONT_DPI.
int fontDpi();
// The fonts the program sees (ARVO_TEST_FONTS): "dejavu" (the default: DejaVu's core fonts
// alone), "urw" (with the URW base fonts) or "liberation" (with Liberation 2). The sandbox writes
// its own fontconfig with those fonts only.
QString fontSet();

// The root of this program's sandbox (valid after enterSandbox).
QString sandboxRoot();

// A fresh empty folder inside the sandbox, e.g. for one test case's files.
QString makeTempFolder(const QString& hint = QStringLiteral("case"));

}  // namespace testsupport
