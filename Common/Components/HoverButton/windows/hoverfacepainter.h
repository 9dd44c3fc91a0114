// Paints one hover button's face from its state: what a paint copies to the screen.
#pragma once

class HoverCommand;
class QPainter;
class QSize;

class HoverFacePainter {
public:
    explicit HoverFacePainter(HoverCommand& button) : m_button(button) {}

    // The whole face of a control `size` large, from (0, 0).
    void paint(QPainter& p, const QSize& size);

private:
    void drawClassicBorders(QPainter& p, int flags, int W, int H) const;
    void drawDropPart(QPainter& p, int W, int H, int flags) const;

    HoverCommand& m_button;
};
