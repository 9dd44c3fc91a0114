// The capture program's roads into the per-log settings dialog.
#include "capture/shell/app/logsettingshooks.h"

#include "capture/shell/windows/frmavcapture.h"
#include "shared/general/bdgeneral.h"

#include <QApplication>
#include <QPointer>

namespace {

QList<QPointer<frmLogSettings>> openDialogs()
{
    QList<QPointer<frmLogSettings>> dialogs;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<frmLogSettings*>(w))
            dialogs << d;
    return dialogs;
}

}  // namespace

LogSettingsHooks::LogSettingsHooks(frmAVCapture& window)
    : m_window(window)
    , m_host(window)
{
    connect(&window, &frmAVCapture::LogProcessorActivity, this, &LogSettingsHooks::ProcessorActivity);
    // The dialogs go before the log windows they edit: nothing may apply into an unloaded log.
    connect(&window, &frmAVCapture::unloadingLogs, this, [this] { CloseAll(false); });
}

LogSettingsHooks::~LogSettingsHooks()
{
    CloseAll(true);
}

bool LogSettingsHooks::RunForNewLog(qint16 logNum)
{
    // A dialog still open on this number was opened before the log was deleted: its values are
    // stale, and the new log's settings must come from a dialog that runs to its end here.
    if (frmLogSettings* stale = frmLogSettings::openFor(logNum))
        delete stale;
    m_host.SetCancelAction(false);
    frmLogSettings::ShowLogSettings(m_host, logNum, &m_window, true);
    const bool cancelled = m_host.CancelAction();
    m_host.SetCancelAction(false);
    return !cancelled;
}

ILogSettingsForm* LogSettingsHooks::Find(qint16 logNum)
{
    frmLogSettings* dialog = frmLogSettings::openFor(logNum);
    if (!dialog) {
        m_forms.erase(logNum);
        return nullptr;
    }
    auto& form = m_forms[logNum];
    if (!form || form->dialog() != dialog)
        form = std::make_unique<LogSettingsForm>(m_host, dialog);
    return form.get();
}

void LogSettingsHooks::Open(qint16 logNum, QWidget* owner)
{
    frmLogSettings::ShowLogSettings(m_host, logNum, owner, false);
}

void LogSettingsHooks::ProcessorActivity(qint32 activeLog)
{
    for (const auto& dialog : openDialogs()) {
        if (!dialog || !dialog->isVisible())
            continue;
        try {
            dialog->ProcessorActivity(activeLog);
        } catch (const std::exception& e) {
            WriteDebugLog(QStringLiteral("Log settings dialog: ") + QString::fromLocal8Bit(e.what()), dlProcedure);
        }
    }
}

void LogSettingsHooks::CloseAll(bool modalToo)
{
    // A modal dialog belongs to the add-log road that runs it, which ends it itself.
    for (const auto& dialog : openDialogs())
        if (dialog && (modalToo || !dialog->isModal()))
            delete dialog.data();
    m_forms.clear();
}
