// The directory manager's file dialog arguments and their arithmetic.
#include "directories/core/dirfiledialogs.h"

#include <QFileInfo>

#include "shared/general/resstrings.h"
#include "shared/logtypes/carvodirentry.h"

namespace {
// Builds the arguments for the directory file dialogs and works out what surrounds them: filter
// choice, default extension, start mode and log folder check. Filters are description and pattern
// pairs, each string ended by a NUL, and saveFilterIndex relies on that layout. The functions
// share no mutable state, so they need no call order.
const QChar kNul(0);
// Matches "dir" in any case where the dialog compares patterns by case.
const QString kDirPattern = QStringLiteral("*.[dD][iI][rR]");
}  // namespace

QString DirFileDialogs::directoryFilter()
{
    return GetResString(114) + QStringLiteral(" (*.dir)") + kNul + kDirPattern + kNul + GetResString(115) +
           QStringLiteral(" (*)") + kNul + QStringLiteral("*") + kNul;
}

DirFileDialogs::DialogSpec DirFileDialogs::openSpec()
{
    return {directoryFilter(), QStringLiteral("DIR"), 0, QStringLiteral("Open File")};
}

DirFileDialogs::DialogSpec DirFileDialogs::saveSpec()
{
    return {directoryFilter(), QStringLiteral("DIR"), 0x80802, QStringLiteral("Save File")};
}

DirFileDialogs::DialogSpec DirFileDialogs::openAtStartSpec()
{
    return {QStringLiteral("Arvo Directories (*.dir)") + kNul + kDirPattern + kNul, QStringLiteral("dir"), 0x81000,
            QStringLiteral("Select a Directory to Open...")};
}

DirFileDialogs::DialogSpec DirFileDialogs::mergeSpec()
{
    return {QStringLiteral("Directories (*.Dir)") + kNul + kDirPattern + kNul, QStringLiteral("dir"), 0x81000,
            QStringLiteral("Select a Directory to merge")};
}

// Returns the 1-based pair whose description or pattern first contains the extension, matching
// case. With "dir", a hit in the first description gives count 1 and index 1; a hit in the second
// gives count 3 and index 2.
int DirFileDialogs::saveFilterIndex(const QString& filter, const QString& defaultExtension)
{
    const QString needle = QStringLiteral(".") + defaultExtension;
    int count = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype nul = filter.indexOf(kNul, from);
        ++count;   // the final search that finds no NUL counts too
        if (nul < 0)
            break;
        if (filter.left(nul).contains(needle, Qt::CaseSensitive))
            break;
        from = nul + 1;
    }
    // Counts 1 and 2 both map to pair 1, and 3 and 4 to pair 2. Two pairs without a match count 5
    // and give 3, one past the last.
    return int((count - 0.5) / 2) + 1;
}

QString DirFileDialogs::withDefaultExtension(const QString& path, const QString& defaultExtension)
{
    if (path.isEmpty() || defaultExtension.isEmpty())
        return path;
    const QFileInfo info(path);
    // Only the last path component is tested, so "/a.b/list" with "DIR" becomes "/a.b/list.dir",
    // while "list.txt" stays as it is.
    if (!info.fileName().contains(QLatin1Char('.')))
        return path + QStringLiteral(".") + defaultExtension.toLower();
    return path;
}

int DirFileDialogs::modeFromCommandLine(const QString& commandLine)
{
    return commandLine.contains(QStringLiteral("/open"), Qt::CaseInsensitive) ? 2 : 0;
}

bool DirFileDialogs::isLogFolder(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QFileInfo ini(CArvoDirEntry::settingsFileOf(folder));
    // An empty settings file does not make a folder a log.
    return ini.isFile() && ini.size() > 0;
}
