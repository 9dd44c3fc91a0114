// Path labels and picture buttons of the log settings tabs.
#include "capture/logsettings/windows/logsettingswidgets.h"

#include <QLabel>
#include <QToolButton>

namespace LogSettingsWidgets {

QLabel* pathLabel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setFrameShape(QFrame::StyledPanel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMinimumWidth(300);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

QToolButton* pictureButton(const QString& tip, QWidget* parent, const char* icon)
{
    auto* b = new QToolButton(parent);
    ThemeIcons::setPicture(b, icon, tip);
    return b;
}

}  // namespace LogSettingsWidgets
