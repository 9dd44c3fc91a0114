// The manager's file and folder choosers.
#include "directories/windows/dirdialogs.h"

#include "platform/widgetry/windows/shelldialogs.h"

// Passes the fields of a dialog spec on to the shell dialogs, with some tidying of the chosen save
// name and a test that picks out log folders.
QString DirDialogs::ShowOpenDialog(QWidget* owner, const DirFileDialogs::DialogSpec& spec, const QString& initialFolder)
{
    return ShellDialogs::OpenFileDialog(owner, spec.title, spec.filter, initialFolder, QString(), spec.defaultExtension,
                                        spec.flags);
}

QString DirDialogs::ShowSaveDialog(QWidget* owner, const DirFileDialogs::DialogSpec& spec, const QString& initialFolder)
{
    // Outer blanks are trimmed before the extension is looked at, so a trailing space cannot end
    // up between name and extension.
    const QString chosen = ShellDialogs::SaveFileDialog(owner, spec.title, spec.filter, initialFolder, QString(),
                                                        spec.defaultExtension.toLower(), spec.flags)
                               .trimmed();
    return DirFileDialogs::withDefaultExtension(chosen, spec.defaultExtension);
}

QString DirDialogs::BrowseForLogFolder(QWidget* owner, const QString& title, bool newStyle)
{
    // newStyle is passed on and also picks the flags, 0x40 when true and 0 when false.
    return ShellDialogs::BrowseForFolder(owner, title, QString(), newStyle, newStyle ? 0x40 : 0,
                                         [](const QString& folder) { return DirFileDialogs::isLogFolder(folder); });
}
