// The daily backup expiry.
#include "capture/shell/housekeeping/backupexpiry.h"

#include "platform/widgetry/datetimeutilities.h"
#include "shared/general/bdgeneral.h"

// Starts the given expiry on the first 60-second tick whose Day differs from the one last taken;
// that starts at 0, so the first tick after Arm counts as a new day. The future of the started
// work is kept, and a new day is not taken while that work is unfinished. The check has to be set
// before that first tick, or the day passes without an expiry.
BackupExpiry::BackupExpiry(QObject* parent) : QObject(parent), m_timer(this)
{
    m_timer.setInterval(kCheckIntervalMs);
    connect(&m_timer, &platform::ClockTimer::timeout, this, &BackupExpiry::CheckNow);
}

void BackupExpiry::setCheckBackupExpiry(std::function<QFuture<void>()> check)
{
    m_check = std::move(check);
}

void BackupExpiry::Arm()
{
    m_timer.start();
}

void BackupExpiry::CheckNow()
{
    const qint32 today = DateTimeUtilities::Now().Day;
    if (today == m_lastBackupCheckDay)
        return;
    if (m_running.isValid() && !m_running.isFinished()) {
        if (!m_saidHeld)
            WriteDebugLog(QStringLiteral("The backup expiry waits for the backup folder, which does not answer"), dlProcedure);
        // Keeps the wait to one debug line however many ticks it lasts; the next check that starts
        // clears it.
        m_saidHeld = true;
        return;
    }
    m_saidHeld = false;
    WriteDebugLog(QStringLiteral("Checking backup expiry"), dlBuffer);
    // The day counts as done even when the expiry fails: it is tried again tomorrow, not every minute.
    m_lastBackupCheckDay = today;
    if (!m_check)
        return;
    try {
        m_running = m_check();
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("ERROR in the backup expiry: ") + QString::fromLocal8Bit(e.what()), dlAlways);
    }
}
