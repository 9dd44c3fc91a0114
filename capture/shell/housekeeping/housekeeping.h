// The main window's housekeeping in one object: the hourly log processor start, the disk space
// watch, the daily backup expiry, the heartbeat line and the e-mail notifications they send.
#pragma once

#include "capture/shell/housekeeping/backupexpiry.h"
#include "capture/shell/housekeeping/diskspacewatch.h"
#include "capture/shell/housekeeping/emailnotifier.h"
#include "capture/shell/housekeeping/heartbeatpulse.h"
#include "capture/shell/housekeeping/logprocessorlauncher.h"

#include <QObject>

class IHousekeepingHost;

class Housekeeping : public QObject {
    Q_OBJECT
public:
    explicit Housekeeping(IHousekeepingHost& host, QObject* parent = nullptr);

    // The main window's load, in its order: the log processor check after the logs are loaded
    // (before the automatic starts), the heartbeat with the hardware, the watches last.
    void ArmLogProcessorStart() { m_logProcessor.Arm(); }
    void ArmHeartbeat(qint64 hwPulseIntervalMs) { m_heartbeat.Arm(hwPulseIntervalMs); }
    void ArmWatches();
    // Closing went ahead: no further log processor start.
    void StopForShutdown() { m_logProcessor.Disarm(); }

    // ILogControlParent.NotifyAdmin and the hardware module's alarm notices end here.
    void NotifyAdmin(const QString& sSubject, const QString& sBody, const QString& sAddress)
    {
        m_email.NotifyAdmin(sSubject, sBody, sAddress);
    }

    LogProcessorLauncher& LogProcessor() { return m_logProcessor; }
    DiskSpaceWatch& DiskSpace() { return m_diskSpace; }
    BackupExpiry& Backups() { return m_backups; }
    HeartbeatPulse& Heartbeat() { return m_heartbeat; }
    EmailNotifier& Email() { return m_email; }

private:
    EmailNotifier m_email;
    LogProcessorLauncher m_logProcessor;
    DiskSpaceWatch m_diskSpace;
    BackupExpiry m_backups;
    HeartbeatPulse m_heartbeat;
};
