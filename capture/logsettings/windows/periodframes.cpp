// The planner chart's frames from piece images.
#include "capture/logsettings/windows/periodframes.h"

#include <QHash>
#include <QStringList>

#include <array>
#include <cmath>

namespace {
// Draws bevelled frames from small images that are built from letter patterns, one letter per
// pixel. outer and inner each build their sets on first use and keep them for the life of the
// program. DrawPeriodBlock and DrawBarBevel turn twips into pixels with this rounding and hand a
// set to drawFrame, which places the corners and then tiles the edges between them. Corners of the
// outer sets pass through keyedCopy, which makes their key colour transparent.
int nearest(double v)
{
    // In the default rounding mode halves go to the even number: 37.5 twips at 15 per pixel are
    // 2.5 and give 2, while 52.5 are 3.5 and give 4.
    return int(std::nearbyint(v));
}

// Rows and their letters must fit into size. A letter without a colour in the table, such as the
// '.' of the inner pieces, becomes transparent.
QImage fromRows(const QStringList& rows, const QHash<QChar, QColor>& colours, int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < rows.size(); ++y) {
        for (int x = 0; x < rows.at(y).size(); ++x) {
            const QColor c = colours.value(rows.at(y).at(x), QColor(Qt::transparent));
            image.setPixelColor(x, y, c);
        }
    }
    return image;
}

// Band pieces: the same letter sequence along every row (vertical bands) or column (horizontal bands).
QStringList horizontalBands(const QString& fromTop, int size)
{
    // Each letter becomes one full row, so "BWWFFF" starts with "BBBBBB"; the text must be size
    // letters long for a square piece.
    QStringList rows;
    for (const QChar c : fromTop)
        rows << QString(size, c);
    return rows;
}

QStringList verticalBands(const QString& fromLeft, int size)
{
    QStringList rows;
    for (int i = 0; i < size; ++i)
        rows << fromLeft;
    return rows;
}
}

// Written into the corners by outer and looked for by keyedCopy, so both must use this same value.
const QColor PeriodFrames::kKey(64, 255, 255);

// The cache key stands for the image's content, and entries are never removed, so pass only the
// fixed pieces here. Use the returned reference before the next call, since a later insertion may
// move the entries.
const QImage& PeriodFrames::keyedCopy(const QImage& image)
{
    // Corner pieces are few and fixed: each is made transparent at its key once.
    static QHash<qint64, QImage> copies;
    auto it = copies.find(image.cacheKey());
    if (it != copies.end())
        return it.value();
    // The format needs an alpha channel, or the transparent pixels could not be stored.
    QImage copy = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < copy.height(); ++y)
        for (int x = 0; x < copy.width(); ++x)
            if (copy.pixelColor(x, y) == kKey)
                copy.setPixelColor(x, y, Qt::transparent);
    return copies.insert(image.cacheKey(), copy).value();
}

const QColor& PeriodFrames::fill(int kind)
{
    static const QColor fills[3] = {QColor(192, 255, 192), QColor(192, 192, 255), QColor(255, 192, 192)};
    // Kinds out of range are clamped: -1 gives the first colour, 5 the last.
    return fills[qBound(0, kind, 2)];
}

const PeriodFrames::Set& PeriodFrames::outer(int kind)
{
    static const std::array<Set, 3> sets = [] {
        std::array<Set, 3> made;
        for (int k = 0; k < 3; ++k) {
            // Only 'F' differs between the three kinds; key, outline, white and grey are shared.
            const QHash<QChar, QColor> colours{{'K', kKey}, {'B', Qt::black}, {'W', Qt::white},
                                               {'G', QColor(132, 132, 132)}, {'F', fill(k)}};
            Set& s = made[size_t(k)];
            s.topLeft = fromRows({"KKKKBB", "KKKBWW", "KKBWWW", "KBWWWF", "BWWWFF", "BWWFFF"}, colours, 6);
            s.topRight = fromRows({"BBKKKK", "WWBKKK", "WGGBKK", "FGGGBK", "FFGGGB", "FFFGGB"}, colours, 6);
            s.bottomLeft = fromRows({"BWWFFF", "BWGGFF", "KBGGGF", "KKBGGG", "KKKBGG", "KKKKBB"}, colours, 6);
            s.bottomRight = fromRows({"FFFGGB", "FFGGGB", "FGGGBK", "GGGBKK", "GGBKKK", "BBKKKK"}, colours, 6);
            // The bands must continue the corners: "BWWFFF" is also the last column of topLeft and
            // the first of topRight, read downwards.
            s.top = fromRows(horizontalBands(QStringLiteral("BWWFFF"), 6), colours, 6);
            s.bottom = fromRows(horizontalBands(QStringLiteral("FFFGGB"), 6), colours, 6);
            s.left = fromRows(verticalBands(QStringLiteral("BWWFFF"), 6), colours, 6);
            s.right = fromRows(verticalBands(QStringLiteral("FFFGGB"), 6), colours, 6);
        }
        return made;
    }();
    return sets[size_t(qBound(0, kind, 2))];
}

