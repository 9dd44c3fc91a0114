// The groups of a log's settings, as bits: which groups LoadDefaults resets, LoadLog reads and
// SaveLog writes (-1: all of them), and which parts Copy and Merge carry. The values are the ones
// callers have always passed.
#pragma once

#include <QtGlobal>

namespace LogSettings {

enum Group : qint32 {
    Name = 0x1,              // the log's name (LoadLog reads it with General)
    General = 0x2,           // description, comment folder, scheduler log, GUID
    LogSettingsGroup = 0x4,  // periods, segments per hour, client access
    Outputs = 0x8,           // output formats
    LogicLines = 0x10,
    Silence = 0x20,
    Zir = 0x40,
    FirstLog = 0x100,
    LastLog = 0x200,
    AvailableLogs = FirstLog | LastLog,
    Serial = 0x400,
    DefaultsFirst = 0x800,   // LoadLog only: LoadDefaults(All) before reading
    All = -1,
};

// Parts Copy and Merge carry (eCopyType).
enum CopyPart : qint32 {
    CopyStatus = 0x1,        // refused by Merge: not available
    CopySettings = 0x2,
    CopyGuid = 0x4,
};

}  // namespace LogSettings
