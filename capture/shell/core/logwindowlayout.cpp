// The main window's geometry rules.
#include "capture/shell/core/logwindowlayout.h"

#include "shared/logmodel/settingsvalue.h"

#include <algorithm>
#include <cmath>

namespace LogWindowLayout {

// Sizes below 1 are raised to 1, because the twips conversions divide by them.
LayoutScale::LayoutScale(int logWindowWidthPx, int logWindowHeightPx)
    : m_width(std::max(logWindowWidthPx, 1)), m_height(std::max(logWindowHeightPx, 1))
{
}

// The measured log window is the yardstick: its full pixel width gives exactly kLogWindowWidth
// twips, its full height kBandHeight, so each direction has its own scale.
double LayoutScale::twipsAcross(int pixels) const { return double(pixels) * kLogWindowWidth / m_width; }
double LayoutScale::twipsDown(int pixels) const { return double(pixels) * kBandHeight / m_height; }
int LayoutScale::pixelsAcross(double twips) const { return int(std::lround(twips * m_width / kLogWindowWidth)); }
int LayoutScale::pixelsDown(double twips) const { return int(std::lround(twips * m_height / kBandHeight)); }

Size FittedSize(int logCount, double frameWidth, double frameHeight, double areaHeight)
{
    // With no logs there is still room for one band.
    double h = frameHeight + double(std::max(logCount, 1)) * kBandHeight;
    double w = frameWidth + kInnerWidth;
    // Only a height that exceeds the area is cut to it and widened for the scroll bar; an exact
    // fit gets none.
    if (h > areaHeight) {
        w += kScrollBarWidth;
        h = areaHeight;
    }
    return Size{qint32(SettingsValue::roundHalfEven(w)), qint32(SettingsValue::roundHalfEven(h))};
}

bool NeedsRearrange(qint32 limiterMinWidth, double innerHeight, int logCount)
{
    // The value 10000 turns the test round: with three logs it asks for a rearrangement below
    // three bands of height, any other value above three. An exact fit never needs one.
    if (limiterMinWidth == 10000)
        return innerHeight < double(logCount) * kBandHeight;
    return innerHeight > double(std::max(logCount, 1)) * kBandHeight;
}

qint32 SecondPanelWidth(double outerWidth, double panel1, double panel3, double panel4, double twipsPerPixel)
{
    // With panels of 1000, 2000 and 500 and 15 twips per pixel the sum is 3500 + 225 = 3725. An
    // outer width of 5000 leaves 1275, one of 3725 leaves 0, and 3000 gives -1, which means no
    // room rather than an empty panel.
    const qint32 s = qint32(SettingsValue::roundHalfEven(panel3 + panel1 + panel4 + 15.0 * twipsPerPixel));
    if (outerWidth >= s)
        return qint32(outerWidth - s);
    return -1;
}

}  // namespace LogWindowLayout
