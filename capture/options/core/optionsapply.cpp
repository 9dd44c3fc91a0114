// Loading and committing the options window's pages.
#include "capture/options/core/optionsapply.h"

#include "capture/engine/cemailsettings.h"
#include "capture/engine/hardware/hardwarecards.h"
#include "capture/options/core/cbackup.h"
#include "capture/options/core/cserialsource.h"
#include "capture/options/core/ioptionshost.h"
#include "capture/options/core/optionsnumbers.h"
#include "capture/options/core/privatecopy.h"
#include "capture/options/core/programsettings.h"

#include "platform/widgetry/filesystem.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/networkshares.h"
#include "platform/widgetry/offloop.h"
#include "shared/general/bdgeneral.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

// Fills the options pages from the settings and the host, checks what was typed, and commits it.
// Load copies the state into values, units and serialSources, the pages edit those copies, and
// ApplySettings runs Checks before it writes anything. The commit first backs up the settings,
// then stores the plain values, and leaves the directory, backup and serial steps to the end. File
// work on the directory and backup folders runs on a worker with a time limit, so a slow share
// cannot hold Apply for ever. Problems in those late steps are shown as warnings and do not undo
// what was stored before.
const QString kDirectoryShare = QStringLiteral("Arvo Directory");

// Moves the backup folders of `from` into `to`: renamed when on one file system, else copied and
// then removed. Only folders named like a backup are moved.
void moveBackups(const QString& from, const QString& to)
{
    const QStringList names = QDir(from).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString source = from + QLatin1Char('/') + name;
        // isRealFolder does not follow links, so a link named like a backup stays where it is.
        if (!CBackup::IsBackupName(name) || !PrivateCopy::isRealFolder(source))
            continue;
        const QString target = to + QLatin1Char('/') + name;
        // A backup of the same name in the new folder is never overwritten; the old one then stays
        // in the old folder.
        if (QFileInfo::exists(target))
            continue;
        // A rename cannot cross file systems, so a failure here leads to the copy below.
        if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
            continue;
        const QString failure = PrivateCopy::copyFolderInto(source, to);
        // The source is deleted only after the whole copy succeeded; after a failure the original
        // is still complete.
        if (failure.isEmpty())
            FileSystem::DeleteFolderShell(source, QStringLiteral("Moving Backups"));
        else
            WriteDebugLog(QStringLiteral("Backup not moved: ") + failure, dlProcedure);
    }
}

// Copies the directory file `current` into `folder` (made when missing) as "default.dir": a copy
// beside the target renamed over it, so what is there is never written through. True when the
// folder then holds it (also when it is the same folder written another way).
bool copyDirectoryFile(const QString& current, const QString& folder, const QString& target)
{
    // The result is not looked at here: the isDir test below decides whether there is a folder to
    // copy into.
    FileSystem::CreateFolder(folder, -1);
    const QFileInfo from(current);
    const QFileInfo to(target);
    // Comparing canonical paths catches a folder reached through a link or another spelling, where
    // the file is already in place and needs no copy.
    if (from.isFile() && to.exists() && from.canonicalFilePath() == to.canonicalFilePath())
        return true;
    if (!from.isFile() || !QFileInfo(folder).isDir())
        return false;
    const QString temp = target + QStringLiteral(".copying");
    // QFile::copy refuses to overwrite, so a temporary left by an interrupted run would block the
    // copy.
    QFile::remove(temp);
    // The temporary lies in the target's own folder, which lets the rename replace the old file in
    // one step; until then the old file stays readable.
    const bool copied = QFile::copy(current, temp) &&
                        std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) == 0;
    if (!copied)
        QFile::remove(temp);
    return copied;
}

} // namespace

OptionsModel::OptionsModel(IOptionsHost& host) : m_host(host) {}

