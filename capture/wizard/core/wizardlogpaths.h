// Where the logs of a setup wizard run lie: the check that a typed log folder can be made, the folder
// named after a log, the start folder of the folder chooser and the client folder of a log folder.
#pragma once

#include <QString>

struct WizardRunState;

class WizardLogPaths {
public:
    // The folder check of the log details page: the deepest folder of path that already exists, or ""
    // when the folder cannot be made there. Looks at the disk: never on the event loop. A missing folder is made together with its missing parents
    // and removed again at once; only the empty folders made here are removed, no file is deleted and
    // no link is followed. An existing folder is left as it is and must be writable. A relative path
    // (a copied "E:\Logs" among them) and a network path are refused: the recorder writes to a local
    // or mounted folder.
    static QString CreateFolderTree(const QString& path);

    // The folder box after "Change Log Folder to Log Name": the log name beside the current folder
    // (base/Logger1 and "Morning Show" give base/Morning Show). "/" and "\" in the name become "_"; an
    // empty name, "." and "..", and a folder text without a parent leave the text as it is.
    static QString SeedPathWithName(const QString& folderText, const QString& logName);

    // Where the log folder chooser starts: the typed folder when it exists, else its parent. Looks at
    // the disk: never on the event loop.
    static QString BrowseStartFolder(const QString& folderText);

    // The folder shared as "Arvo" for the client folders of the run: the run's base folder, else the
    // folder the share is recorded for, else the default base folder of log folders.
    static QString ShareFolder(const WizardRunState& run);

    // The client folder of a log folder ("//<computer>/Arvo/Logger1"); the log folder itself when no
    // share can reach it (the commit then records no share for it). Looks for the folder's volume:
    // never on the event loop.
    static QString ClientFolderOf(const QString& logPath, const QString& computerName, const QString& shareFolder);
};
