// Paints one hover button's face from the state the button hands over: what a paint copies to the screen.
#pragma once

#include "Common/Components/HoverButton/windows/hoverface.h"

class QPainter;

class HoverFacePainter {
public:
    explicit HoverFacePainter(const HoverFace& face) : m_face(face) {}

    // The whole face, from (0, 0).
    void paint(QPainter& p) const;

private:
    void drawBackground(QPainter& p, int W, int H) const;
    void drawClassicBorders(QPainter& p, int W, int H) const;
    void drawPicture(QPainter& p) const;
    void drawCaption(QPainter& p, int W) const;
    void drawDropPart(QPainter& p, int W, int H) const;

    const HoverFace& m_face;
};
