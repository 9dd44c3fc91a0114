// Starting the system information program named in the settings store: one lookup for every
// About box.
#pragma once

#include <QString>

namespace SysInfo {

// The program's full path: value PATH of this key.
inline QString key() { return QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"); }
inline QString valueName() { return QStringLiteral("PATH"); }
// Else a folder: value MSINFO of this key, counted only when it holds fallbackProgram().
inline QString fallbackKey() { return QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location"); }
inline QString fallbackValueName() { return QStringLiteral("MSINFO"); }
inline QString fallbackProgram() { return QStringLiteral("MSINFO32.EXE"); }

// The program found through key(), else through fallbackKey(), when it is an absolute path to an
// executable regular file; else "".
QString programPath();
// Starts that program directly (no shell, no arguments) and logs it; false when there is none or
// it could not be started.
bool start();

}  // namespace SysInfo
