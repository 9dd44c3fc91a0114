// The main window as the housekeeping sees it.
#include "capture/shell/windows/mainhousekeepinghost.h"

#include "capture/engine/clogrecorder.h"
#include "capture/shell/core/messagehandler.h"
#include "capture/shell/core/programsettings.h"
#include "capture/shell/core/shellstate.h"
#include "capture/shell/windows/frmavcapture.h"
#include "platform/errors/raisederror.h"

// Answers the housekeeping by reading the main window or the ShellState switches afresh at each
// call. Nothing is cached here, so a changed setting or log count shows at the next question.
// Error texts, including those of a failed stop, go to the window's ShowError.
const ProgramWideSettings& MainHousekeepingHost::Settings() const
{
    return m_w.Settings().Wide();
}

bool MainHousekeepingHost::DisableTimers() const
{
    return ShellState::Switches().disableTimers;
}

bool MainHousekeepingHost::ShellLogProc() const
{
    return ShellState::Switches().shellLogProc;
}

int MainHousekeepingHost::GetLogCount() const
{
    return m_w.Logs().GetLogCount();
}

CLogRecorder* MainHousekeepingHost::GetLogRecorder(int logNum) const
{
    return m_w.Logs().GetLogRecorder(qint16(logNum));
}

// A number without a recorder is passed over silently. A RaisedError from StopLogging is shown and
// ends here, so a caller stopping several logs in turn still gets to the next one.
void MainHousekeepingHost::StopLog(int logNum)
{
    if (CLogRecorder* r = m_w.Logs().GetLogRecorder(qint16(logNum))) {
        try {
            r->StopLogging();
        } catch (const RaisedError& e) {
            m_w.ShowError(e.Description);
        }
    }
}

void MainHousekeepingHost::SetError(const QString& text)
{
    m_w.ShowError(text);
}

bool MainHousekeepingHost::ShuttingDown() const
{
    return ShellState::ShuttingDown();
}

QString MainHousekeepingHost::MessageWindowHandle() const
{
    return m_w.MsgHandler() ? QString::number(m_w.MsgHandler()->handle()) : QStringLiteral("0");
}
