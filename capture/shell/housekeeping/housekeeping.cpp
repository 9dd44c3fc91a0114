// Wiring the housekeeping parts together.
#include "capture/shell/housekeeping/housekeeping.h"

#include "capture/options/core/cbackup.h"
#include "platform/widgetry/offloop.h"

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
    // The settings backups expire once a day, each time on a new backup object: its settings read
    // here, its folder (perhaps on a share) looked at and emptied by a worker.
    m_backups.setCheckBackupExpiry([] {
        const CBackup::ExpiryCheck check = CBackup().ExpiryWork();
        return OffLoop::Look(QStringLiteral("Expiring the settings backups in ") + check.root,
                             [check] { CBackup::ExpireBackups(check); });
    });
}

void Housekeeping::ArmWatches()
{
    m_diskSpace.Arm();
    m_backups.Arm();
}
