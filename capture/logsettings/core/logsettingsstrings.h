// The string table entries of the log settings controls and windows.
#pragma once

// Adds them to the program's table once; every control of this library calls it when created.
void AddLogSettingsStrings();
