// Files that hold passwords (the settings store, a log's settings file) are for their owner only:
// one that others could read is closed to them at its next write, and a note says so.
#pragma once

#include <QString>

namespace platform {

class PrivateFile {
public:
    // The mode a rewrite of `file` (that of a link's target) takes: its present mode without any
    // right of group and others; 0600 for a file yet to be made. `note` tells when rights go.
    static int rewriteMode(const QString& file, QString* note);

    // Closes `file` to others ahead of writes that keep its mode: an existing regular file loses the
    // rights of group and others; a link is never changed (it passes only when its target is private
    // already); a missing file is made, empty, with mode 0600. False when it cannot be made private.
    // `note` tells when rights go.
    static bool closeToOthers(const QString& file, QString* note);
};

}  // namespace platform
