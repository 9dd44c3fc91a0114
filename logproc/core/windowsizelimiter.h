// Keeps a window between a smallest and a largest outer size, given in twips (1/1440 inch).
// The window applies the limits as its minimum and maximum sizes; the clamping rules are here so
// they can be checked without a screen.
#pragma once

#include <QRect>
#include <QSize>
#include <QtGlobal>

class WindowSizeLimiter {
public:
    WindowSizeLimiter();
    ~WindowSizeLimiter();

    bool Enabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }
    bool EnforceOnSize() const { return m_enforceOnSize; }
    void setEnforceOnSize(bool on) { m_enforceOnSize = on; }
    // Twips; -1 switches a limit off, 0 is a real limit of 0 pixels.
    qint32 MinWidth() const { return m_minWidth; }
    void setMinWidth(qint32 twips) { m_minWidth = twips; }
    qint32 MaxWidth() const { return m_maxWidth; }
    void setMaxWidth(qint32 twips) { m_maxWidth = twips; }
    qint32 MinHeight() const { return m_minHeight; }
    void setMinHeight(qint32 twips) { m_minHeight = twips; }
    qint32 MaxHeight() const { return m_maxHeight; }
    void setMaxHeight(qint32 twips) { m_maxHeight = twips; }

    // The size after the limits at tx, ty twips per pixel: the minimum first, then the maximum
    // (which wins when the two cross). Disabled: the size unchanged.
    QSize clamp(const QSize& pixels, double tx, double ty) const;
    // A drag of the edge (1 left, 2 right, 3 top, 4 top-left, 5 top-right, 6 bottom, 7 bottom-left,
    // 8 bottom-right) corrected so the opposite edges stay where they are.
    QRect HandleSizing(const QRect& rect, int edge, double tx, double ty) const;
    // The limits in pixels for a window's minimum and maximum size (no limit: 0 and QWIDGETSIZE_MAX).
    QSize minimumPixels(double tx, double ty) const;
    QSize maximumPixels(double tx, double ty) const;

    static int toPixels(qint32 twips, double twipsPerPixel);   // rounded, halves to even
    static constexpr int kNoMaximum = (1 << 24) - 1;

private:
    bool m_enabled = false;
    bool m_enforceOnSize = false;
    qint32 m_minWidth = 0;
    qint32 m_maxWidth = 32000;
    qint32 m_minHeight = 0;
    qint32 m_maxHeight = 32000;
};
