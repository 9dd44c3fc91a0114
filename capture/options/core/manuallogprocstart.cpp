// The manual start of the log processor from the options window.
#include "capture/options/core/manuallogprocstart.h"

#include "capture/options/core/ioptionshost.h"
#include "shared/general/settingskeys.h"

namespace ManualLogProcStart {

// Asks the host to start the log processor by hand and reports how that went. Run builds the
// arguments and hands them to the host with a callback, and the callback turns the outcome into
// one line for the enabled logs and the caller. Nothing is kept between calls.
QStringList Arguments(int debugLevel)
{
    const QString key = SettingsKeys::kCaptureKey;
    // The levels are matched exactly: 7, say, gets the key alone, as 0 does.
    if (debugLevel == 10)
        return {QStringLiteral("/DEBUGFULL"), key};
    if (debugLevel == 5)
        return {QStringLiteral("/DEBUG"), key};
    return {key};
}

QString Line(IOptionsHost::LogProcessorStart outcome)
{
    switch (outcome) {
    case IOptionsHost::LogProcessorStart::AlreadyRunning:
        return QStringLiteral("Manual Log Processor Start failed.  Was already running.");
    case IOptionsHost::LogProcessorStart::Started:
        return QStringLiteral("Manual Log Processor Start Successful");
    case IOptionsHost::LogProcessorStart::UnderWay:
        return QStringLiteral("Manual Log Processor Start not made.  A start was already under way.");
    case IOptionsHost::LogProcessorStart::Failed:
        break;
    }
    return QStringLiteral("Manual Log Processor start failed.");
}

void Run(IOptionsHost& host, int debugLevel, std::function<void(const QString&)> said)
{
    // The callback holds host by reference, so the host must outlive its answer; said is moved in.
    host.StartLogProcessorUnlessRunning(Arguments(debugLevel), [&host, said = std::move(said)](IOptionsHost::LogProcessorStart outcome) {
        const QString line = Line(outcome);
        for (int k = 1; k <= host.LogCount(); ++k) {
            if (host.LogEnabled(k))
                host.AddToEventHistory(k, line);
        }
        if (said)
            said(line);
    });
}

} // namespace ManualLogProcStart
