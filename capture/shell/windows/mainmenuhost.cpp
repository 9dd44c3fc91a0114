// The main window as its menu bar sees it.
#include "capture/shell/windows/mainmenuhost.h"

#include "capture/engine/clogrecorder.h"
#include "capture/shell/core/programsettings.h"
#include "capture/shell/core/systemlock.h"
#include "capture/shell/dls/dlshost.h"
#include "capture/shell/dls/windows/frmzirlog.h"
#include "capture/shell/housekeeping/housekeeping.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/mainwindowhooks.h"
#include "capture/shell/windows/mdiarrangement.h"
#include "shared/logmodel/cstream.h"
#include "shared/logmodel/clog.h"

#include <QCoreApplication>

// Turns menu commands and questions into calls on the main window, its log list, lock and
// services, while options, disk space planner and directory manager go through the hooks.
// Questions about one log look its recorder up by number each time and give false or an empty
// string when there is none. The DLS access log window is the one window kept here, made on first
// demand and ended by CloseZirLog.
QMainWindow* MainMenuHost::MenuWindow()
{
    return &m_w;
}

int MainMenuHost::GetLogCount() const
{
    return m_w.Logs().GetLogCount();
}

bool MainMenuHost::HasRecorder(int logNum) const
{
    return m_w.Logs().GetLogRecorder(qint16(logNum)) != nullptr;
}

QString MainMenuHost::LogName(int logNum) const
{
    CLogRecorder* r = m_w.Logs().GetLogRecorder(qint16(logNum));
    // The && binds before the ?:, so a missing recorder and a recorder without a log both give the
    // empty name.
    return r && r->Log() ? r->Log()->Name() : QString();
}

QString MainMenuHost::LogFolder(int logNum) const
{
    CLogRecorder* r = m_w.Logs().GetLogRecorder(qint16(logNum));
    // The recorder alone is tested: one that exists must have a stream, here and in the other
    // stream calls.
    return r ? r->Stream()->LogPath() : QString();
}

QString MainMenuHost::ClientFolder(int logNum) const
{
    CLogRecorder* r = m_w.Logs().GetLogRecorder(qint16(logNum));
    return r ? r->Stream()->DirLogPath : QString();
}

bool MainMenuHost::StreamEnabled(int logNum) const
{
    CLogRecorder* r = m_w.Logs().GetLogRecorder(qint16(logNum));
    return r && r->Stream()->Enabled();
}

void MainMenuHost::SetAutoStart(int logNum, bool on)
{
    if (CLogRecorder* r = m_w.Logs().GetLogRecorder(qint16(logNum)))
        r->Stream()->setAutoStart(on);
}

void MainMenuHost::SaveStreamSettings(int logNum, int flags)
{
    if (CLogRecorder* r = m_w.Logs().GetLogRecorder(qint16(logNum)))
        r->Stream()->SaveToDisk(flags);
}

bool MainMenuHost::DeleteLog(int logNum)
{
    return m_w.Logs().DeleteLog(qint16(logNum));
}

void MainMenuHost::AddNewLog(int logNum)
{
    m_w.Logs().AddNewLog(qint16(logNum), false, true, true);
}

// Switching on while the system is already locked does nothing, neither starting nor stopping the
// timer. Switching off stops it in either state.
void MainMenuHost::SetAutoLockTimer(bool on)
{
    SystemLock& lock = m_w.Lock();
    if (on && !lock.isLocked())
        lock.startAutoLock();
    else if (!on)
        lock.stopAutoLock();
}

void MainMenuHost::ShowErrorList()
{
    m_w.mnuFileViewErrorLog_Click();
}

void MainMenuHost::ShowZirLog()
{
    DlsHost* dls = m_w.Dls();
    if (!dls)
        return;
    // The QPointer is null before the first call and again once the window has been deleted, so
    // either case makes a new one; otherwise the existing window is shown and raised.
    if (!m_zirLog)
        m_zirLog = new frmZIRLog(dls->AccessLog(), &m_w);
    m_zirLog->show();
    m_zirLog->raise();
}

void MainMenuHost::CloseZirLog()
{
    if (m_zirLog) {
        m_zirLog->setUnloading(true);
        // Deleting clears the QPointer by itself, so a second call finds nothing to do.
        delete m_zirLog;
    }
}

void MainMenuHost::RunLogProcessorNow()
{
    if (Housekeeping* housekeeping = m_w.HousekeepingServices())
        housekeeping->LogProcessor().RunNow();
}

void MainMenuHost::ToggleSystemLock()
{
    m_w.mnuFileSysLock_Click();
}

void MainMenuHost::ArrangeWindows(int arrangement)
{
    MdiArrangement::Arrange(m_w.mdiArea(), arrangement);
}

void MainMenuHost::Exit()
{
    m_w.close();
}

void MainMenuHost::OpenOptions()
{
    m_hooks.OpenOptions();
}

void MainMenuHost::OpenDiskSpacePlanner()
{
    m_hooks.OpenDiskSpacePlanner();
}

void MainMenuHost::OpenDirectoryManager(int mode)
{
    m_hooks.OpenDirectoryManager(mode);
}

void MainMenuHost::RecordActivity()
{
    m_w.NoteActivity();
}

QString MainMenuHost::SystemDirectoryFile() const
{
    return m_w.Settings().SystemDirectory();
}

QStringList MainMenuHost::CommandLine() const
{
    // The first argument is the program itself and is dropped: "program a b" gives "a" and "b",
    // and a start without arguments gives an empty list.
    return QCoreApplication::arguments().mid(1);
}
