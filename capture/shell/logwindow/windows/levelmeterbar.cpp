// The level meter's painting: each segment a rectangle with a one-pixel gap; unlit segments dim.
#include "capture/shell/logwindow/windows/levelmeterbar.h"

#include <QPainter>

LevelMeterBar::LevelMeterBar(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void LevelMeterBar::setLevel(int level)
{
    level = qBound(0, level, 100);
    if (level == m_level)
        return;
    const int before = litSegments();
    m_level = level;
    if (litSegments() != before)
        update();
}

int LevelMeterBar::litSegments() const { return (m_level * kSegments + 50) / 100; }

QSize LevelMeterBar::sizeHint() const { return {12, 120}; }
QSize LevelMeterBar::minimumSizeHint() const { return {6, kSegments * 2}; }

void LevelMeterBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const int lit = litSegments();
    const int h = height();
    for (int i = 0; i < kSegments; ++i) {
        // Segment i counts from the bottom; its rows are [top, bottom).
        const int bottom = h - (i * h) / kSegments;
        const int top = h - ((i + 1) * h) / kSegments;
        QColor colour = i >= kRedFrom ? QColor(230, 0, 0) : i >= kAmberFrom ? QColor(240, 180, 0) : QColor(0, 200, 0);
        if (i >= lit)
            colour = colour.darker(500);
        p.fillRect(QRect(1, top + 1, width() - 2, qMax(1, bottom - top - 1)), colour);
    }
}
