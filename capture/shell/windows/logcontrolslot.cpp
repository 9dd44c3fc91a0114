// A log window in the MDI area.
#include "capture/shell/windows/logcontrolslot.h"

#include "capture/shell/logwindow/core/historylines.h"
#include "capture/shell/logwindow/windows/frmlogcontrol.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>

LogControlSlot::LogControlSlot(ILogControlParent* parentForm, QMdiArea* area)
{
    m_form = new frmLogControl(parentForm);
    m_sub = area->addSubWindow(m_form, Qt::SubWindow | Qt::FramelessWindowHint);
    m_sub->setAttribute(Qt::WA_DeleteOnClose, false);
    m_sub->setFixedSize(m_form->size());   // and with it at every font change
}

LogControlSlot::~LogControlSlot()
{
    // The log window stops its log when it goes (its own unload), then its place goes, with the
    // form in it, once the event that unloads it has ended: a log window can be unloaded from its
    // own settings button (a cancelled re-enabling of the last log), which is still running then.
    if (m_form)
        m_form->close();
    if (m_sub) {
        m_sub->hide();
        m_sub->deleteLater();
    }
}

qint16 LogControlSlot::logNum() const
{
    return m_form->logNum();
}

void LogControlSlot::setLogNum(qint16)
{
    // The window takes its number from its recorder's log settings.
}

CLogRecorder* LogControlSlot::Logger() const
{
    return m_form->Logger();
}

LogControl& LogControlSlot::Control() const
{
    return m_form->Control();
}

void LogControlSlot::Clean()
{
    m_form->historyLines->clear();
    m_form->lblDLS->clear();
}

void LogControlSlot::ShowWindow()
{
    if (m_sub)
        m_sub->show();
    m_form->show();
}

void LogControlSlot::SetDisplayStatus(int status, const QString& toolTip)
{
    m_form->Control().SetDisplayStatus(status, toolTip);
}

void LogControlSlot::MoveTo(int leftTwips, int topTwips)
{
    // The form moves the place it stands in, at its own pixels per twip.
    if (m_sub)
        m_form->MoveTo(leftTwips, topTwips);
}
