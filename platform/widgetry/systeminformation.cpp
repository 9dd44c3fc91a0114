// Operating-system information.
#include "platform/widgetry/systeminformation.h"

#include <QStringList>
#include <QSysInfo>

OSVersionRecord SystemInformation::VersionInfo()
{
    OSVersionRecord r;
    const QString kernel = QSysInfo::kernelVersion();   // e.g. "6.1.0-18-amd64"
    const QStringList parts = kernel.section(QLatin1Char('-'), 0, 0).split(QLatin1Char('.'));
    r.MajorVersion = parts.value(0).toInt();
    r.MinorVersion = parts.value(1).toInt();
    r.BuildNumber = parts.value(2).toInt();
    // Process memory counters are available here as on the NT family.
    r.PlatformId = 2;
    r.CSDVersion = kernel;
    return r;
}

OSVersionRecord SystemInformation::OSVersion()
{
    return VersionInfo();
}

QString SystemInformation::ComputerName()
{
    return QSysInfo::machineHostName();
}