const PeriodFrames::Set& PeriodFrames::inner()
{
    static const Set set = [] {
        // g: corner grey (132, 130, 132); G: edge grey; B black; W white; '.' transparent (third row/column).
        const QHash<QChar, QColor> colours{{'g', QColor(132, 130, 132)}, {'G', QColor(132, 132, 132)},
                                           {'B', Qt::black}, {'W', Qt::white}};
        Set s;
        s.topLeft = fromRows({"gg.", "gB.", "..."}, colours, 3);
        s.topRight = fromRows({"gg.", "BW.", "..."}, colours, 3);
        s.bottomLeft = fromRows({"gB.", "WW.", "..."}, colours, 3);
        s.bottomRight = fromRows({"BW.", "WW.", "..."}, colours, 3);
        s.top = fromRows({"GG.", "BB.", "..."}, colours, 3);
        s.bottom = fromRows({"BB.", "WW.", "..."}, colours, 3);
        s.left = fromRows({"GB.", "GB.", "..."}, colours, 3);
        s.right = fromRows({"BW.", "BW.", "..."}, colours, 3);
        return s;
    }();
    return set;
}

void PeriodFrames::drawFrame(QPainter& painter, const Set& set, int piece, int x, int y, int w, int h, bool keyed)
{
    // Keyed corners: the key colour stays transparent, so the fill below shows through.
    auto corner = [&](const QImage& image, int cx, int cy) {
        painter.drawImage(cx, cy, keyed ? keyedCopy(image) : image, 0, 0, piece, piece);
    };
    // setClipRect replaces the clip the caller had set; the restore at the end brings it back.
    painter.save();
    // Each corner paints only its own half, so narrow frames keep both sides. With x 10, w 9 and
    // piece 6, half is 14: the left corner shows in columns 10 to 13, the right one in 14 to 18.
    const int half = int(std::nearbyint(x + w / 2.0));
    painter.setClipRect(QRect(QPoint(x, y), QPoint(half - 1, y + h - 1)));
    corner(set.topLeft, x, y);
    corner(set.bottomLeft, x, y + h - piece);
    painter.setClipRect(QRect(QPoint(half, y), QPoint(x + w - 1, y + h - 1)));
    corner(set.topRight, x + w - piece, y);
    corner(set.bottomRight, x + w - piece, y + h - piece);
    painter.setClipRect(QRect(x, y, w, h));
    // Edges tile in whole pieces and end with a shorter one.
    for (int cx = x + piece; cx <= x + w - piece; cx += piece) {
        // For a width of 20 and pieces of 6, the edge between the corners is 8 pixels: one tile of
        // 6, then one of 2. A width of 24 ends with a tile of 0, which is skipped.
        const int tile = qMin(piece, x + w - piece - cx);
        if (tile <= 0)
            continue;
        painter.drawImage(cx, y, set.top, 0, 0, tile, piece);
        painter.drawImage(cx, y + h - piece, set.bottom, 0, 0, tile, piece);
    }
    for (int cy = y + piece; cy <= y + h - piece; cy += piece) {
        const int tile = qMin(piece, y + h - piece - cy);
        if (tile <= 0)
            continue;
        painter.drawImage(x, cy, set.left, 0, 0, piece, tile);
        painter.drawImage(x + w - piece, cy, set.right, 0, 0, piece, tile);
    }
    painter.restore();
}

// Position and size are rounded separately, so the right edge can differ by a pixel from the
// rounded sum: x and width of 1507 twips give 100 + 100 pixels, though 3014 twips alone would give
// 201.
void PeriodFrames::DrawPeriodBlock(QPainter& painter, int kind, double x, double y, double width, double height,
                                   double tppX, double tppY)
{
    drawFrame(painter, outer(kind), 6, nearest(x / tppX), nearest(y / tppY), nearest(width / tppX),
              nearest(height / tppY), true);
}

void PeriodFrames::DrawBarBevel(QPainter& painter, double x, double y, double width, double height, double tppX,
                                double tppY)
{
    // Not keyed, because the inner pieces already carry their transparent pixels and contain no
    // key colour.
    drawFrame(painter, inner(), 3, nearest(x / tppX), nearest(y / tppY), nearest(width / tppX),
              nearest(height / tppY), false);
}
