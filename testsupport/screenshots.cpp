// Screenshots of windows in tests.
#include "testsupport/screenshots.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace testsupport {

QString saveScreenshot(QWidget* widget, const QString& test, const QString& state)
{
    const QString folder = QStringLiteral(ARVO_SCREENSHOT_DIR);
    if (!widget || !QDir().mkpath(folder))
        return QString();
    const QString file = folder + QLatin1Char('/') + test + QLatin1Char('-') + state + QStringLiteral(".png");
    return widget->grab().save(file) ? file : QString();
}

}  // namespace testsupport
