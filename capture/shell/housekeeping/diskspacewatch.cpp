// The disk space check.
#include "capture/shell/housekeeping/diskspacewatch.h"

#include "capture/engine/clogrecorder.h"
#include "capture/shell/housekeeping/housekeepinghost.h"
#include "shared/logmodel/cstream.h"
#include "platform/widgetry/datetimeutilities.h"
#include "shared/general/bdgeneral.h"

namespace {

// Judges the free space of the fixed drives and stops the logs on those that have run out. A check
// runs in stages through callbacks: the mount table is read, then each fixed volume and each
// candidate log folder is looked at, and the answers gather in m_check. When the last awaited key
// is gone or the deadline fires, finish takes m_check away and takeAnswers judges it. m_checking
// guards every stage, so an answer that arrives between two checks is dropped.
constexpr double kGigabyte = 1024.0 * 1024.0 * 1024.0;
constexpr double kMegabyte = 1024.0 * 1024.0;

const QString kTableKey = QStringLiteral("table");

// The prefix keeps a volume and a log folder with the same path apart in waitingFor and in
// m_looks: /data gives volume:/data here and folder:/data below.
QString volumeKey(const QString& mountPoint)
{
    return QStringLiteral("volume:") + mountPoint;
}

QString folderKey(const QString& folder)
{
    return QStringLiteral("folder:") + folder;
}

// Escaped because the mail body takes the fragment as it is: an ampersand or angle bracket in a
// mount point would otherwise be read as HTML.
QString listForHtml(const QStringList& drives)
{
    return drives.join(QStringLiteral(", ")).toHtmlEscaped();
}

}  // namespace

DiskSpaceWatch::DiskSpaceWatch(IHousekeepingHost& host, NotifyAdmin notify, QObject* parent)
    : QObject(parent), m_host(host), m_notify(std::move(notify)), m_timer(this), m_deadline(this), m_looks(this)
{
    m_timer.setInterval(kCheckIntervalMs);
    connect(&m_timer, &platform::ClockTimer::timeout, this, &DiskSpaceWatch::CheckNow);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(kAnswerMs);
    // The deadline goes straight to finish, past the test for outstanding looks, so a check ends
    // with whatever has answered by then.
    connect(&m_deadline, &platform::ClockTimer::timeout, this, &DiskSpaceWatch::finish);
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

QString DiskSpaceWatch::NoAnswerText(const QString& drive)
{
    return QStringLiteral("Drive %1 does not answer: its free space cannot be checked").arg(drive);
}

void DiskSpaceWatch::CheckNow()
{
    try {
        begin();
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("ERROR in the disk space check: ") + QString::fromLocal8Bit(e.what()), dlAlways);
    }
}

void DiskSpaceWatch::begin()
{
    const ProgramWideSettings settings = m_host.Settings();   // one check sees one set of values
    // A check still waiting bars a new one, which would overwrite m_check and lose the answers
    // gathered so far.
    if (!settings.CheckForLowDiskSpace || m_host.ShuttingDown() || m_checking)
        return;
    // Day 0 means that no check has begun yet. Otherwise the gap counts from the beginning of the
    // last check: a call 20 seconds after it is skipped, the regular tick after 60 seconds goes
    // through.
    if (m_lastDriveCheck.Day != 0 && DateTimeUtilities::SecondsSince(m_lastDriveCheck) < kMinimumGapSeconds)
        return;
    m_lastDriveCheck = DateTimeUtilities::Now();

    m_check = Check();
    m_check.settings = settings;
    // The folder of every log, enabled or not, as its settings name it (nothing is touched here).
    const int count = m_host.GetLogCount();
    // Logs are numbered from 1 and entry 0 stays unused: 3 logs give 4 entries, and takeAnswers
    // gets the count back as size minus 1.
    m_check.logFolders.resize(count + 1);
    for (int n = 1; n <= count; ++n) {
        CLogRecorder* recorder = m_host.GetLogRecorder(n);
        if (recorder && recorder->Stream())
            m_check.logFolders[n] = recorder->Stream()->LogPath();
    }
    // The flag, the deadline and the awaited key are set before the look starts, because the
    // answer may come at once and tableRead ignores it while m_checking is false.
    m_checking = true;
    m_deadline.start();
    m_check.waitingFor.insert(kTableKey);
    m_looks.start<QList<LocalVolumes::Volume>>(kTableKey, [] { return LocalVolumes::MountTable(); },
                                               [this](const QList<LocalVolumes::Volume>& table) { tableRead(table); });
}

