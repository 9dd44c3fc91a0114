// Where the communication controls' message boxes and beeps go. A program with windows installs
// handlers that show and sound them; without one (services, tests) each box is recorded and
// written to the debug log, and each beep counted.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace CommHooks {

enum class BoxIcon { Information, Exclamation, Critical };

using MessageBoxHandler = std::function<void(const QString& title, const QString& text, BoxIcon icon)>;
using BeepHandler = std::function<void()>;

void SetMessageBoxHandler(MessageBoxHandler handler);   // empty: back to recording
void SetBeepHandler(BeepHandler handler);

// Shows a box with an OK button and waits for it (as far as the installed handler does).
void ShowMessageBox(const QString& title, const QString& text, BoxIcon icon);
void Beep();

// What a host without handlers has been shown: "title|text" per box, oldest first.
QStringList RecordedBoxes();
int BeepCount();
void ClearRecorded();

}  // namespace CommHooks