void OptionsModel::Load()
{
    const ProgramSettings& settings = m_host.Settings();
    const ProgramWideSettings& program = settings.Wide();
    values.addLogWizard = program.UseAddLogWizard;
    values.editLogWizard = program.UseEditLogWizard;

    for (int i = 0; i < 3; ++i)
        units[i].Load(HardwareAPI::Unit(i + 1));

    // 0 stands for no selection. A running rate of 32000 is not in kSampleRates and leaves it at
    // 0, which ApplySettings takes as keeping the running rate.
    values.sampleRate = 0;
    const qint32 running = settings.SampleRate();
    for (qint32 rate : kSampleRates) {
        if (rate == running)
            values.sampleRate = rate;
    }
    values.stereo = settings.Channels() == 2;

    // Monitor outputs: "Disable Monitor", then every device that plays 44.1 kHz stereo.
    monitorEntries = {{QStringLiteral("Disable Monitor"), 0}};
    const QStringList names = m_host.WaveOutDeviceNames();
    // n counts from 1 while the host's devices count from 0, which keeps 0 free for "Disable
    // Monitor". Devices that are left out keep their number: if the second of three is refused,
    // the item values are 0, 1 and 3.
    for (int n = 1; n <= names.size(); ++n) {
        if (m_host.WaveOutAccepts44kStereo(n - 1))
            monitorEntries.append({QString::number(n) + QStringLiteral(" (") + names[n - 1] + QLatin1Char(')'), n});
    }
    // The list position and the device number can differ: with item values 0, 1 and 3, a stored 3
    // gives index 2. A stored device that is no longer listed falls back to index 0, "Disable
    // Monitor".
    const qint32 stored = settings.MonitorDevNum();
    values.monitorIndex = 0;
    for (int i = 0; i < monitorEntries.size(); ++i) {
        if (monitorEntries[i].device == stored) {
            values.monitorIndex = i;
            break;
        }
    }
    values.monitorDevice = monitorEntries[values.monitorIndex].device;
    values.monitorFlashName = m_host.MonitorFlashName();

    values.startTime = QString::number(program.LogProcStart);
    values.logWarnLevel = QString::number(program.LogDiskSpaceWarnLevel);
    values.sysWarnLevel = QString::number(program.SysDiskSpaceWarnLevel);
    values.diskSpaceWarnEmail = program.DiskSpaceWarnEmail;
    values.checkLowDiskSpace = program.CheckForLowDiskSpace;
    values.lowDiskShutdown = QString::number(program.DiskSpaceShutdownLevel);

    values.lockOutPeriod = QString::number(settings.LockOutPeriod());
    values.leaveMonitorUnlocked = !settings.LockMonitor();

    const CEmailSettings& email = m_host.EmailSettings();
    values.emailServer = email.Server;
    values.emailFrom = email.FromAddress;
    values.adminCount = email.AdminAddressCount();

    values.gvNumBuffers = QString::number(settings.GVNumBuffers());
    values.bufferRatio = ProgramSettings::BufferRatioText(settings.BufferRatio());
    values.bufferReturnMultiple = QString::number(settings.BufferReturnMultiple());

    values.directoryFolder = FileSystem::FolderOf(settings.SystemDirectory());

    {
        CBackup backup;
        values.backLocation = backup.Path();
        values.backupExpiry = QString::number(backup.Expiry());
        values.minBackupSet = QString::number(backup.SmallestSet());
    }

    // Each source is copied, so edits in the window do not touch the program's own objects before
    // applySerial hands the copies over.
    serialSources.clear();
    for (const auto& source : m_host.SerialSources())
        serialSources.append(source->Copy());
}

void OptionsModel::selectPage(const QString& key)
{
    if (onSelectPage)
        onSelectPage(key);
    else
        m_host.SelectPage(key);
}

// Selects the page before the message, so the user sees the value in question behind it. The
// result is false in every case, which lets a check end with "return refuse(...)".
bool OptionsModel::refuse(const char* page, const QString& text)
{
    selectPage(QString::fromLatin1(page));
    m_host.Warn(text);
    return false;
}

// Sets out only when the number fits; after a refusal it keeps its former value and the caller
// must stop.
bool OptionsModel::wholeOrRefuse(const char* page, const QString& text, int bits, qint32& out)
{
    const std::optional<qint32> v = OptionsNumbers::Whole(text, bits);
    if (!v)
        return refuse(page, OptionsNumbers::TooLargeText(text));
    out = *v;
    return true;
}

