// The system lock as the main window shows it: the password window that unlocks it, and what locking
// does to the menus, the lock panel, the live monitor and every log.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class SystemLock;
class frmAVCapture;
class frmPassword;

class MainWindowLock : public QObject {
    Q_OBJECT
public:
    MainWindowLock(frmAVCapture& window, SystemLock& lock);
    ~MainWindowLock() override;

    // The password window goes with the main window's unload.
    void ReleasePassword();

private:
    void apply(bool locked);
    std::optional<QString> askPassword();

    frmAVCapture& m_w;
    SystemLock& m_lock;
    std::unique_ptr<frmPassword> m_password;
    bool m_savedMonitorState = false;
};
