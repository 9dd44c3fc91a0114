// The directory manager's string table entries.
#include "directories/core/dirmanagerstrings.h"

#include "shared/general/resstrings.h"

// Adds the manager's captions, menu texts and questions to the program-wide string table, from
// which other code fetches them by number. It has to run before those numbers are looked up, for
// instance by the file filter (114 and 115) or the close question (2502).
void DirManagerStrings::AddDirectoryManagerStrings()
{
    // Callers use the bare numbers, so a text may change but its number may not. 108, 116 and 117
    // must differ from one another, since QueryClose tells its buttons apart by caption.
    AddResStrings({
        {107, QStringLiteral("&OK")},
        {108, QStringLiteral("&Cancel")},
        {112, QStringLiteral("System Information Is Unavailable At This Time")},
        {114, QStringLiteral("Arvo Directory")},
        {115, QStringLiteral("All Files")},
        {116, QStringLiteral("Don't Save")},
        {117, QStringLiteral("Save")},
        {2004, QStringLiteral("&System Info")},
        {2400, QStringLiteral("About Directory Manager")},
        {2401, QStringLiteral("Arvo Directory Manager")},
        {2402, QStringLiteral("Allows creation, maintenance and deletion of Arvo v%1% client access directories.")},
        {2501, QStringLiteral("New Directory")},
        {2502, QStringLiteral("Do you want to save the current directory?")},
        {2503, QStringLiteral("&File")},
        {2504, QStringLiteral("&New")},
        {2505, QStringLiteral("&Open")},
        {2506, QStringLiteral("&Save")},
        {2507, QStringLiteral("Save &As")},
        {2511, QStringLiteral("&Close")},
        {2516, QStringLiteral("Open last directory on startup")},
        {2517, QStringLiteral("&Help")},
        {2518, QStringLiteral("Arvo Directory Help")},
        {2519, QStringLiteral("&About")},
        {2520, QStringLiteral("New Directory")},
        {2521, QStringLiteral("&Settings")},
        {2522, QStringLiteral("Open Directory")},
        {2523, QStringLiteral("Save Directory")},
        {2529, QStringLiteral("Current Directory:")},
    });
}