// Runs the checks in a fixed order and stops at the first refusal, so the user meets one problem
// at a time. It stores no settings, though it may ask questions. Blank text reads as 0, which the
// minimum levels below refuse.
bool OptionsModel::Checks()
{
    OptionsPageValues& v = values;
    qint32 n = 0;
    // 1-6: disk space levels.
    if (!wholeOrRefuse("LOGPROC", v.logWarnLevel, 16, n))
        return false;
    // The limits look at the number before rounding: 0.6 would be stored as 1 but is refused here,
    // and 30.4 would be stored as 30 but still brings up the question.
    if (OptionsNumbers::Leading(v.logWarnLevel) < 1)
        return refuse("LOGPROC", QStringLiteral("The Log Diskspace warning level must be at least 1GB!"));
    if (OptionsNumbers::Leading(v.logWarnLevel) > 30 &&
        !m_host.Ask(QStringLiteral("You have set a high log disk space warning level.  Are you sure you want warnings "
                                   "when disk space drops below ") + v.logWarnLevel + QStringLiteral("GB?"))) {
        // Answering no is a refusal too, but without a warning, since the question has already
        // said what is wrong.
        selectPage(QStringLiteral("LOGPROC"));
        return false;
    }
    if (!wholeOrRefuse("LOGPROC", v.sysWarnLevel, 16, n))
        return false;
    if (OptionsNumbers::Leading(v.sysWarnLevel) < 1)
        return refuse("LOGPROC", QStringLiteral("The System Disk space warning level must be at least 1GB!"));
    if (OptionsNumbers::Leading(v.sysWarnLevel) > 15 &&
        !m_host.Ask(QStringLiteral("You have set a high system disk space warning level.  Are you sure you want "
                                   "warnings when disk space drops below ") + v.sysWarnLevel + QStringLiteral("GB?"))) {
        selectPage(QStringLiteral("LOGPROC"));
        return false;
    }
    // This level is in megabytes and is checked against 32 bits, unlike the two gigabyte levels
    // above, which are stored in 16.
    if (!wholeOrRefuse("LOGPROC", v.lowDiskShutdown, 32, n))
        return false;
    if (OptionsNumbers::Leading(v.lowDiskShutdown) < 100)
        return refuse("LOGPROC", QStringLiteral("The Low Disk Space Shutdown level must be at least 100MB!"));
    if (OptionsNumbers::Leading(v.lowDiskShutdown) > 5000 &&
        !m_host.Ask(QStringLiteral("You have set a high low disk space shutdown level.  Are you sure that you want to "
                                   "stop logging when free disk space drops below ") + v.lowDiskShutdown +
                    QStringLiteral("MB?"))) {
        selectPage(QStringLiteral("LOGPROC"));
        return false;
    }
    // 7: the e-mail account, when any part of it is given.
    if (!v.emailServer.isEmpty() || !v.emailFrom.isEmpty() || v.adminCount > 0) {
        // With all three parts blank this block is skipped, so e-mail can be left unset. Once one
        // part is given, server and sender are required, while missing administrators only raise a
        // question.
        if (v.emailServer.isEmpty())
            return refuse("EMAIL", QStringLiteral("You have not specified an email server!"));
        if (v.emailFrom.isEmpty())
            return refuse("EMAIL", QStringLiteral("You have not specified an email address to send mail 'from'!"));
        if (!GeneralUtilities::IsValidEmailAddress(v.emailFrom))
            return refuse("EMAIL", QStringLiteral("The Source Email address is not valid!"));
        if (v.adminCount <= 0) {
            // The page is selected before the question, so it stays in front whichever answer is
            // given.
            selectPage(QStringLiteral("EMAIL"));
            if (!m_host.Ask(QStringLiteral("You have not specified any Administrators.  Are you sure you want to continue?")))
                return false;
        }
    }
    // 8: the logic units.
    for (const HardwareUnitPage& unit : units) {
        // An empty text means the unit passed. The page key carries the unit's number, so a
        // refusal by unit 2 selects "HARDWARE2".
        const QString refusal = unit.Check();
        if (!refusal.isEmpty()) {
            selectPage(QStringLiteral("HARDWARE") + QString::number(unit.Unit()));
            m_host.Inform(refusal);
            return false;
        }
    }
    // Numbers that must fit their settings, each on its own page.
    if (!OptionsNumbers::StartTimeValid(v.startTime))
        return refuse("LOGPROC", OptionsNumbers::StartTimeText());
    if (!wholeOrRefuse("SYSLOCK", v.lockOutPeriod, 16, n))
        return false;
    // The calibration within the bounds the program reads it with, so what is stored is what runs.
    if (!wholeOrRefuse("CALIBRATION", v.gvNumBuffers, 32, n))
        return false;
    // n still holds the rounded value from wholeOrRefuse, so the bounds are tested on the number
    // that will be stored.
    if (n < ProgramSettings::kMinGVNumBuffers || n > ProgramSettings::kMaxGVNumBuffers)
        return refuse("CALIBRATION", QStringLiteral("The number of Glidewave buffers must be from %1 to %2!")
                                         .arg(ProgramSettings::kMinGVNumBuffers).arg(ProgramSettings::kMaxGVNumBuffers));
    // The ratio is a length in seconds and may have a fraction, so it is compared and later stored
    // without rounding.
    const double ratio = OptionsNumbers::Leading(v.bufferRatio);
    if (!(ratio >= ProgramSettings::kMinBufferRatio && ratio <= ProgramSettings::kMaxBufferRatio))
        return refuse("CALIBRATION", QStringLiteral("The buffer size must be from %1 to %2 seconds!")
                                         .arg(ProgramSettings::kMinBufferRatio).arg(ProgramSettings::kMaxBufferRatio));
    if (!wholeOrRefuse("CALIBRATION", v.bufferReturnMultiple, 32, n))
        return false;
    if (n < ProgramSettings::kMinBufferReturnMultiple || n > ProgramSettings::kMaxBufferReturnMultiple)
        return refuse("CALIBRATION", QStringLiteral("The buffer multiple for writing to disk must be from %1 to %2!")
                                         .arg(ProgramSettings::kMinBufferReturnMultiple)
                                         .arg(ProgramSettings::kMaxBufferReturnMultiple));
    // These two only have to fit 32 bits; no other range is checked, and a blank box passes as 0.
    if (!wholeOrRefuse("BACKUP", v.backupExpiry, 32, n) || !wholeOrRefuse("BACKUP", v.minBackupSet, 32, n))
        return false;
    return true;
}

