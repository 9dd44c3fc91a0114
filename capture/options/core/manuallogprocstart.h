// "Start Processing Logs Now": the log processor started at once, its outcome in every enabled
// log's history.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "capture/options/core/ioptionshost.h"

namespace ManualLogProcStart {

// [key], ["/DEBUG", key] or ["/DEBUGFULL", key] for the debug levels 0, 5 and 10.
QStringList Arguments(int debugLevel);

// The line the enabled logs get for an outcome.
QString Line(IOptionsHost::LogProcessorStart outcome);

// Starts the log processor unless it runs; once the host answers, writes the line to the enabled
// logs and hands it to said.
void Run(IOptionsHost& host, int debugLevel, std::function<void(const QString&)> said = {});

} // namespace ManualLogProcStart
