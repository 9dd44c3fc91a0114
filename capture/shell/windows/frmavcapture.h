// The capture program's main window: the frame of the log windows. Its load brings the system up
// in order, a close is refused while the system is locked or confirmed while logs record, and its
// unload shuts everything down in order, telling the log processor.
#pragma once

#include "capture/shell/core/logwindowlist.h"
#include "capture/shell/windows/mainwindowhooks.h"
#include "shared/logtypes/messageguid.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>

#include <memory>

class CBDErr;
class ErrorList;
class MessageHandler;
class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class SystemLock;
class frmErrMsg;
class frmPassword;

class frmAVCapture : public QMainWindow {
    Q_OBJECT
public:
    // Why the window is asked to close: the operator (or code), the system's end of session or
    // the service manager's termination signal, the task manager. The last two are never refused.
    enum class UnloadMode { Operator = 0, Code = 1, SystemShutdown = 2, TaskManager = 3 };

    explicit frmAVCapture(MainWindowHooks hooks = {}, QWidget* parent = nullptr);
    ~frmAVCapture() override;

    // The load order of the whole system; false when it failed (LoadFail).
    bool Load();
    bool LoadFail() const { return m_loadFail; }

    // A close request; true when the window has unloaded.
    bool RequestClose(UnloadMode mode);
    // The unload sequence (also after a failed load).
    void Unload();
    bool isUnloaded() const { return m_unloaded; }

    LogWindowList& Logs() { return m_logs; }
    ErrorList& Errors();
    MessageHandler* MsgHandler() const { return m_msgHandler.get(); }
    SystemLock& Lock() const { return *m_lock; }
    QMdiArea* mdiArea() const { return m_mdi; }
    MainWindowHooks& hooks() { return m_hooks; }
    frmErrMsg* ErrorWindow();

    // The parent contract's operations the main window answers itself.
    void ShowError(const QString& description);
    void DisplayError(CBDErr& oErr);
    bool AddNewLog(qint16 iLogNum, bool bReadFromDisk, bool bDisplaySettings);
    QWidget* Form() { return this; }
    void SendRemoteAccessMessage(const QString&) {}

    // Menu entries by their names; nullptr when there is none.
    QAction* menuAction(const QString& name) const;
    QMenu* menuNamed(const QString& name) const;
    void setMenuEntryEnabled(const QString& name, bool enabled);

    // Status bar panels.
    QLabel* statusPanel(int index) const;

    // Commands.
    void mnuFileSysLock_Click();
    void mnuFileViewErrorLog_Click();
    void mnuFileAddLog_Click();
    void ArrangeLogWindows(bool bResize);
    // A message decoded by serial source `Index`: every log's recorder decides whether it marks it.
    void bdSerialSource_NewMessage(qint16 Index, const QDateTime& DateTime, const QString& ServiceID, qint32 Level,
                                   const MessageGuid& MsgGroup, const QString& Msg);

    // "SHUTDOWN" was delivered to the log processor at the last unload.
    bool shutdownDelivered() const { return m_shutdownDelivered; }

signals:
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildBasicMenus();
    void buildStatusBar();
    void splash(const QString& text);
    void splashIcon(int index, const QString& key, const QString& caption);
    void applyLock(bool locked);
    std::optional<QString> askUnlockPassword();
    void noteActivity();

    MainWindowHooks m_hooks;
    QMdiArea* m_mdi = nullptr;
    LogWindowList m_logs;
    std::unique_ptr<MessageHandler> m_msgHandler;
    std::unique_ptr<SystemLock> m_lock;
    QPointer<frmErrMsg> m_errWindow;
    std::unique_ptr<frmPassword> m_password;
    QLabel* m_panels[4] = {};
    bool m_loadFail = false;
    bool m_loaded = false;
    bool m_unloaded = false;
    bool m_closing = false;
    bool m_shutdownDelivered = false;
    bool m_savedMonitorState = false;
};