bool OptionsModel::ApplySettings()
{
    // Runs before the busy pointer goes on, so a refusal leaves nothing to restore.
    if (!Checks())
        return false;
    const OptionsPageValues& v = values;
    // Checks has already read these texts within the same limits, so the 0 is a fallback that
    // accepted values do not reach.
    const auto whole = [](const QString& text, int bits) { return OptionsNumbers::Whole(text, bits).value_or(0); };

    m_host.SetBusy(true);
    {
        CBackup backup;
        // Taken before the first setting is written, so it holds the state from before this Apply.
        // A failure is reported to the host but does not stop the commit.
        if (!backup.CreateNewBackup(folderBound))
            m_host.SetError(QStringLiteral("Settings backup failed: ") + backup.LastError());
    }

    ProgramSettings& settings = m_host.Settings();
    // A copy, unlike settings: the changes to it reach the host together in SetProgramSettings
    // further down.
    ProgramWideSettings program = settings.Wide();
    program.UseAddLogWizard = v.addLogWizard;
    program.UseEditLogWizard = v.editLogWizard;

    // Monitor output device: only a change is written and acted on.
    if (settings.setMonitorDevNum(v.monitorDevice)) {
        // Index 0 is the "Disable Monitor" entry, so a higher index means a real device to
        // initialise and enable.
        if (v.monitorIndex >= 1) {
            m_host.InitialiseMonitor();
            m_host.EnableMonitor();
        } else {
            m_host.DisableMonitor();
        }
    }
    settings.setMonitorFlash(v.monitorFlashName);
    m_host.SetMonitorFlashName(v.monitorFlashName);

    // A running rate the list does not offer leaves the list without a selection: the stored rate stays.
    const qint32 rate = v.sampleRate != 0 ? v.sampleRate : settings.SampleRate();
    const qint16 channels = v.stereo ? 2 : 1;
    // Gets the selected rate, possibly 0, and not the fallback in rate. With 32000 running and
    // nothing selected, rate equals the running rate and only a change of channels brings up the
    // restart warning.
    settings.StoreInputQualityForNextStart(v.sampleRate, channels);
    if (rate != settings.SampleRate() || channels != settings.Channels())
        warn(QStringLiteral("You must re-start ") + m_host.ProgramTitle() + QStringLiteral(" before this change will take effect"));

    program.LogProcStart = qint16(whole(v.startTime, 16));
    program.CheckForLowDiskSpace = v.checkLowDiskSpace;
    program.LogDiskSpaceWarnLevel = qint16(whole(v.logWarnLevel, 16));
    program.SysDiskSpaceWarnLevel = qint16(whole(v.sysWarnLevel, 16));
    program.DiskSpaceWarnEmail = v.diskSpaceWarnEmail;
    program.DiskSpaceShutdownLevel = whole(v.lowDiskShutdown, 32);
    m_host.SetProgramSettings(program);

    // The box says "leave unlocked" while the setting says "lock", hence the negation here and in
    // Load.
    settings.setLockMonitor(!v.leaveMonitorUnlocked);
    settings.setLockOutPeriod(whole(v.lockOutPeriod, 16));
    // Both values are read back from settings, so the host works with what the store now holds.
    m_host.SetLockMonitor(settings.LockMonitor());
    m_host.SetLockOutPeriod(settings.LockOutPeriod());

    CEmailSettings& email = m_host.EmailSettings();
    email.Server = v.emailServer;
    email.FromAddress = v.emailFrom;
    email.SaveSettings();

    // Stored now, and written back as these when the program closes; the running audio engine keeps
    // the values it started with.
    settings.setBufferRatio(OptionsNumbers::Leading(v.bufferRatio));
    settings.setGVNumBuffers(whole(v.gvNumBuffers, 32));
    settings.setBufferReturnMultiple(whole(v.bufferReturnMultiple, 32));
    // Called once, after the three calibration values have been set.
    settings.SaveCalibration();

    for (int i = 0; i < 3; ++i) {
        // Messages go through warn, which lifts the busy pointer while they are shown.
        units[i].WriteBack(HardwareAPI::Unit(i + 1), [this](const QString& text) { warn(text); });
    }
    // Logs count from 1, and a log may have no recorder, hence the null test. The alarm lines are
    // assigned after the units are written back and before the cards are saved.
    for (int k = 1; k <= m_host.LogCount(); ++k) {
        m_host.LayoutLogWindow(k);
        if (CLogRecorder* recorder = m_host.LogRecorder(k))
            HardwareCards::AssignSilenceAlarmLines(recorder);
    }
    HardwareCards::SaveHardwareCards();
    m_host.ReloadHardwareManager();

    // These steps come last because they may wait for a folder or show a warning. None of them
    // returns a result, so Apply still ends with true when one of them could not do its work.
    applyDirectory();
    applyBackup();
    applySerial();

    m_host.TouchLastUsed();
    m_host.SetBusy(false);
    return true;
}

