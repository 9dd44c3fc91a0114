// Locking and unlocking the main window.
#include "capture/shell/windows/mainwindowlock.h"

#include "capture/engine/clogrecorder.h"
#include "capture/shell/audio/livemonitor.h"
#include "capture/shell/core/systemlock.h"
#include "capture/shell/periphery/windows/mainmenus.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/frmpassword.h"
#include "capture/shell/windows/mainstatusbar.h"
#include "Common/Components/Streaming/gwaveplay.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/windowwait.h"

#include <QAction>
#include <QLineEdit>

// Joins SystemLock, which holds the lock state, to what the operator sees. SystemLock calls back
// here to ask for the password, show a message and drop the prompt, and its lockChanged signal
// runs apply, which carries the new state to menus, status bar, monitor and recorders. The prompt
// is kept from the first ask until it is accepted, cancelled or released, so an ask after a
// refused password reuses the same window.
MainWindowLock::MainWindowLock(frmAVCapture& window, SystemLock& lock) : m_w(window), m_lock(lock)
{
    connect(&m_lock, &SystemLock::lockChanged, this, &MainWindowLock::apply);
    m_lock.askPassword = [this] { return askPassword(); };
    m_lock.showMessage = [](const QString& text, int style) { MsgBox(text, style); };
    m_lock.passwordAccepted = [this] { m_password.reset(); };
}

MainWindowLock::~MainWindowLock() = default;

void MainWindowLock::ReleasePassword()
{
    m_password.reset();
}

std::optional<QString> MainWindowLock::askPassword()
{
    if (!m_password) {
        m_password = std::make_unique<frmPassword>(&m_w);
        m_password->activity = [this] { m_w.NoteActivity(); };
    }
    frmPassword* dlg = m_password.get();
    // A reused prompt still carries the "OK" of its last round, which would make a plain close
    // count as an entry.
    dlg->Tag.clear();
    dlg->show();
    WaitUntilHidden(dlg);
    // The program's end may have released the window while it was up: nothing was entered.
    if (m_password.get() != dlg)
        return std::nullopt;
    if (dlg->Tag != QLatin1String("OK")) {
        m_password.reset();
        return std::nullopt;
    }
    return dlg->txtInput->text();
}

void MainWindowLock::apply(bool locked)
{
    if (MainMenus* menus = m_w.Menus()) {
        menus->ApplyLock(locked);
    } else {
        // Without the menus object the entries are set one by one by name; mnuFileSysLock is not
        // among them, as it is the way to unlock.
        for (const char* name : {"mnuFileAddLog", "mnuFileZIRLog", "mnuFileDirMan", "mnuFileRemoveLogs", "mnuExit",
                                 "mnuSettings", "mnuHelp"})
            m_w.setMenuEntryEnabled(QLatin1String(name), !locked);
    }
    m_w.StatusBarPanels().ShowLocked(locked);
    LiveMonitor* monitor = m_w.Monitor();
    if (m_lock.bLockMonitor() && monitor) {
        if (locked) {
            // Saved on locking and put back on unlocking: a box that was checked before the lock
            // is checked again after it.
            m_savedMonitorState = monitor->MonitoringChecked();
            monitor->setCheckEnabled(false);
        } else {
            monitor->setMonitoringChecked(m_savedMonitorState);
            // Only a chosen output device (not the system's default) lets the box be used again.
            monitor->setCheckEnabled(monitor->Player().WaveDeviceNumber() >= 1);
        }
        monitor->ApplyMonitorState();
    }
    for (int i = 1; i <= m_w.Logs().GetLogCount(); ++i) {
        // The flag is flipped, not set to `locked`, so apply must run exactly once for each change
        // of state.
        if (CLogRecorder* r = m_w.Logs().GetLogRecorder(qint16(i)))
            r->setLogLocked(!r->LogLocked());
    }
    if (QAction* a = m_w.menuAction(QStringLiteral("mnuFileSysLock")))
        a->setText(locked ? QStringLiteral("Unlock &System") : QStringLiteral("Lock &System"));
}
