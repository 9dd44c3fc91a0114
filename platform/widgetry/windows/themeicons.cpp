// Theme icons with the shipped fallback set.
#include "platform/widgetry/windows/themeicons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>

namespace ThemeIcons {

namespace {
QString shippedPath(const char* name)
{
    return QStringLiteral(":/arvo/icons/%1.svg").arg(QLatin1String(name));
}
}  // namespace

bool shipped(const char* name)
{
    return QFile::exists(shippedPath(name));
}

QIcon icon(const char* name)
{
    const QString path = shippedPath(name);
    return QIcon::fromTheme(QLatin1String(name), QFile::exists(path) ? QIcon(path) : QIcon());
}

QIcon programIcon()
{
    return QIcon(shippedPath("arvo"));
}

void useProgramIcon()
{
    static bool done = false;
    if (!done) {
        QApplication::setWindowIcon(programIcon());
        done = true;
    }
}

void setPicture(QAbstractButton* button, const char* name, const QString& text)
{
    button->setIcon(icon(name));
    button->setText(QString());
    button->setToolTip(text);
    button->setAccessibleName(text);
}

}  // namespace ThemeIcons