// Meant for the stretch of Apply in which the busy pointer is on: it is switched on again
// afterwards, so a call from elsewhere would leave it on.
void OptionsModel::warn(const QString& text)
{
    m_host.SetBusy(false);
    m_host.Warn(text);
    m_host.SetBusy(true);
}

// Moves the directory file to the chosen folder, and changes the stored path only once the file is
// known to be there. Every earlier return leaves both the setting and the network share as they
// were.
void OptionsModel::applyDirectory()
{
    const QString current = m_host.Settings().SystemDirectory();
    const QString f = values.directoryFolder;
    const QString o = FileSystem::FolderOf(current);
    // A plain text comparison: another spelling of the same folder passes on to copyDirectoryFile,
    // which recognises it.
    if (f == o)
        return;
    if (f.trimmed().isEmpty()) {
        WriteDebugLog(QStringLiteral("System directory folder left as it was: no folder given"), dlProcedure);
        return;
    }
    const QString target = QDir::cleanPath(f) + QStringLiteral("/default.dir");
    const QString what = QStringLiteral("Copying the Directory file to ") + f;
    LoopWait::End end = LoopWait::End::Done;
    // There are three outcomes: no value means that the work did not finish in the wait, false
    // that the copy failed, and true that the file is in place. The lambda captures copies, so the
    // worker does not depend on this function's variables.
    const std::optional<bool> copied = LoopWait::Result(
        OffLoop::Look(what, [current, f, target] { return copyDirectoryFile(current, f, target); }), what,
        folderBound, &end);
    if (!copied) {
        warn(LoopWait::NotDoneText(end, what, folderBound) + QStringLiteral(".\r\n\r\nThe Directory stays in ") +
             FileSystem::ParentFolder(current) + QStringLiteral("."));
        return;
    }
    if (!*copied) {
        warn(QStringLiteral("There was a problem copying the Directory file to the new location.  You should "
                            "copy it manually.\r\n\r\nSource: ") + FileSystem::ParentFolder(current) +
             QStringLiteral("\r\nDestination: ") + f);
        return;   // the directory stays where its file is
    }
    // From here on the file is in the new folder. The share keeps its name, so the old one is
    // removed before the new one is added.
    m_host.Settings().setSystemDirectory(target);   // new entries go there at once
    NetworkShares::RemoveShare(kDirectoryShare);
    NetworkShares::AddShare(kDirectoryShare, QDir::cleanPath(f), QStringLiteral("Arvo System Directory"));
}

