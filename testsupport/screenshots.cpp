// Screenshots of windows in tests.
#include "testsupport/screenshots.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "testsupport/textfit.h"

namespace testsupport {

QString saveScreenshot(QWidget* widget, const QString& test, const QString& state)
{
    const QString root = QStringLiteral(ARVO_SCREENSHOT_DIR);
    // The larger-fonts run's shots stand beside the others, in 125/ under the same names.
    const QString folder = largerFontsRun() ? root + QStringLiteral("/125") : root;
    if (!widget || !QDir().mkpath(folder))
        return QString();
    const QString file = folder + QLatin1Char('/') + test + QLatin1Char('-') + state + QStringLiteral(".png");
    // The window and state travel inside the file, for scripts/screenshots to group by.
    settleLayout(widget);
    QImage image = widget->grab().toImage();
    image.setText(QStringLiteral("Window"), test);
    image.setText(QStringLiteral("State"), largerFontsRun() ? state + QStringLiteral(" (125 %)") : state);
    const bool saved = image.save(file);
    expectTextsFit(widget, test + QLatin1Char('-') + state);
    return saved ? file : QString();
}

}  // namespace testsupport
