// The manager's open and save dialogs and its log folder browser, over the shell dialogs.
#pragma once

#include <QString>

#include "directories/core/dirfiledialogs.h"

class QWidget;

namespace DirDialogs {

QString ShowOpenDialog(QWidget* owner, const DirFileDialogs::DialogSpec& spec, const QString& initialFolder = QString());
// A name chosen without an extension gets the default one.
QString ShowSaveDialog(QWidget* owner, const DirFileDialogs::DialogSpec& spec, const QString& initialFolder = QString());
// A folder whose settings file is not empty; OK is only enabled on such a folder. "" when cancelled.
QString BrowseForLogFolder(QWidget* owner, const QString& title, bool newStyle);

}  // namespace DirDialogs
