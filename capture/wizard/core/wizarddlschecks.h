// The DLS logging and pass-through pages of the setup wizard without their controls: their checks and
// what they store in the log.
#pragma once

#include "capture/wizard/core/wizardnotice.h"

#include <optional>

class CLog;

namespace WizardDlsChecks {

struct LoggingInput {
    bool enabled = false;
    QString serviceName;
    QString password;
};
struct PassThruInput {
    bool enabled = false;
    QString address;
    QString serviceName;
    QString password;
};

// Checks of leaving either page, in either direction; nothing when the page may be left.
std::optional<WizardNotice> CheckLogging(const LoggingInput& in);
std::optional<WizardNotice> CheckPassThru(const PassThruInput& in);

// Check, then store unless refused.
std::optional<WizardNotice> SaveLogging(CLog& log, const LoggingInput& in);
std::optional<WizardNotice> SavePassThru(CLog& log, const PassThruInput& in);

}  // namespace WizardDlsChecks
