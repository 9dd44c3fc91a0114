// The main window's geometry rules, in twips: the log windows lie in bands of 2640, the window is
// fitted to them and may not be resized; the status bar's second panel takes what is left.
#pragma once

#include <QtGlobal>

namespace LogWindowLayout {

inline constexpr int kBandHeight = 2640;
inline constexpr int kLogWindowWidth = 9615;
inline constexpr int kInnerWidth = kLogWindowWidth + 15;
inline constexpr int kScrollBarWidth = 240;

// Twips against the pixels of the log windows as they are drawn. A log window is kLogWindowWidth x
// kBandHeight twips in whole pixels at its font (15 twips to the pixel at the design font, fewer at
// a larger one); every length of the main window's layout is converted at that window's own ratio,
// so its bands meet without a gap or an overlap and the window fits them to the pixel.
class LayoutScale {
public:
    LayoutScale(int logWindowWidthPx, int logWindowHeightPx);

    double twipsAcross(int pixels) const;
    double twipsDown(int pixels) const;
    // The nearest whole pixel (a length the layout rounded to whole twips comes back exact).
    int pixelsAcross(double twips) const;
    int pixelsDown(double twips) const;

private:
    int m_width;
    int m_height;
};

struct Size {
    qint32 width = 0;
    qint32 height = 0;
};

// Top of log window i (1-based).
inline qint32 LogWindowTop(int logNum) { return (logNum - 1) * kBandHeight; }

// The main window's fixed outer size for logCount logs, given its frame (outer minus inner
// size) and the height of the screen's free area (the screen less its panels): as tall as the
// bands need, or as tall as the free area and a scroll bar wider where they need more.
Size FittedSize(int logCount, double frameWidth, double frameHeight, double areaHeight);

// The resize rule: true when the log windows must be arranged again (minimum width of the
// limiter, inner height, log count).
bool NeedsRearrange(qint32 limiterMinWidth, double innerHeight, int logCount);

// The status bar's second panel: the width left by panels 1, 3 and 4 and 15 pixels, or -1 when
// the window is narrower (the panel keeps its width).
qint32 SecondPanelWidth(double outerWidth, double panel1, double panel3, double panel4, double twipsPerPixel);

}  // namespace LogWindowLayout
