// Starting the system information program named in the settings store: one lookup for every
// About box.
#pragma once

#include <QString>

#include <functional>

class QObject;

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
// Starts that program directly (no shell, no arguments) and logs it. answered says whether it
// started: at once when there is no program, else as an event on context's thread once the start
// is answered (never once context has gone); nothing waits for the start.
void start(QObject* context, std::function<void(bool started)> answered);

}  // namespace SysInfo
