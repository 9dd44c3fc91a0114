// Lengths in twips (1440 to the inch) and pixels, at the fixed 15 twips per pixel of a 96-dpi display.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace Twips {

inline constexpr int kPerPixel = 15;

// Whole pixels of a length in twips (integer division, as the forms' geometry does).
constexpr int toPixels(int twips) { return twips / kPerPixel; }
constexpr int fromPixels(int pixels) { return pixels * kPerPixel; }

inline QRect toPixels(const QRect& twips)
{
    return QRect(toPixels(twips.x()), toPixels(twips.y()), toPixels(twips.width()), toPixels(twips.height()));
}
inline QSize toPixels(const QSize& twips) { return QSize(toPixels(twips.width()), toPixels(twips.height())); }
inline QSize fromPixels(const QSize& px) { return QSize(fromPixels(px.width()), fromPixels(px.height())); }
inline QRect fromPixels(const QRect& px)
{
    return QRect(fromPixels(px.x()), fromPixels(px.y()), fromPixels(px.width()), fromPixels(px.height()));
}

}  // namespace Twips
