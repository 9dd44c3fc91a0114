// The system lock: while locked the program refuses to be reconfigured or ended, every log refuses
// its controls and (when configured) the live monitor's switch is frozen. Locking and unlocking
// are one command; unlocking asks for the lock password when one is set; an automatic lock locks
// the system after a number of idle minutes.
#pragma once

#include "platform/clock/clock.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class SystemLock : public QObject {
    Q_OBJECT
public:
    static constexpr int kAutoLockIntervalMs = 30000;

    explicit SystemLock(QObject* parent = nullptr);
    ~SystemLock() override;

    // The program's lock (one per process while the main window exists).
    static SystemLock* current();

    bool isLocked() const { return m_locked; }

    // The lock command: locks when unlocked; unlocks when locked (asking for the password first).
    void Toggle();

    // The operator did something: the idle time starts again.
    void NoteActivity();
    QDateTime SystemLastUsed() const { return m_lastUsed; }

    // The automatic lock: armed by start(), off while locked, back on at every unlock.
    void startAutoLock();
    void stopAutoLock();
    bool autoLockActive() const { return m_timer.isActive(); }
    // One tick of the automatic lock check.
    void AutoLockTick();

    // The values the running lock works with; ProgramSettings reads and writes them
    // (`LockOutPeriod`, `LockMonitor`), and the lock takes them at start and after each change.
    qint16 iLockOutPeriod() const { return m_lockOutPeriod; }
    void setILockOutPeriod(qint16 minutes) { m_lockOutPeriod = minutes; }
    bool bLockMonitor() const { return m_lockMonitor; }
    void setBLockMonitor(bool value) { m_lockMonitor = value; }
    void initialise(qint16 lockOutPeriod, bool lockMonitor);

    // The remote password, kept in its encoded form as other programs read it.
    static QString sRemotePassword();
    static void setSRemotePassword(const QString& value);

    // The unlock prompt: the typed text, or nothing when cancelled or closed.
    std::function<std::optional<QString>()> askPassword;
    // A message box: text and style code (48 = exclamation).
    std::function<void(const QString& text, int style)> showMessage;
    // Called once the prompt is done with (a correct password): the window may go.
    std::function<void()> passwordAccepted;

signals:
    // Emitted after each change, with the new state (menus, status bar, logs, monitor follow it).
    void lockChanged(bool locked);

private:
    void setLocked(bool locked);

    bool m_locked = false;
    QDateTime m_lastUsed;
    qint16 m_lockOutPeriod = 5;
    bool m_lockMonitor = false;
    platform::ClockTimer m_timer;
};
