// Small controls that several tabs of the log settings dialog make alike.
#pragma once

#include "platform/widgetry/windows/themeicons.h"

#include <QString>

class QLabel;
class QToolButton;
class QWidget;

namespace LogSettingsWidgets {

// A sunken one-line label that shows a folder path.
QLabel* pathLabel(QWidget* parent);
// A picture button: a folder to browse, or a cross to delete; the tip is its name too.
QToolButton* pictureButton(const QString& tip, QWidget* parent, const char* icon = ThemeIcons::kBrowse);

}  // namespace LogSettingsWidgets