void DiskSpaceWatch::tableRead(const QList<LocalVolumes::Volume>& table)
{
    if (!m_checking)
        return;   // the check ended without it: the next one reads it again
    m_check.table = table;
    m_check.tableRead = true;
    // Every look this check waits for is counted before any starts, so answers that come at once
    // cannot end the check early.
    QList<LocalVolumes::Volume> volumes;
    QStringList folders;
    for (const LocalVolumes::Volume& volume : table)
        if (volume.fixed) {
            volumes << volume;
            m_check.waitingFor.insert(volumeKey(volume.mountPoint));
        }
    // Logs that share a folder share one look; takeAnswers finds its result by the folder's text
    // for each of them.
    for (const QString& folder : std::as_const(m_check.logFolders))
        if (!folder.isEmpty() && !folders.contains(folder) && LocalVolumes::MayBeOnFixedDrive(folder, table)) {
            folders << folder;
            m_check.waitingFor.insert(folderKey(folder));
        }
    m_starting = true;
    for (const LocalVolumes::Volume& volume : std::as_const(volumes))
        lookAtVolume(volume);
    for (const QString& folder : std::as_const(folders))
        resolveFolder(folder);
    m_starting = false;
    // The table's own key is held until all looks are started, so this call makes the first test
    // for the end. If the only volume answered at once, its key is already gone, removing the
    // table key empties the set and the check finishes here. The same happens when there was
    // nothing to look at.
    answered(kTableKey);
}

void DiskSpaceWatch::lookAtVolume(const LocalVolumes::Volume& volume)
{
    // Key and mount point are copied into the callbacks, which may run after this method has
    // returned and the caller's volume is gone.
    const QString key = volumeKey(volume.mountPoint);
    const QString mountPoint = volume.mountPoint;
    // A look still out from an earlier check is not asked again: if it answers in time, this check
    // takes its answer.
    m_looks.start<LocalVolumes::Answer>(key, [volume] { return LocalVolumes::LookAt(volume); },
                                        [this, key, mountPoint](const LocalVolumes::Answer& answer) {
                                            if (m_checking)
                                                m_check.volumes.insert(mountPoint, answer);
                                            answered(key);
                                        });
}

void DiskSpaceWatch::resolveFolder(const QString& folder)
{
    const QString key = folderKey(folder);
    m_looks.start<QString>(key, [folder] { return LocalVolumes::ExistingFolder(folder); },
                           [this, key, folder](const QString& resolved) {
                               if (m_checking)
                                   m_check.folders.insert(folder, resolved);
                               answered(key);
                           });
}

// Every answer comes through here after its result is stored, since removing the last key can end
// the check on the spot. Removing a key that is not awaited changes nothing, so an early answer to
// an older look does no harm.
void DiskSpaceWatch::answered(const QString& key)
{
    if (!m_checking)
        return;
    m_check.waitingFor.remove(key);
    if (!m_starting)
        finishWhenAnswered();
}

void DiskSpaceWatch::finishWhenAnswered()
{
    if (m_checking && m_check.waitingFor.isEmpty())
        finish();
}

void DiskSpaceWatch::finish()
{
    if (!m_checking)
        return;
    // The state is cleared before the answers are judged: finish then runs once per check, whether
    // the last answer or the deadline comes first, and a receiver of checked() may begin a new
    // check. m_check is assigned afresh because a moved-from object has no defined content.
    m_checking = false;
    m_deadline.stop();
    const Check check = std::move(m_check);
    m_check = Check();
    // During shutdown the findings are dropped: no log is stopped, no warning goes out and
    // checked() is not emitted.
    if (m_host.ShuttingDown())
        return;
    try {
        takeAnswers(check);
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("ERROR in the disk space check: ") + QString::fromLocal8Bit(e.what()), dlAlways);
    }
    emit checked();
}

