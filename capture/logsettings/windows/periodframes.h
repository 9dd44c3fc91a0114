// The bevelled frames of the planner's chart, put together from small piece images: coloured
// frames around each period's block and a sunken frame around each bar.
#pragma once

#include <QImage>
#include <QPainter>

class PeriodFrames {
public:
    // Pieces of one set, by place.
    struct Set {
        QImage topLeft, topRight, bottomLeft, bottomRight, top, bottom, left, right;
    };

    static const QColor kKey;   // transparent key of the corner pieces (64, 255, 255)
    static const QColor& fill(int kind);   // production green, standard blue, archive red

    // Outer set of a period kind (0 production, 1 standard, 2 archive): 6 x 6 pieces.
    static const Set& outer(int kind);
    // The bar's sunken edge: 2 x 2 pieces of two lines each, stored as 3 x 3 images whose third row
    // and column are transparent, so a 3-pixel copy shows the bar's base fill there.
    static const Set& inner();

    // Arguments in twips, turned into pixels at tppX / tppY, halves to even.
    static void DrawPeriodBlock(QPainter& painter, int kind, double x, double y, double width, double height,
                                double tppX = 15.0, double tppY = 15.0);
    static void DrawBarBevel(QPainter& painter, double x, double y, double width, double height,
                             double tppX = 15.0, double tppY = 15.0);

private:
    static const QImage& keyedCopy(const QImage& image);
    static void drawFrame(QPainter& painter, const Set& set, int piece, int x, int y, int w, int h, bool keyed);
};
