// Wiring the housekeeping parts together.
#include "capture/shell/housekeeping/housekeeping.h"

#include "capture/options/core/cbackup.h"

Housekeeping::Housekeeping(IHousekeepingHost& host, QObject* parent)
    : QObject(parent),
      m_email(host),
      m_logProcessor(host, this),
      m_diskSpace(
          host,
          [this](const QString& subject, const QString& body, const QString& address) {
              m_email.NotifyAdmin(subject, body, address);
          },
          this),
      m_backups(this),
      m_heartbeat(this)
{
    // The settings backups expire once a day, each time on a new backup object.
    m_backups.setCheckBackupExpiry([] {
        CBackup backup;
        backup.CheckBackupExpiry();
    });
}

void Housekeeping::ArmWatches()
{
    m_diskSpace.Arm();
    m_backups.Arm();
}
