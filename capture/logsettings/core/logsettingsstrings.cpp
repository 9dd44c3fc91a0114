// The string table entries of the log settings controls and windows.
#include "capture/logsettings/core/logsettingsstrings.h"

#include <mutex>

#include "shared/general/resstrings.h"

// Registers the captions of the log settings controls in the program's shared string table, keyed
// by number. Each control may call it on creation, as calls after the first completed one add
// nothing.
void AddLogSettingsStrings()
{
    static std::once_flag once;
    // Callers arriving on other threads meanwhile wait here until the entries are in, so none
    // returns to a half-filled table. If adding throws, the flag stays unset and the next call
    // tries again.
    std::call_once(once, [] {
        AddResStrings({
            {104, QStringLiteral("Stereo")},
            {105, QStringLiteral("Mono")},
            {107, QStringLiteral("&OK")},
            {108, QStringLiteral("&Cancel")},
            {110, QStringLiteral("Sample Rate")},
            {2200, QStringLiteral("Choose Audio Format")},
            {2201, QStringLiteral("Audio Format")},
            {2204, QStringLiteral("Format")},
            {2205, QStringLiteral("Profile")},
            {2206, QStringLiteral("Bit Rate")},
            {2207, QStringLiteral("No Compression")},
            {2208, QStringLiteral("4:1 Compressed")},
            {2209, QStringLiteral("None")},
            {2700, QStringLiteral("Disk Space Calculator")},
            {2701, QStringLiteral("Disk Capacity")},
            {2702, QStringLiteral("Over Capacity")},
            {2704, QStringLiteral("View &Days")},
            {2705, QStringLiteral("View &Hours")},
            {2706, QStringLiteral("&Fit Logs into disk capacity")},
        });
    });
}
