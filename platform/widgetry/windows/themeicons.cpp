// The program's own icon theme.
#include "platform/widgetry/windows/themeicons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>

namespace ThemeIcons {

namespace {
// Qt looks for a theme in a folder of its name under a search path, so kThemeName must match the
// folder below this root; shippedPath spells out the same root.
const QString kSearchPath = QStringLiteral(":/arvo/theme");

QString shippedPath(const char* name)
{
    return QStringLiteral(":/arvo/theme/arvo/scalable/%1.svg").arg(QLatin1String(name));
}
}  // namespace

bool shipped(const char* name)
{
    return QFile::exists(shippedPath(name));
}

QIcon icon(const char* name)
{
    // The program's picture first, whatever theme the application has: one family in every window.
    const QString path = shippedPath(name);
    // Checked first, since an icon made from a missing path would not go on to the theme lookup.
    if (QFile::exists(path))
        return QIcon(path);
    return QIcon::fromTheme(QLatin1String(name));
}

QIcon programIcon()
{
    return QIcon(shippedPath("arvo"));
}

void useProgramIcon()
{
    // Later calls change nothing, so a window icon or theme set after the first call stays.
    static bool done = false;
    if (done)
        return;
    done = true;
    QApplication::setWindowIcon(programIcon());
    // Read before setThemeName below, after which themeName() would give the program's own theme.
    const QString desktopTheme = QIcon::themeName();
    QStringList paths = QIcon::themeSearchPaths();
    if (!paths.contains(kSearchPath))
        paths.prepend(kSearchPath);
    QIcon::setThemeSearchPaths(paths);
    if (!desktopTheme.isEmpty() && desktopTheme != QLatin1String(kThemeName))
        QIcon::setFallbackThemeName(desktopTheme);
    QIcon::setThemeName(QLatin1String(kThemeName));
}

void setPicture(QAbstractButton* button, const char* name, const QString& text)
{
    button->setIcon(icon(name));
    button->setText(QString());
    button->setToolTip(text);
    // With the text cleared, this is what a screen reader has to announce.
    button->setAccessibleName(text);
}

}  // namespace ThemeIcons
