// Refusals in the logs' settings files, told to the operator.
#include "capture/shell/core/logsettingsrefusals.h"

#include "capture/engine/clogrecorder.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/logwindowlist.h"
#include "shared/logmodel/clog.h"

#include <QCoreApplication>
#include <QThread>

void LogSettingsRefusals::Install(const LogWindowList& logs)
{
    CLog::SetRefusalReporter([&logs](const CLog& log, const QString&, const QString& refusal) {
        // The program's logs tell theirs on its thread (their loads' copies keep them until then);
        // another thread's load is another file's, and the list of logs is the loop's alone.
        if (const QCoreApplication* app = QCoreApplication::instance(); !app || QThread::currentThread() != app->thread())
            return;
        for (const auto& window : logs.windows()) {
            CLogRecorder* recorder = window->Logger();
            if (!recorder || recorder->Log().get() != &log)
                continue;
            // The log's writer puts the line into the action log, making the hour's folder that a
            // log not recording yet may lack: the loop never touches the log's folder.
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
