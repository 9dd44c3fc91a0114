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
    const QString folder = QStringLiteral(ARVO_SCREENSHOT_DIR);
    if (!widget || !QDir().mkpath(folder))
        return QString();
    const QString file = folder + QLatin1Char('/') + test + QLatin1Char('-') + state + QStringLiteral(".png");
    // The window and state travel inside the file, for scripts/screenshots to group by.
    settleLayout(widget);
    QImage image = widget->grab().toImage();
    image.setText(QStringLiteral("Window"), test);
    image.setText(QStringLiteral("State"), state);
    const bool saved = image.save(file);
    // The same window at the larger font the check reads it at, for the reviewer beside it.
    const QString larger = folder + QStringLiteral("/125");
    expectTextsFit(widget, test + QLatin1Char('-') + state, [&](QWidget* w) {
        if (!QDir().mkpath(larger))
            return;
        QImage big = w->grab().toImage();
        big.setText(QStringLiteral("Window"), test);
        big.setText(QStringLiteral("State"), state + QStringLiteral(" (125 %)"));
        big.save(larger + QLatin1Char('/') + test + QLatin1Char('-') + state + QStringLiteral(".png"));
    });
    return saved ? file : QString();
}

}  // namespace testsupport
