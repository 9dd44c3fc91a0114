// The splash window's step strip.
#include "capture/shell/periphery/core/splashlayout.h"

#include <cmath>

// Splits the strip, less 60 at each end, into equal whole-number slots and centres each step's
// picture in its slot, with the caption centred 60 below the picture.
double SplashLayout::SlotWidth(double innerWidth, int count)
{
    if (count <= 0)
        return 0;
    return std::nearbyint((innerWidth - 120) / count);   // the default rounding mode: halves to even
}

QList<SplashLayout::Step> SplashLayout::Layout(double innerWidth, double stripHeight, int count, QSizeF imageSize,
                                               double captionHeight)
{
    QList<Step> steps;
    if (count <= 0)
        return steps;
    const double w = SlotWidth(innerWidth, count);
    const float top = float((stripHeight - captionHeight - imageSize.height()) / 2);
    for (int i = 1; i <= count; ++i) {
        Step s;
        // With innerWidth 1020 and count 3, w is 300; step 2's picture, 100 wide, starts at 300 +
        // 60 + (300 - 100) / 2 = 460.
        const float imageLeft = float((i - 1) * w + 60 + (w - imageSize.width()) / 2);
        s.image = QRectF(imageLeft, top, imageSize.width(), imageSize.height());
        const double captionWidth = w - 60;
        const float captionLeft = float(imageLeft + (imageSize.width() - captionWidth) / 2);
        s.caption = QRectF(captionLeft, double(top) + imageSize.height() + 60, captionWidth, captionHeight);
        steps << s;
    }
    return steps;
}
