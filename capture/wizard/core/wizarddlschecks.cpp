// Checks and stores of the DLS logging and pass-through pages.
#include "capture/wizard/core/wizarddlschecks.h"

#include "capture/wizard/core/wizardtextchecks.h"
#include "shared/logmodel/clog.h"

namespace WizardDlsChecks {

// Each page has a check and a save that runs the same check first and returns its refusal before
// touching the log, so refused input leaves the CLog as it was. An empty optional means accepted.
// The service name and address are demanded while the feature is enabled, but line breaks are
// refused in disabled input too, since the save stores the texts either way.
std::optional<WizardNotice> CheckLogging(const LoggingInput& in)
{
    if (in.enabled && in.serviceName.isEmpty())
        return WizardNotice::refusal(QStringLiteral("You must specify a Service Name for this log!"));
    // The name and password are sent line by line in a playout system's login.
    return WizardTextChecks::CheckNoLineBreak({in.serviceName, in.password});
}

std::optional<WizardNotice> CheckPassThru(const PassThruInput& in)
{
    // One missing field is enough: an address without a service name is refused while enabled.
    if (in.enabled && (in.address.isEmpty() || in.serviceName.isEmpty()))
        return WizardNotice::refusal(QStringLiteral("You must specify a server address and service name to proceed "
                                                    "with ZIR Pass through enabled"),
                                     WizardNotice::Stop);
    return WizardTextChecks::CheckNoLineBreak({in.address, in.serviceName, in.password});
}

std::optional<WizardNotice> SaveLogging(CLog& log, const LoggingInput& in)
{
    if (auto refusal = CheckLogging(in))
        return refusal;
    log.setZIREnabled(in.enabled);
    log.ZIRServiceName = in.serviceName;
    log.setZIRServicePassword(in.password);
    return std::nullopt;
}

std::optional<WizardNotice> SavePassThru(CLog& log, const PassThruInput& in)
{
    if (auto refusal = CheckPassThru(in))
        return refusal;
    log.ZIRPassThru = in.enabled;
    log.setZIRPassIPAddr(in.address);
    log.ZIRPassServiceName = in.serviceName;
    log.ZIRPassServicePassword = in.password;
    return std::nullopt;
}

}  // namespace WizardDlsChecks
