// The log details page of a setup wizard run: its check and what it stores.
#include "capture/wizard/core/wizardlogdetails.h"

#include "capture/wizard/core/wizardlogpaths.h"
#include "shared/logmodel/cstream.h"
#include "shared/logmodel/clog.h"

// Handles the log details entries in two separate steps. CheckForward reports its findings in a
// LogDetailsCheck and touches neither log nor stream; Store writes the values without checking
// them, so it belongs after a check that ended ok and takes the client folder from that result.
const QString& WizardLogDetails::NeedNameAndPathText()
{
    static const QString text = QStringLiteral("You must enter both a name and a path for this log");
    return text;
}

const QString& WizardLogDetails::InvalidPathText()
{
    static const QString text = QStringLiteral("The entered log path is invalid");
    return text;
}

LogDetailsCheck WizardLogDetails::CheckForward(const QString& name, const QString& folder, const QString& computerName,
                                               const QString& shareFolder)
{
    LogDetailsCheck check;
    // A folder of blanks only gets past this test; CreateFolderTree then refuses it, so it ends
    // with the invalid path message.
    if (name.isEmpty() || folder.isEmpty()) {
        check.message = NeedNameAndPathText();
        check.icon = kStopIcon;
        return check;
    }
    check.pathCheckParent = WizardLogPaths::CreateFolderTree(folder);
    if (check.pathCheckParent.isEmpty()) {
        check.message = InvalidPathText();
        check.icon = kExclamationIcon;
        return check;
    }
    check.ok = true;
    check.clientFolder = WizardLogPaths::ClientFolderOf(folder, computerName, shareFolder);
    return check;
}

void WizardLogDetails::Store(CLog& log, CStream& stream, const QString& name, const QString& description,
                             const QString& folder, const QString& clientFolder)
{
    log.setName(name);
    log.description = description;
    stream.setLogPath(folder);
    stream.DirLogPath = clientFolder;
    // Only an empty service name is filled. A log stored first as "Logger1" and later renamed
    // "News" keeps "Logger1" as its service name.
    if (log.ZIRServiceName.isEmpty())
        log.ZIRServiceName = name;
}

QString WizardLogDetails::LogHeadline(const QString& name, int logIndex)
{
    return name + QStringLiteral(" (Logger ") + QString::number(logIndex) + QLatin1Char(')');
}
