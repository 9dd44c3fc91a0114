// Once a day (the first minute after start-up, then the first minute after each midnight) the
// settings backup deletes its expired copies; the housekeeping gives it the backup's expiry.
#pragma once

#include "platform/clock/clock.h"

#include <QFuture>
#include <QObject>

#include <functional>

class BackupExpiry : public QObject {
    Q_OBJECT
public:
    static constexpr int kCheckIntervalMs = 60000;

    explicit BackupExpiry(QObject* parent = nullptr);

    // What starts the expiry (CBackup::ExpireBackups on a worker: the backup folder may be on a
    // share) and tells when it has ended; nothing runs while it is empty.
    void setCheckBackupExpiry(std::function<QFuture<void>()> check);
    void Arm();
    bool isArmed() const { return m_timer.isActive(); }
    // tmrExpireBackups_Timer. A day's check still held by its folder is not followed by another:
    // the next one starts at the first tick after it has ended.
    void CheckNow();
    qint32 lastBackupCheckDay() const { return m_lastBackupCheckDay; }

private:
    platform::ClockTimer m_timer;
    std::function<QFuture<void>()> m_check;
    QFuture<void> m_running;
    bool m_saidHeld = false;
    qint32 m_lastBackupCheckDay = 0;
};
