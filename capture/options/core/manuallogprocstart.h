// "Start Processing Logs Now": the log processor started at once, its outcome in every enabled
// log's history.
#pragma once

#include <QString>
#include <QStringList>

class IOptionsHost;

namespace ManualLogProcStart {

// [key], ["/DEBUG", key] or ["/DEBUGFULL", key] for the debug levels 0, 5 and 10.
QStringList Arguments(int debugLevel);

// Starts the log processor unless it runs; returns the line written to the enabled logs.
QString Run(IOptionsHost& host, int debugLevel);

} // namespace ManualLogProcStart
