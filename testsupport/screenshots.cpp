// Screenshots of windows in tests.
#include "testsupport/screenshots.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "testsupport/testsandbox.h"
#include "testsupport/textfit.h"

namespace testsupport {

QString saveScreenshot(QWidget* widget, const QString& test, const QString& state)
{
    const QString root = QStringLiteral(ARVO_SCREENSHOT_DIR);
    // The larger-fonts runs' shots stand beside the others, under the same names in a folder named
    // after their size and, for another font set than DejaVu's, the set (125/, 150/, 125-urw/).
    QString folder = root;
    if (largerFontsRun()) {
        folder += QLatin1Char('/') + QString::number(fontDpi() * 100 / 96);
        if (fontSet() != QLatin1String("dejavu"))
            folder += QLatin1Char('-') + fontSet();
    }
    if (!widget || !QDir().mkpath(folder))
        return QString();
    const QString file = folder + QLatin1Char('/') + test + QLatin1Char('-') + state + QStringLiteral(".png");
    // The window and state travel inside the file, for scripts/screenshots to group by.
    settleLayout(widget);
    QImage image = widget->grab().toImage();
    image.setText(QStringLiteral("Window"), test);
    image.setText(QStringLiteral("State"), largerFontsRun() ? state + QStringLiteral(" (%1)").arg(largerFontsSize()) : state);
    const bool saved = image.save(file);
    expectTextsFit(widget, test + QLatin1Char('-') + state);
    return saved ? file : QString();
}

}  // namespace testsupport
