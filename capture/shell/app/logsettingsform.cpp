// A log window's handle on the open settings dialog of its log.
#include "capture/shell/app/logsettingsform.h"

// Lets a log window query and steer a settings dialog that may not be there: without one, the log
// number is 0, isShown is false and the other calls do nothing.
LogSettingsForm::LogSettingsForm(LogSettingsHost& host, frmLogSettings* dialog)
    : m_host(host)
    , m_dialog(dialog)
{
}

qint16 LogSettingsForm::logNum() const
{
    return m_dialog ? m_dialog->logNum() : qint16(0);
}

bool LogSettingsForm::isShown() const
{
    return m_dialog && m_dialog->isVisible();
}

void LogSettingsForm::DisableTab(int tab)
{
    if (m_dialog)
        m_dialog->DisableTab(qint16(tab));
}

void LogSettingsForm::EnableTab(int tab)
{
    if (m_dialog)
        m_dialog->EnableTab(qint16(tab));
}

void LogSettingsForm::closeForm()
{
    if (m_dialog)
        m_dialog->close();
}

// Goes through ShowLogSettings by log number instead of showing the held dialog directly.
void LogSettingsForm::showModeless(QWidget* owner)
{
    if (m_dialog)
        frmLogSettings::ShowLogSettings(m_host, m_dialog->logNum(), owner, false);
}
