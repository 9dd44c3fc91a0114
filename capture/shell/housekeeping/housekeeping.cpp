// Wiring the housekeeping parts together.
#include "capture/shell/housekeeping/housekeeping.h"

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
}

void Housekeeping::ArmWatches()
{
    m_diskSpace.Arm();
    m_backups.Arm();
}
