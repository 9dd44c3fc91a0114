// The network path clients reach a log folder or a comments folder by, and the share it needs.
#pragma once

#include <QString>

class ClientFolder {
public:
    struct Result {
        bool ok = false;
        QString folder;      // the client path ("\\REC1\Arvo\Logger 3")
        QString warning;     // why no path could be given (ok false)
        bool shareRecorded = false;
    };

    // The share every log folder is reached through: the first folder below the mount point of the log
    // folder, shared as "Arvo" (/data/Logs/Logger 3 on a /data mount gives \\REC1\Arvo\Logger 3 and
    // records "Arvo" for /data/Logs when no share of that name is recorded). A network path is its own
    // client path. A folder that is the mount point or its first folder, or a share "Arvo" recorded for
    // another folder, gives a warning and no path.
    static Result ForLogFolder(const QString& logFolder, const QString& computerName);

    // The client path of a log folder, recording no share (the setup wizard records its shares only when
    // its run is committed): a network path is its own client path; a folder inside shareFolder, the folder
    // shared as "Arvo", continues below the share (base/Logger1 gives "//REC1/Arvo/Logger1" with '/');
    // any other folder has the first folder below its mount point replaced by the share. "" when the
    // folder is the mount point or its first folder.
    static QString LogClientPath(const QString& logFolder, const QString& computerName, const QString& shareFolder,
                                 QChar separator = QLatin1Char('\\'));

    // The comments share of a comments folder: the first folder below the mount point (the folder itself
    // when it is that first folder), shared under its own last name for the configured group with the
    // remark "Arvo Comments Share"; the client path is "\\<computer>\<share>\rest". A network path is
    // returned as it is, not shared.
    static Result ForCommentsFolder(const QString& folder, const QString& computerName, const QString& group);

    static constexpr const char* kLogShareName = "Arvo";
    static constexpr const char* kCommentsRemark = "Arvo Comments Share";
    static constexpr const char* kLogShareRemark = "Arvo Log Share";
};
