// Icons for the windows: the program's own icon theme "arvo" (icons/, symbolic pictures of one
// family, see icons/LICENSE), compiled in. The program makes it the application's icon theme, so
// the pictures Qt's own dialogs and message boxes ask the style for come from it too; a name the
// theme lacks falls back to the desktop's theme. A button never shows a letter or "..." for want of
// a picture.
#pragma once

#include <QIcon>
#include <QString>

class QAbstractButton;

namespace ThemeIcons {

// The theme names of the icons the program's windows use; the program's theme holds each one.
inline constexpr const char* kBrowse = "folder-open";
inline constexpr const char* kDelete = "edit-delete";
inline constexpr const char* kSave = "document-save";
inline constexpr const char* kRefresh = "view-refresh";
inline constexpr const char* kAdd = "list-add";
inline constexpr const char* kEdit = "document-edit";
inline constexpr const char* kUp = "go-up";
inline constexpr const char* kDown = "go-down";
inline constexpr const char* kHours = "preferences-system-time";
inline constexpr const char* kDays = "x-office-calendar";
inline constexpr const char* kFit = "zoom-fit-best";
inline constexpr const char* kLock = "changes-prevent";
inline constexpr const char* kUnlock = "changes-allow";
inline constexpr const char* kNew = "document-new";
inline constexpr const char* kNewFolder = "folder-new";
inline constexpr const char* kPrint = "document-print";
inline constexpr const char* kLog = "audio-x-generic";
inline constexpr const char* kDirectory = "folder-remote";
inline constexpr const char* kFolder = "folder";

// The name of the program's own icon theme.
inline constexpr const char* kThemeName = "arvo";

// The program's theme's icon of that name, else the desktop theme's; a null icon for a name
// neither has.
QIcon icon(const char* name);

// The program's own icon (icons/arvo.svg): the window icon of every program and the logo of its
// about box.
QIcon programIcon();

// Gives every window of the program the program's icon (QApplication's window icon) and makes the
// program's theme the application's icon theme, the desktop's its fallback: the style's pictures
// (message boxes, button boxes, file dialogs) then come from the same family as the windows' own.
// Once; every program's first window calls it.
void useProgramIcon();

// Whether the program's theme holds the name (for tests: the pictures never depend on the desktop).
bool shipped(const char* name);

// Makes a button show the icon alone, with `text` as its tooltip and accessible name.
void setPicture(QAbstractButton* button, const char* name, const QString& text);

}  // namespace ThemeIcons
