// Copies and writes of the settings backup: owner-only folders and files, never through a link.
#pragma once

#include <QByteArray>
#include <QString>

namespace PrivateCopy {

// Makes `folder` (its parents as needed). A folder made here is narrowed to the owner (0700); an
// existing one must be a real folder, not a link. Returns "" when done, else the reason.
QString makeFolder(const QString& folder, bool* created = nullptr);

// Writes `bytes` as `file`: a new 0600 file renamed over the old name, so a link there is replaced,
// never written through. Returns "" when done, else the reason.
QString writeFile(const QString& file, const QByteArray& bytes);

// Copies the folder `source` with everything in it into `destinationParent`, under its own name.
// Files already there are replaced; folders made are 0700, files written 0600. Links and special
// files in the source are left out. Returns "" when done, else the reason.
QString copyFolderInto(const QString& source, const QString& destinationParent);

// True when `path` is a real folder (not a link to one).
bool isRealFolder(const QString& path);

} // namespace PrivateCopy
