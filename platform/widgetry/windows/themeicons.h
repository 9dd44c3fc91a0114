// Icons for the windows' picture buttons: the desktop's icon theme first, then the small freely
// licensed set shipped with the program (icons/, see icons/LICENSE), so a button never shows a
// letter or "..." for want of a picture.
#pragma once

#include <QIcon>
#include <QString>

class QAbstractButton;

namespace ThemeIcons {

// The desktop theme names of the icons the program uses; the shipped fallback set holds each one.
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
inline constexpr const char* kNew = "document-new";
inline constexpr const char* kNewFolder = "folder-new";
inline constexpr const char* kPrint = "document-print";

// The theme's icon of that name, else the shipped one; a null icon for a name neither has.
QIcon icon(const char* name);

// The program's own icon (icons/arvo.svg, never the theme's): the window icon of every program
// and the logo of its about box.
QIcon programIcon();

// Gives every window of the program the program's icon (QApplication's window icon), once.
void useProgramIcon();

// Whether the shipped set holds the name (for tests: the fallback never depends on the desktop).
bool shipped(const char* name);

// Makes a button show the icon alone, with `text` as its tooltip and accessible name.
void setPicture(QAbstractButton* button, const char* name, const QString& text);

}  // namespace ThemeIcons
