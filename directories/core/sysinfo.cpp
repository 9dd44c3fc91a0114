// The system information program: named in the settings store, started without a shell.
#include "directories/core/sysinfo.h"

#include <QFileInfo>
#include <QProcess>

#include "platform/widgetry/registryaccess.h"
#include "shared/general/bdgeneral.h"

// Reads a program path from the settings store, checks it and starts it as a process of its own
// that can outlive this one.
QString SysInfo::programPath()
{
    const QString path = RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, key(), valueName(), QString()).trimmed();
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    // A relative path would depend on the working directory, and folders can count as executable
    // too, hence isFile.
    if (!info.isAbsolute() || !info.isFile() || !info.isExecutable())
        return QString();
    return info.absoluteFilePath();
}

bool SysInfo::start()
{
    const QString program = programPath();
    if (program.isEmpty())
        return false;
    // Program and arguments are passed separately, so a path with spaces needs no quoting.
    const bool started = QProcess::startDetached(program, QStringList());
    WriteDebugLog(QStringLiteral("System information: %1 %2").arg(program, started ? QStringLiteral("started")
                                                                                    : QStringLiteral("failed to start")),
                  1);
    return started;
}
