// The directory manager's texts in the program-wide string table, and its fixed names.
#pragma once

#include "shared/general/settingskeys.h"

#include <QString>

namespace DirManagerStrings {

// Adds the manager's ids to the program's string table (safe to call more than once).
void AddDirectoryManagerStrings();

// The settings key of the manager, shared with the capture program.
inline QString settingsKey() { return SettingsKeys::kDirectoryManagerKey; }

// The program version the about box and the caption show.
constexpr int kMajor = 4;
constexpr int kMinor = 0;
constexpr int kRevision = 34;

}  // namespace DirManagerStrings
