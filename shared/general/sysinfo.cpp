// The system information program: named in the settings store, started without a shell.
#include "shared/general/sysinfo.h"

#include <QDir>
#include <QFileInfo>

#include "platform/profile/ansi.h"
#include "platform/widgetry/childprocess.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/bdgeneral.h"

namespace {
// An absolute path to an executable regular file, else "".
QString runnable(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    // A relative path would depend on the current folder, and isFile is needed because folders
    // usually carry the execute bit too.
    if (!info.isAbsolute() || !info.isFile() || !info.isExecutable())
        return QString();
    return info.absoluteFilePath();
}
}  // namespace

QString SysInfo::programPath()
{
    const QString path = RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, key(), valueName(), QString()).trimmed();
    // A value that is set but not runnable ends the search with an empty result; the fallback
    // folder is tried only when the value is missing or blank.
    if (!path.isEmpty())
        return runnable(path);
    // No PATH value: the shared tools folder, when the program is in it.
    const QString folder =
        RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, fallbackKey(), fallbackValueName(), QString()).trimmed();
    if (folder.isEmpty() || !QFileInfo(folder).isAbsolute())
        return QString();
    // Whatever the lookup returns still has to pass the same checks as a configured path.
    return runnable(platform::findPathNoCase(QDir(folder).filePath(fallbackProgram())));
}

void SysInfo::start(QObject* context, std::function<void(bool started)> answered)
{
    const QString program = programPath();
    if (program.isEmpty()) {
        // Answered before start returns, so the caller must be ready for the callback by then.
        answered(false);
        return;
    }
    // The callback owns its copy of program and the moved answered, since start's locals are gone
    // if it runs after start has returned.
    platform::ChildProcess::StartDetached(program, QStringList(), QString(), context,
                                          [program, answered = std::move(answered)](qint64 pid, const QString& why) {
                                              WriteDebugLog(QStringLiteral("System information: %1 %2")
                                                                .arg(program, pid != 0 ? QStringLiteral("started")
                                                                                       : QStringLiteral("failed to start: ") + why),
                                                            dlFailure);
                                              answered(pid != 0);
                                          });
}
