// Once a day (the first minute after start-up, then the first minute after each midnight) the
// settings backup deletes its expired copies; the housekeeping gives it the backup's expiry.
#pragma once

#include "platform/clock/clock.h"

#include <QObject>

#include <functional>

class BackupExpiry : public QObject {
    Q_OBJECT
public:
    static constexpr int kCheckIntervalMs = 60000;

    explicit BackupExpiry(QObject* parent = nullptr);

    // What runs the expiry (CBackup::CheckBackupExpiry); nothing runs while it is empty.
    void setCheckBackupExpiry(std::function<void()> check);
    void Arm();
    bool isArmed() const { return m_timer.isActive(); }
    // tmrExpireBackups_Timer.
    void CheckNow();
    qint32 lastBackupCheckDay() const { return m_lastBackupCheckDay; }

private:
    platform::ClockTimer m_timer;
    std::function<void()> m_check;
    qint32 m_lastBackupCheckDay = 0;
};