void DiskSpaceWatch::takeAnswers(const Check& check)
{
    // Without the table no drive can be judged, so the lists of the last check stay as they are
    // and no log is stopped.
    if (!check.tableRead) {
        WriteDebugLog(QStringLiteral("The mount table could not be read in time for the disk space check"), dlAlways);
        return;
    }

    // The table with what this check's looks found: a mount over a file is no drive; a fixed
    // volume whose look is still out has not answered.
    QList<LocalVolumes::Volume> volumes;
    QSet<QString> silentMountPoints;
    for (LocalVolumes::Volume volume : check.table) {
        if (volume.fixed) {
            const auto answer = check.volumes.constFind(volume.mountPoint);
            if (answer == check.volumes.constEnd()) {
                silentMountPoints.insert(volume.mountPoint);
            } else {
                if (!answer->folder)
                    continue;
                volume.bytesFree = answer->bytesFree;
            }
        }
        volumes << volume;
    }

    // The drive of every log, enabled or not; a network folder has none; a folder that did not
    // answer keeps the drive it was last found on.
    const int count = int(check.logFolders.size()) - 1;
    // Numbered like logFolders; an empty entry means that no fixed drive is known for that log,
    // which is then never stopped below.
    QList<QString> logDriveOf(count + 1);
    QStringList logDrives;
    for (int n = 1; n <= count; ++n) {
        const QString& folder = check.logFolders.at(n);
        if (folder.isEmpty() || !LocalVolumes::MayBeOnFixedDrive(folder, volumes))
            continue;
        const auto resolved = check.folders.constFind(folder);
        if (resolved != check.folders.constEnd()) {
            logDriveOf[n] = LocalVolumes::DriveOfResolved(*resolved, volumes);
            m_lastDriveOfFolder.insert(folder, logDriveOf[n]);
        } else {
            // A folder that has not answered in any check gives an empty string here, so its log
            // is left running.
            logDriveOf[n] = m_lastDriveOfFolder.value(folder);
            WriteDebugLog(QStringLiteral("The folder of log %1 (%2) did not answer the disk space check").arg(n).arg(folder),
                          dlProcedure);
        }
        if (!logDriveOf[n].isEmpty())
            logDrives << logDriveOf[n];
    }

    const ProgramWideSettings& settings = check.settings;
    const QList<LocalVolumes::Volume> drives = LocalVolumes::FixedDrives(volumes);
    m_lowDrives.clear();
    m_drivesToShutdown.clear();
    if (drives.isEmpty()) {
        sayWhoDoesNotAnswer({});
        return;
    }
    QStringList low;
    QStringList toShutdown;
    QStringList silent;
    for (const LocalVolumes::Volume& drive : drives) {
        // A silent drive is neither low nor out of space: its free space is unknown, and its logs
        // are not stopped on a guess.
        if (silentMountPoints.contains(drive.mountPoint)) {
            silent << drive.mountPoint;
            continue;
        }
        const bool holdsLog = logDrives.contains(drive.mountPoint);
        // A negative count marks a free space that could not be read. Without this skip, -1 would
        // lie below any positive level and stop the logs of a drive that may have plenty of room.
        if (drive.bytesFree < 0) {
            WriteDebugLog(QStringLiteral("Free space of ") + drive.mountPoint + QStringLiteral(" cannot be read"), dlBuffer);
            continue;
        }
        const double free = double(drive.bytesFree);
        // Warning levels are in units of 1024^3 bytes, the shutdown level in units of 1024^2. With
        // a warning level of 5 the limit is 5368709120 bytes, so 5000000000 free is low; with a
        // shutdown level of 500 it is 524288000, and exactly that much free does not yet stop the
        // logs. The two tests are independent, and only a drive that holds a log can reach the
        // second.
        const double level = holdsLog ? double(settings.LogDiskSpaceWarnLevel) : double(settings.SysDiskSpaceWarnLevel);
        WriteDebugLog(QStringLiteral("Drive %1: %2 bytes free").arg(drive.mountPoint).arg(drive.bytesFree), dlBuffer);
        if (free < level * kGigabyte)
            low << drive.mountPoint;
        if (holdsLog && free < double(settings.DiskSpaceShutdownLevel) * kMegabyte)
            toShutdown << drive.mountPoint;
    }
    sayWhoDoesNotAnswer(silent);
    m_lowDrives = low;
    m_drivesToShutdown = toShutdown;

    // One time serves all drives and is not reset when they recover. After a warning at 08:00 a
    // second drive that runs low at 09:00 is first reported in the warning after 12:00, though
    // lowDrives() shows it at once.
    if (!m_lowDrives.isEmpty() &&
        (m_lastLowSpaceWarning.Day == 0 || DateTimeUtilities::SecondsSince(m_lastLowSpaceWarning) > kLowSpaceRepeatSeconds)) {
        m_lastLowSpaceWarning = DateTimeUtilities::Now();
        m_host.SetError(QStringLiteral("The following drives are running low on disk space: ") +
                        m_lowDrives.join(QStringLiteral(", ")));
        if (settings.DiskSpaceWarnEmail && m_notify)
            m_notify(QStringLiteral("Low Disk Space Warning"), LowSpaceBody(m_lowDrives), QString());
    }

    // A log whose folder changed since the check began is left to the next check.
    for (int n = 1; n <= count; ++n) {
        if (logDriveOf[n].isEmpty() || !m_drivesToShutdown.contains(logDriveOf[n]))
            continue;
        // The recorder is fetched again because the logs may have changed while the check waited.
        // StopLog is called at every check while the drive is out of space, so a log started again
        // meanwhile is stopped again; only the notice below is limited.
        CLogRecorder* recorder = m_host.GetLogRecorder(n);
        if (recorder && recorder->Stream() && recorder->Stream()->LogPath() == check.logFolders.at(n))
            m_host.StopLog(n);
    }

    // Unlike the low space warning, this one is reset as soon as no drive is listed, so the next
    // shortage is reported at once. While one lasts, a notice at 10:00 is repeated after 11:00.
    if (m_drivesToShutdown.isEmpty()) {
        m_lastShutdownWarning.Day = 0;
    } else if (m_lastShutdownWarning.Day == 0 ||
               DateTimeUtilities::IsLater(DateTimeUtilities::Now(),
                                          DateTimeUtilities::AddSeconds(kShutdownRepeatSeconds, m_lastShutdownWarning))) {
        m_host.SetError(QStringLiteral("The logs on the following drives have been stopped: ") +
                        m_drivesToShutdown.join(QStringLiteral(", ")));
        if (m_notify)
            m_notify(QStringLiteral("Logs have been STOPPED"), StoppedBody(m_drivesToShutdown), QString());
        m_lastShutdownWarning = DateTimeUtilities::Now();
    }
}

// Compares with the list of the previous check, so m_silentDrives may be replaced only at the end.
// If /a was silent and now /a and /b are, only /b is new to the error list; if /b alone is silent
// next, /a is logged as answering again.
void DiskSpaceWatch::sayWhoDoesNotAnswer(const QStringList& silent)
{
    for (const QString& drive : silent) {
        WriteDebugLog(NoAnswerText(drive), dlAlways);
        // Once in the error list until it answers again.
        if (!m_silentDrives.contains(drive))
            m_host.SetError(NoAnswerText(drive));
    }
    for (const QString& drive : std::as_const(m_silentDrives))
        if (!silent.contains(drive))
            WriteDebugLog(QStringLiteral("Drive %1 answers again").arg(drive), dlAlways);
    m_silentDrives = silent;
}
