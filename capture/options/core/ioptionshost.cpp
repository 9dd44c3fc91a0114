// Default hooks of the options window's host: straight to the store.
#include "capture/options/core/ioptionshost.h"

#include "capture/engine/clogrecorder.h"
#include "logproc/common/cstream.h"
#include "capture/options/core/testemail.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/systeminformation.h"
#include "shared/general/capturefolders.h"

namespace {
// Reads and writes program-wide capture settings under one registry key. ProgramWideSettings moves
// a whole group at once: Store reads the present values through FromStore first, so that several
// fields are written only when they differ. The IOptionsHost functions handle single values the
// same way, or ask the host's own LogRecorder for the log they need.
const QString kCapture = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture");

qint32 readLong(const char* name, qint32 def)
{
    return RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kCapture, QString::fromLatin1(name), def);
}
void writeLong(const char* name, qint32 value, qint32 def)
{
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCapture, QString::fromLatin1(name), value, def);
}
} // namespace

ProgramWideSettings ProgramWideSettings::FromStore()
{
    ProgramWideSettings s;
    s.LogProcStart = qint16(readLong("LogProcStart", 5));
    s.LogDiskSpaceWarnLevel = qint16(readLong("LogDiskSpaceWarnLevel", 5));
    s.SysDiskSpaceWarnLevel = qint16(readLong("SysDiskSpaceWarnLevel", 2));
    // Flags are stored as numbers, and only 1 counts as true: 0, 2 or -1 all read as false.
    s.DiskSpaceWarnEmail = readLong("DiskSpaceWarnEmail", 1) == 1;
    s.CheckForLowDiskSpace = readLong("CheckForLowDiskSpace", 1) == 1;
    s.DiskSpaceShutdownLevel = readLong("DiskSpaceShutdownLevel", 100);
    s.UseAddLogWizard = readLong("UseAddLogWizard", 1) == 1;
    s.UseEditLogWizard = readLong("UseEditLogWizard", 0) == 1;
    return s;
}

void ProgramWideSettings::Store() const
{
    // Read before the first write, so each comparison is with the value stored until now.
    const ProgramWideSettings old = FromStore();
    // A minute outside 0 to 59 is dropped rather than clamped, and the stored one stays.
    if (LogProcStart != old.LogProcStart && LogProcStart >= 0 && LogProcStart <= 59)
        writeLong("LogProcStart", LogProcStart, 5);
    writeLong("CheckForLowDiskSpace", CheckForLowDiskSpace ? 1 : 0, 1);
    if (LogDiskSpaceWarnLevel != old.LogDiskSpaceWarnLevel)
        writeLong("LogDiskSpaceWarnLevel", qMax<qint16>(1, LogDiskSpaceWarnLevel), 5);
    if (SysDiskSpaceWarnLevel != old.SysDiskSpaceWarnLevel)
        writeLong("SysDiskSpaceWarnLevel", qMax<qint16>(1, SysDiskSpaceWarnLevel), 5);
    if (DiskSpaceWarnEmail != old.DiskSpaceWarnEmail)
        writeLong("DiskSpaceWarnEmail", DiskSpaceWarnEmail ? 1 : 0, 1);
    if (DiskSpaceShutdownLevel != old.DiskSpaceShutdownLevel)
        writeLong("DiskSpaceShutdownLevel", qMax(100, DiskSpaceShutdownLevel), 100);
    writeLong("UseAddLogWizard", UseAddLogWizard ? 1 : 0, 0);
    writeLong("UseEditLogWizard", UseEditLogWizard ? 1 : 0, 0);
}

// This function and the others below are declared pure, so a host must override them; these bodies
// run only through a qualified call such as IOptionsHost::MonitorFlashName().
bool IOptionsHost::MonitorFlashName() const { return readLong("MonitorFlash", 1) == 1; }
void IOptionsHost::SetMonitorFlashName(bool flash) { writeLong("MonitorFlash", flash ? 1 : 0, 1); }
void IOptionsHost::SetLockMonitor(bool locked) { writeLong("LockMonitor", locked ? 1 : 0, 0); }
void IOptionsHost::SetLockOutPeriod(qint16 minutes) { writeLong("LockOutPeriod", minutes, 5); }

QString IOptionsHost::SystemDirectoryFile() const
{
    // Read from the store on each call, so a new file name counts at once. The default is the same
    // one the setter below passes.
    return RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, kCapture, QStringLiteral("SystemDirectory"),
                                      CaptureFolders::DefaultDirectoryFile());
}

void IOptionsHost::SetSystemDirectoryFile(const QString& file)
{
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, kCapture, QStringLiteral("SystemDirectory"), file,
                                CaptureFolders::DefaultDirectoryFile());
}

bool IOptionsHost::LogEnabled(int logNumber) const
{
    CLogRecorder* recorder = LogRecorder(logNumber);
    // A log with no recorder, or a recorder with no stream yet, counts as not enabled.
    return recorder && recorder->Stream() && recorder->Stream()->Enabled();
}

void IOptionsHost::AddToEventHistory(int logNumber, const QString& text)
{
    // Without a recorder for that number the line is dropped silently.
    if (CLogRecorder* recorder = LogRecorder(logNumber))
        recorder->AddToEventHistory(text);
}

QString IOptionsHost::ComputerName() const { return SystemInformation::ComputerName(); }
QString IOptionsHost::EmailSenderProgram() const { return TestEmail::DefaultProgram(); }
