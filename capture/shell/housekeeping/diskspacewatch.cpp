// The disk space check.
#include "capture/shell/housekeeping/diskspacewatch.h"

#include "capture/engine/clogrecorder.h"
#include "capture/shell/housekeeping/housekeepinghost.h"
#include "capture/shell/housekeeping/localvolumes.h"
#include "shared/logmodel/cstream.h"
#include "platform/widgetry/datetimeutilities.h"
#include "shared/general/bdgeneral.h"

namespace {

constexpr double kGigabyte = 1024.0 * 1024.0 * 1024.0;
constexpr double kMegabyte = 1024.0 * 1024.0;

QString listForHtml(const QStringList& drives)
{
    return drives.join(QStringLiteral(", ")).toHtmlEscaped();
}

}  // namespace

DiskSpaceWatch::DiskSpaceWatch(IHousekeepingHost& host, NotifyAdmin notify, QObject* parent)
    : QObject(parent), m_host(host), m_notify(std::move(notify)), m_timer(this)
{
    m_timer.setInterval(kCheckIntervalMs);
    connect(&m_timer, &platform::ClockTimer::timeout, this, &DiskSpaceWatch::CheckNow);
}

void DiskSpaceWatch::Arm()
{
    m_timer.start();
}

QString DiskSpaceWatch::LowSpaceBody(const QStringList& drives)
{
    return QStringLiteral("The following drives on your Arvo Capture are running low on disk space:<br />\r\n<br />\r\n"
                          "<span style=\"position:relative; left:20px;\">") +
           listForHtml(drives) + QStringLiteral("</span><br />");
}

QString DiskSpaceWatch::StoppedBody(const QStringList& drives)
{
    return QStringLiteral("The logs on the following drives have been stopped:<br />\r\n"
                          "<span style=\"position:relative; left:20px;\">") +
           listForHtml(drives) +
           QStringLiteral("</span><br /><br />They were stopped because the drives are out of disk space.");
}

void DiskSpaceWatch::CheckNow()
{
    try {
        check();
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("ERROR in the disk space check: ") + QString::fromLocal8Bit(e.what()), dlAlways);
    }
}

void DiskSpaceWatch::check()
{
    const ProgramWideSettings settings = m_host.Settings();   // one tick sees one set of values
    if (!settings.CheckForLowDiskSpace || m_host.ShuttingDown())
        return;
    if (m_lastDriveCheck.Day != 0 && DateTimeUtilities::SecondsSince(m_lastDriveCheck) < kMinimumGapSeconds)
        return;
    m_lastDriveCheck = DateTimeUtilities::Now();

    const QList<LocalVolumes::Volume> volumes = LocalVolumes::Mounted();
    // The drive of every log, enabled or not; a network folder has none.
    const int count = m_host.GetLogCount();
    QList<QString> logDriveOf(count + 1);
    QStringList logDrives;
    for (int n = 1; n <= count; ++n) {
        CLogRecorder* recorder = m_host.GetLogRecorder(n);
        if (!recorder || !recorder->Stream())
            continue;
        logDriveOf[n] = LocalVolumes::DriveOf(recorder->Stream()->LogPath(), volumes);
        if (!logDriveOf[n].isEmpty())
            logDrives << logDriveOf[n];
    }

    const QList<LocalVolumes::Volume> drives = LocalVolumes::FixedDrives(volumes);
    m_lowDrives.clear();
    m_drivesToShutdown.clear();
    if (drives.isEmpty())
        return;
    for (const LocalVolumes::Volume& drive : drives) {
        const bool holdsLog = logDrives.contains(drive.mountPoint);
        if (drive.bytesFree < 0) {
            WriteDebugLog(QStringLiteral("Free space of ") + drive.mountPoint + QStringLiteral(" cannot be read"), dlBuffer);
            continue;
        }
        const double free = double(drive.bytesFree);
        const double level = holdsLog ? double(settings.LogDiskSpaceWarnLevel) : double(settings.SysDiskSpaceWarnLevel);
        WriteDebugLog(QStringLiteral("Drive %1: %2 bytes free").arg(drive.mountPoint).arg(drive.bytesFree), dlBuffer);
        if (free < level * kGigabyte)
            m_lowDrives << drive.mountPoint;
        if (holdsLog && free < double(settings.DiskSpaceShutdownLevel) * kMegabyte)
            m_drivesToShutdown << drive.mountPoint;
    }

    if (!m_lowDrives.isEmpty() &&
        (m_lastLowSpaceWarning.Day == 0 || DateTimeUtilities::SecondsSince(m_lastLowSpaceWarning) > kLowSpaceRepeatSeconds)) {
        m_lastLowSpaceWarning = DateTimeUtilities::Now();
        m_host.SetError(QStringLiteral("The following drives are running low on disk space: ") +
                        m_lowDrives.join(QStringLiteral(", ")));
        if (settings.DiskSpaceWarnEmail && m_notify)
            m_notify(QStringLiteral("Low Disk Space Warning"), LowSpaceBody(m_lowDrives), QString());
    }

    for (int n = 1; n <= count; ++n)
        if (!logDriveOf[n].isEmpty() && m_drivesToShutdown.contains(logDriveOf[n]))
            m_host.StopLog(n);

    if (m_drivesToShutdown.isEmpty()) {
        m_lastShutdownWarning.Day = 0;
        return;
    }
    if (m_lastShutdownWarning.Day == 0 ||
        DateTimeUtilities::IsLater(DateTimeUtilities::Now(),
                                   DateTimeUtilities::AddSeconds(kShutdownRepeatSeconds, m_lastShutdownWarning))) {
        m_host.SetError(QStringLiteral("The logs on the following drives have been stopped: ") +
                        m_drivesToShutdown.join(QStringLiteral(", ")));
        if (m_notify)
            m_notify(QStringLiteral("Logs have been STOPPED"), StoppedBody(m_drivesToShutdown), QString());
        m_lastShutdownWarning = DateTimeUtilities::Now();
    }
}
