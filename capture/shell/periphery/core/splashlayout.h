// The step strip of the splash window: where each step's picture and caption go, in twips.
#pragma once

#include <QList>
#include <QRectF>

namespace SplashLayout {

struct Step {
    QRectF image;     // left, top, width, height
    QRectF caption;
};

// Slot width: (inner width - 120) / count, rounded to the nearest whole number, halves to even.
double SlotWidth(double innerWidth, int count);
// The steps 1..count laid out over a strip of stripHeight; pictures keep imageSize, captions
// captionHeight. Empty for count <= 0.
QList<Step> Layout(double innerWidth, double stripHeight, int count, QSizeF imageSize, double captionHeight);

}  // namespace SplashLayout
