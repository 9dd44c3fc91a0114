// The file-dialog arguments of the directory manager (filters, default extensions, flags, titles),
// the save dialog's filter index, the command line switch and the log folder test.
#pragma once

#include <QString>

namespace DirFileDialogs {

struct DialogSpec {
    QString filter;             // pairs of name and pattern, each followed by a NUL
    QString defaultExtension;
    qint32 flags = 0;
    QString title;
};

// The Open / Save As filter from strings 114 and 115 ("*.*" hides names without a point on this
// system, so "All Files" matches "*").
QString directoryFilter();
DialogSpec openSpec();
DialogSpec saveSpec();
DialogSpec openAtStartSpec();
DialogSpec mergeSpec();

// The 1-based filter pair whose name or pattern holds "." + extension (exact case), or one past
// the last pair.
int saveFilterIndex(const QString& filter, const QString& defaultExtension);
// A chosen save name without an extension gets "." + defaultExtension in lower case.
QString withDefaultExtension(const QString& path, const QString& defaultExtension);
// "/open" anywhere, any case: 2, else 0.
int modeFromCommandLine(const QString& commandLine);
// A folder holds a log when its settings file ("arvo.ini" in any case) is longer than 0 bytes.
bool isLogFolder(const QString& folder);

}  // namespace DirFileDialogs
