// The menu bar's table.
#include "capture/shell/periphery/core/menutable.h"

// Describes the menu bar as one flat, constant list in which each entry names its parent, so the
// tree is rebuilt by matching names. Find looks entries up in that list, and LockedEntries repeats
// some of its names, so a renamed entry must be changed in both places. WantsCrashCommand stands
// apart and looks only at the arguments it is given.
const QList<MenuEntry>& MenuTable::Entries()
{
    // Shortens the rows: an entry is enabled, visible and without a shortcut unless its row says
    // otherwise. To hide an entry, the shortcut and enabled arguments must be written out too, as
    // in "", true, false.
    auto e = [](const char* name, const char* parent, const char* caption, const char* shortcut = "", bool enabled = true,
                bool visible = true) {
        return MenuEntry{QString::fromLatin1(name), QString::fromLatin1(parent), QString::fromLatin1(caption),
                         QString::fromLatin1(shortcut), enabled, visible};
    };
    // Built on the first call and kept until the program ends, so references and the pointers from
    // Find stay valid. A parent stands before its children, which lets a menu be built in one
    // pass; keep that order when adding rows.
    static const QList<MenuEntry> entries{
        e("mnuFile", "", "&File"),
        e("mnuFileAddLog", "mnuFile", "Add a Log", "Ctrl+A"),
        e("mnuFileRemoveLogs", "mnuFile", "Delete Logs", "", false),
        e("mnuFileSep1", "mnuFile", "-"),
        e("mnuFileZIRLog", "mnuFile", "View &ZIR Transaction Log", "Ctrl+D", true, false),
        e("mnuFileViewErrorLog", "mnuFile", "View &Error Log", "Ctrl+E"),
        e("mnuLogProcSep", "mnuFile", "-"),
        e("mnuLogProcNow", "mnuFile", "Run Log Processor Now"),
        e("mnuDirectorySep", "mnuFile", "-"),
        e("mnuFileSysLock", "mnuFile", "Lock &System", "Ctrl+L"),
        e("mnuFileDirMan", "mnuFile", "Directory Management"),
        e("mnuFileDirectory", "mnuFileDirMan", "Open System &Directory", "Ctrl+M"),
        e("mnuFileOpenDir", "mnuFileDirMan", "Open Another Directory"),
        e("mnuFileExitSep", "mnuFile", "-"),
        e("mnuCrashSystem", "mnuFile", "Crash System"),
        e("mnuExit", "mnuFile", "E&xit"),
        e("mnuSettings", "", "&Settings"),
        e("mnuSettingsGeneral", "mnuSettings", "&General", "Ctrl+S"),
        e("mnuSettingsDSC", "mnuSettings", "&Disk Space Calculator"),
        e("mnuAutoStart", "mnuSettings", "&Autostart"),
        e("mnuAutoStartAll", "mnuAutoStart", "&All Logs"),
        e("mnuAutoStartNone", "mnuAutoStart", "&No Logs"),
        e("mnuWindow", "", "&Window", "", true, false),
        e("mnuWindowCascade", "mnuWindow", "&Cascade"),
        e("mnuWindowTileHoriz", "mnuWindow", "Tile &Horizontally"),
        e("mnuWindowTileVert", "mnuWindow", "Tile &Vertically"),
        e("mnuHelp", "", "&Help"),
        e("mnuHelpContents", "mnuHelp", "&Contents", "", false),
        e("mnuHelpSearch", "mnuHelp", "&Search For Help On...", "", false),
        e("mnuHelpSearchSep", "mnuHelp", "-"),
        e("mnuTutorials", "mnuHelp", "&Tutorials", "", false),
        e("mnuTutorialsSep", "mnuHelp", "-"),
        e("mnuHelpTip", "mnuHelp", "T&ip of the Day", "", false),
        e("mnuHelpTipSep", "mnuHelp", "-"),
        e("mnuHelpCreateSupportFile", "mnuHelp", "Create &Brindle Support File"),
        e("mnuCreateSupportFileSep", "mnuHelp", "-"),
        e("mnuHelpUpdateInfo", "mnuHelp", "&Update Information"),
        e("mnuHelpWebSep", "mnuHelp", "-"),
        e("mnuHelpWeb", "mnuHelp", "Brindle on the Web"),
        e("mnuHelpWebForum", "mnuHelpWeb", "Brindle &Forum"),
        e("mnuHelpWebSupport", "mnuHelpWeb", "Online Technical &Support"),
        e("mnuHelpWebSep1", "mnuHelpWeb", "-"),
        e("mnuHelpWebHomePage", "mnuHelpWeb", "Brindle &Home Page"),
        e("mnuHelpBar1", "mnuHelp", "-"),
        e("mnuHelpAbout", "mnuHelp", "&About Arvo..."),
    };
    return entries;
}

const MenuEntry* MenuTable::Find(const QString& name)
{
    // Names are compared exactly, case included, and the first match wins; an unknown name gives
    // null, so callers must check.
    for (const MenuEntry& e : Entries())
        if (e.name == name)
            return &e;
    return nullptr;
}

QStringList MenuTable::LockedEntries()
{
    // The File title and "mnuFileSysLock" are left out, so the lock command itself stays within
    // reach while the system is locked. Naming "mnuFileDirMan" covers the submenu below it.
    return {QStringLiteral("mnuFileAddLog"), QStringLiteral("mnuFileZIRLog"), QStringLiteral("mnuFileDirMan"),
            QStringLiteral("mnuFileRemoveLogs"), QStringLiteral("mnuExit"), QStringLiteral("mnuSettings"),
            QStringLiteral("mnuHelp")};
}

bool MenuTable::WantsCrashCommand(const QStringList& arguments)
{
    for (const QString& a : arguments)
        if (a.contains(QStringLiteral("/crash"), Qt::CaseInsensitive))
            return true;
    return false;
}
