// Size limits of a top-level window in twips.
#include "logproc/core/windowsizelimiter.h"

#include "shared/general/bdgeneral.h"

#include <cmath>

// Turns limits held in twips into pixel limits and forces sizes and dragged rectangles into them.
// HandleSizing gets its corrected size from clamp and then decides which edge has to move, while
// toPixels does the rounding for the results. The calculations only read the limits, so a caller
// that changes a limit has to ask for the pixel sizes again.
WindowSizeLimiter::WindowSizeLimiter()
{
    WriteDebugLog(QStringLiteral("Start WindowSizeLimiter::Initialise"), dlProcedure, 1);
    WriteDebugLog(QStringLiteral("Finish WindowSizeLimiter::Initialise"), dlProcedure, 2);
}

WindowSizeLimiter::~WindowSizeLimiter()
{
    WriteDebugLog(QStringLiteral("Start WindowSizeLimiter::Terminate"), dlProcedure, 1);
    WriteDebugLog(QStringLiteral("Finish WindowSizeLimiter::Terminate"), dlProcedure, 2);
}

int WindowSizeLimiter::toPixels(qint32 twips, double twipsPerPixel)
{
    // A scale of zero or less falls back to 15, which keeps the division below defined.
    if (twipsPerPixel <= 0)
        twipsPerPixel = 15;
    // In the default rounding mode, 30 twips at 12 a pixel (2.5) give 2 and 42 twips (3.5) give 4.
    return int(std::nearbyint(double(twips) / twipsPerPixel));
}

QSize WindowSizeLimiter::clamp(const QSize& pixels, double tx, double ty) const
{
    if (!m_enabled)
        return pixels;
    // Both tests measure the size passed in, against the unrounded limit: a minimum of 3030 at 15
    // a pixel turns 150 into 202.
    const auto one = [](int size, qint32 minimum, qint32 maximum, double t) {
        int result = size;
        if (minimum != -1 && double(minimum) / t > size)
            result = toPixels(minimum, t);
        if (maximum != -1 && double(maximum) / t < size)
            result = toPixels(maximum, t);
        return result;
    };
    return QSize(one(pixels.width(), m_minWidth, m_maxWidth, tx), one(pixels.height(), m_minHeight, m_maxHeight, ty));
}

QRect WindowSizeLimiter::HandleSizing(const QRect& rect, int edge, double tx, double ty) const
{
    if (!m_enabled)
        return rect;
    // Right and bottom are exclusive here: width = right - left as the platform's rectangles have it.
    int left = rect.left(), top = rect.top(), right = rect.left() + rect.width(), bottom = rect.top() + rect.height();
    const QSize size = clamp(QSize(right - left, bottom - top), tx, ty);
    // The dragged edge takes the correction: with left 100, width 300, a minimum of 521 pixels and
    // edge 1, right stays at 400 and left becomes -121. A drag of edge 1 or 2 keeps the height as
    // it came.
    if (edge == 6 || edge == 7 || edge == 8)
        bottom = top + size.height();
    else if (edge == 3 || edge == 4 || edge == 5)
        top = bottom - size.height();
    if (edge == 2 || edge == 5 || edge == 8)
        right = left + size.width();
    else if (edge == 1 || edge == 4 || edge == 7)
        left = right - size.width();
    return QRect(left, top, right - left, bottom - top);
}

QSize WindowSizeLimiter::minimumPixels(double tx, double ty) const
{
    if (!m_enabled)
        return QSize(0, 0);
    return QSize(m_minWidth == -1 ? 0 : toPixels(m_minWidth, tx), m_minHeight == -1 ? 0 : toPixels(m_minHeight, ty));
}

QSize WindowSizeLimiter::maximumPixels(double tx, double ty) const
{
    if (!m_enabled)
        return QSize(kNoMaximum, kNoMaximum);
    // Without the test for -1, a maximum that is switched off would round to 0 pixels.
    return QSize(m_maxWidth == -1 ? kNoMaximum : toPixels(m_maxWidth, tx),
                 m_maxHeight == -1 ? kNoMaximum : toPixels(m_maxHeight, ty));
}
