// The capture program's program-wide settings (stored under the capture key), one type per value.
// The capture program holds the one copy it runs with; the options window edits it and the
// housekeeping reads it.
#pragma once

#include <QtGlobal>

struct ProgramWideSettings {
    qint16 LogProcStart = 5;              // minutes past the hour of the hourly log processor start, 0 to 59
    bool CheckForLowDiskSpace = true;
    qint16 LogDiskSpaceWarnLevel = 5;     // GB (1024^3 bytes) for volumes that hold a log
    qint16 SysDiskSpaceWarnLevel = 2;     // GB for every other local volume
    bool DiskSpaceWarnEmail = true;
    qint32 DiskSpaceShutdownLevel = 100;  // MB (1024^2 bytes) below which a volume's logs are stopped
    bool UseAddLogWizard = true;
    bool UseEditLogWizard = false;
};