void OptionsModel::applyBackup()
{
    CBackup backup;
    const QString p = values.backLocation;
    // A fresh CBackup starts with the stored path, so this is true only when the user changed the
    // folder.
    if (backup.Path() != p) {
        const QString what = QStringLiteral("Making the backup folder ") + p;
        LoopWait::End end = LoopWait::End::Done;
        // The inner text is empty when the folder exists or was made, and otherwise holds the
        // reason. An optional without a value means no answer in time, which is why both levels
        // are tested below.
        const std::optional<QString> failure = LoopWait::Result(
            OffLoop::Look(what, [p] { return FileSystem::FolderExists(p) ? QString() : PrivateCopy::makeFolder(p); }),
            what, folderBound, &end);
        if (!failure)
            warn(QStringLiteral("Unable to create the new backup folder!\r\n\r\n") +
                 LoopWait::NotDoneText(end, what, folderBound));
        else if (!failure->isEmpty())
            warn(QStringLiteral("Unable to create the new backup folder!"));
        if (failure && failure->isEmpty()) {
            if (m_host.Ask(QStringLiteral("Do you want to move your existing backups to the new folder?"))) {
                const QString moving = QStringLiteral("Moving the backups to ") + p;
                // moveBackups returns nothing, so the lambda supplies true: a missing value then
                // means that the move did not finish in the wait.
                if (!LoopWait::Result(OffLoop::Look(moving, [from = backup.Path(), p] {
                                          moveBackups(from, p);
                                          return true;
                                      }),
                                      moving, folderBound, &end))
                    warn(LoopWait::NotDoneText(end, moving, folderBound));
            }
            backup.setPath(p);   // a folder that could not be made keeps the old one
        }
    }
    // Expiry and smallest set are saved even when the new folder was refused; the path then stays
    // the old one.
    backup.setExpiry(OptionsNumbers::Whole(values.backupExpiry, 32).value_or(0));
    backup.setSmallestSet(OptionsNumbers::Whole(values.minBackupSet, 32).value_or(0));
    backup.Save();
}

void OptionsModel::applySerial()
{
    QList<std::shared_ptr<CSerialSource>>& program = m_host.SerialSources();
    // Both lists now point to the same objects, so the control and the Save below act on the
    // sources the program uses.
    program = serialSources;
    const int c = int(serialSources.size());
    // Keys and controls count from 1 while the list counts from 0. With two sources, 1 and 2 are
    // saved, the count becomes 2 and controls above 2 are unloaded.
    for (int i = 1; i <= c; ++i) {
        serialSources[i - 1]->setSerialControl(m_host.SerialControl(i));
        serialSources[i - 1]->Save(CSerialSource::KeyFor(i));
    }
    m_host.Settings().setSerialSourceCount(c);
    m_host.UnloadSerialControlsAbove(c);
}
