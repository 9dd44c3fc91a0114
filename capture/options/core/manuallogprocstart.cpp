// The manual start of the log processor from the options window.
#include "capture/options/core/manuallogprocstart.h"

#include "capture/options/core/ioptionshost.h"
#include "shared/general/settingskeys.h"

namespace ManualLogProcStart {

QStringList Arguments(int debugLevel)
{
    const QString key = SettingsKeys::kCaptureKey;
    if (debugLevel == 10)
        return {QStringLiteral("/DEBUGFULL"), key};
    if (debugLevel == 5)
        return {QStringLiteral("/DEBUG"), key};
    return {key};
}

QString Run(IOptionsHost& host, int debugLevel)
{
    QString line;
    if (host.LogProcessorRunning())
        line = QStringLiteral("Manual Log Processor Start failed.  Was already running.");
    else if (host.StartLogProcessor(Arguments(debugLevel)))
        line = QStringLiteral("Manual Log Processor Start Successful");
    else
        line = QStringLiteral("Manual Log Processor start failed.");
    for (int k = 1; k <= host.LogCount(); ++k) {
        if (host.LogEnabled(k))
            host.AddToEventHistory(k, line);
    }
    return line;
}

} // namespace ManualLogProcStart
