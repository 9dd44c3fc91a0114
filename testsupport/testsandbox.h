// Gives a test or benchmark program its own registry store, home, config, runtime and
// temporary folders, so no test touches the real user's settings.
#pragma once

#include <QString>

namespace testsupport {

// Creates the sandbox folders and points the environment at them. Call before any Qt or
// platform object is made. Idempotent; the folder is removed when the program ends.
void enterSandbox();

// The root of this program's sandbox (valid after enterSandbox).
QString sandboxRoot();

// A fresh empty folder inside the sandbox, e.g. for one test case's files.
QString makeTempFolder(const QString& hint = QStringLiteral("case"));

}  // namespace testsupport
