// Starting the system information program named in the settings store.
#pragma once

#include <QString>

namespace SysInfo {

inline QString key() { return QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"); }
inline QString valueName() { return QStringLiteral("PATH"); }

// The program named under key()/valueName() when it is an executable regular file, else "".
QString programPath();
// Starts that program directly (no shell, no arguments) and logs it; false when there is none or
// it could not be started.
bool start();

}  // namespace SysInfo
