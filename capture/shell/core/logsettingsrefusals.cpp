// Refusals in the logs' settings files, told to the operator.
#include "capture/shell/core/logsettingsrefusals.h"

#include "capture/engine/clogrecorder.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/logwindowlist.h"
#include "platform/widgetry/sdate.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logmodelsupport.h"

#include <QDir>

void LogSettingsRefusals::Install(const LogWindowList& logs)
{
    CLog::SetRefusalReporter([&logs](const CLog& log, const QString& LogPath, const QString& refusal) {
        for (const auto& window : logs.windows()) {
            CLogRecorder* recorder = window->Logger();
            if (!recorder || recorder->Log().get() != &log)
                continue;
            // The action log lies in the hour's folder, which a log that is not recording yet may
            // not have.
            const SDate now = LogModelSupport::currentSDate();
            QDir(LogPath).mkpath(log.GetHourFolder(now.Day, qint16(LogModelSupport::hourOfDay(now))));
            recorder->AddToEventHistory(refusal);
            ErrorList::instance().SetError(QStringLiteral("Log %1: ").arg(window->logNum()) + refusal);
            return;
        }
    });
}

void LogSettingsRefusals::Remove()
{
    CLog::SetRefusalReporter({});
}
