// The capture program's menu bar as data: entries in display order with captions, shortcuts and
// the states they start in.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct MenuEntry {
    QString name;       // e.g. "mnuFileAddLog"
    QString parent;     // the entry whose submenu holds it; "" for a title of the bar
    QString caption;    // "-" for a separator line
    QString shortcut;   // "Ctrl+A" or ""
    bool enabled = true;
    bool visible = true;
    bool isSeparator() const { return caption == QStringLiteral("-"); }
};

namespace MenuTable {

const QList<MenuEntry>& Entries();
const MenuEntry* Find(const QString& name);
// The entries the lock disables (and the unlock enables again).
QStringList LockedEntries();
// The help files beside the program.
inline QString HelpFileName() { return QStringLiteral("Arvo Capture v4.chm"); }
inline QString TutorialsFolderName() { return QStringLiteral("Tutorials"); }
inline QString TipsFileName() { return QStringLiteral("tipofday.txt"); }
inline QString UpdatesFileName() { return QStringLiteral("updates.rtf"); }
// True when the command line holds "/crash" in any case.
bool WantsCrashCommand(const QStringList& arguments);

}  // namespace MenuTable
