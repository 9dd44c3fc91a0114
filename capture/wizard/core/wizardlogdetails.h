// The log details page of a setup wizard run (name, description, folder): its check when it is left
// forward and what it then stores in the run's copies of the log and its stream. The check looks at
// the typed folder and its volume, which a share whose server has gone holds: it runs off the event
// loop, and the store takes what it found.
#pragma once

#include <QString>

class CLog;
class CStream;

struct LogDetailsCheck {
    bool ok = false;
    QString message;            // the refusal's text ("" when ok)
    int icon = 0;               // message box style code of its icon: 16 stop, 48 exclamation
    QString pathCheckParent;    // deepest folder of the typed folder that existed ("" when refused)
    QString clientFolder;       // the folder clients reach the log by (ok only)
};

class WizardLogDetails {
public:
    static constexpr int kStopIcon = 16;
    static constexpr int kExclamationIcon = 48;
    static const QString& NeedNameAndPathText();
    static const QString& InvalidPathText();

    // Both boxes must hold text (blanks count), then the folder must pass the folder check; a folder
    // that passes gets its client folder on this computer, shareFolder being the run's share
    // (WizardLogPaths::ClientFolderOf). Looks at the disk: never on the event loop.
    static LogDetailsCheck CheckForward(const QString& name, const QString& folder, const QString& computerName,
                                        const QString& shareFolder);

    // Name, description and folder as typed, the client folder the check found; an empty DLS service
    // name takes the log's name.
    static void Store(CLog& log, CStream& stream, const QString& name, const QString& description,
                      const QString& folder, const QString& clientFolder);

    // "<name> (Logger <n>)": the headline of a named log's pages.
    static QString LogHeadline(const QString& name, int logIndex);
};
