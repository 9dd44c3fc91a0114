// Page identifiers of the setup wizard and the limits its runs share.
#pragma once

#include "shared/general/settingskeys.h"

#include <QtGlobal>

namespace WizardPageId {
enum : qint32 {
    Welcome = 0,
    Admin = 1,
    Email = 2,
    HardwareCards = 3,
    HardwareLines = 4,
    HardwareComplete = 5,
    LogPaths = 6,
    LogName = 7,
    LogRecord = 8,
    LogPeriods = 9,
    Format = 10,
    LogHardware = 11,
    LogSilence = 12,
    TestSilenceAlarm = 13,
    LogZIR = 14,
    LogZIRPass = 15,
    LogComplete = 16,
    DiskSpaceCalc = 17,
    Finish = 99,
};
}  // namespace WizardPageId

namespace WizardLimits {
// Output format pages a log may have in a wizard run.
inline constexpr int MaxLogOutputs = 4;
// A run holds as many logs as the capture program can show.
inline constexpr int MaxLogs = SettingsKeys::kMaxLogCount;
}  // namespace WizardLimits
