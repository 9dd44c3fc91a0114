// Paints the hover button's face: background, borders, focus cue, picture, caption, drop part.
#include "Common/Components/HoverButton/windows/hoverfacepainter.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

// The drop arrow image: the top-left 8 x 8 pixels of a 9 x 10 picture with a downward triangle.
QImage arrowImage(bool enabled)
{
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(QColor(214, 211, 206));
    const QColor ink = enabled ? QColor(Qt::black) : QColor(128, 128, 128);
    const int rows[4][2] = {{1, 7}, {2, 6}, {3, 5}, {4, 4}};
    for (int r = 0; r < 4; ++r)
        for (int c = rows[r][0]; c <= rows[r][1] && c < 8; ++c)
            img.setPixelColor(c, 3 + r, ink);
    return img;
}

// The disabled look of a picture: its shape alone, once in the highlight colour one pixel down
// and right, then in the shadow colour on top, so it reads as stamped into the face. The shape of
// an icon is its opaque pixels; of a bitmap, its dark pixels (light ones are its background).
QImage embossed(const QImage& picture, bool bitmap, const QColor& light, const QColor& shadow)
{
    const QImage src = picture.convertToFormat(QImage::Format_ARGB32);
    QImage out(src.width() + 1, src.height() + 1, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    auto inShape = [&](int x, int y) {
        const QRgb px = src.pixel(x, y);
        if (qAlpha(px) < 128)
            return false;
        return !bitmap || qGray(px) < 192;
    };
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            if (inShape(x, y))
                out.setPixelColor(x + 1, y + 1, light);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            if (inShape(x, y))
                out.setPixelColor(x, y, shadow);
    // As fine as the picture: drawn at the picture's size, not at one device pixel a pixel.
    out.setDevicePixelRatio(picture.devicePixelRatio());
    return out;
}

}  // namespace

void HoverFacePainter::paint(QPainter& p) const
{
    const int W = m_face.size.width(), H = m_face.size.height();
    // The face (background, borders, focus cue): at the control's opacity over whatever lies below.
    p.setOpacity(m_face.alpha / 255.0);
    drawBackground(p, W, H);
    if (m_face.showBorders) {
        if (m_face.themed) {
            m_face.style->drawControl(QStyle::CE_PushButtonBevel, &m_face.bevel, &p, m_face.styleWidget);
        } else {
            drawClassicBorders(p, W, H);
            if (m_face.focusCue) {
                QPen pen(m_face.focusColour, 1, Qt::DotLine);
                p.setPen(pen);
                p.setBrush(Qt::NoBrush);
                p.drawRect(QRect(2, 2, W - 5, H - 5));
            }
        }
    }
    p.setOpacity(1.0);
    drawPicture(p);
    drawCaption(p, W);
    drawDropPart(p, W, H);
}

void HoverFacePainter::drawBackground(QPainter& p, int W, int H) const
{
    if (m_face.background.isNull()) {
        p.fillRect(0, 0, W, H, m_face.backColour);
        return;
    }
    p.setBrushOrigin(m_face.backgroundOrigin);
    p.fillRect(0, 0, W, H, QBrush(m_face.background));
    p.setBrushOrigin(0, 0);
}

void HoverFacePainter::drawPicture(QPainter& p) const
{
    const HoverPicture& pic = m_face.picture;
    const QPoint place = m_face.layout.picture;
    if (!pic.bitmap.isNull()) {
        if (!m_face.enabled) {
            p.drawImage(place, embossed(pic.bitmap.toImage(), true, m_face.light, m_face.shadow));
        } else if (!QRect(QPoint(0, 0), pic.bitmap.size()).contains(m_face.transparentPixel)) {
            p.drawPixmap(place, pic.bitmap);
        } else {
            QPixmap keyed = pic.bitmap;
            const QColor key = keyed.toImage().pixelColor(m_face.transparentPixel);
            keyed.setMask(keyed.createMaskFromColor(key, Qt::MaskInColor));
            p.drawPixmap(place, keyed);
        }
    } else if (!pic.icon.isNull()) {
        // Rendered at the size shown in the device's own pixels (a scaled desktop's too).
        const QPixmap pixmap = pic.icon.pixmap(pic.size(), p.device() ? p.device()->devicePixelRatioF() : 1.0);
        if (m_face.enabled)
            p.drawPixmap(place, pixmap);
        else
            p.drawImage(place, embossed(pixmap.toImage(), false, m_face.light, m_face.shadow));
    }
}

void HoverFacePainter::drawCaption(QPainter& p, int W) const
{
    p.setFont(m_face.font);
    p.setPen(m_face.textColour);
    const int lineHeight = QFontMetrics(m_face.font).height();
    int y = m_face.layout.text.y();
    for (const QString& line : m_face.layout.lines) {
        p.drawText(QRect(m_face.layout.text.x(), y, qMax(1, W * 4), lineHeight),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, line);
        y += lineHeight;
    }
}

void HoverFacePainter::drawClassicBorders(QPainter& p, int W, int H) const
{
    const QColor& light = m_face.light;
    const QColor& shadow = m_face.shadow;
    const QColor& dark = m_face.darkShadow;
    auto edge = [&p](const QColor& topLeft, const QColor& bottomRight, int l, int t, int r, int b) {
        // A one-pixel edge on the rectangle l, t, r, b (right and bottom exclusive).
        p.setPen(topLeft);
        p.drawLine(l, t, r - 1, t);
        p.drawLine(l, t, l, b - 1);
        p.setPen(bottomRight);
        p.drawLine(l, b - 1, r - 1, b - 1);
        p.drawLine(r - 1, t, r - 1, b - 1);
    };
    const int f = m_face.borderFlags & ~HoverLogic::kDisabled;
    if (m_face.borderStyle == hcsFlatBorder) {
        if (f != HoverLogic::kRaised && f != HoverLogic::kSunken)
            return;
        QColor fill = f == HoverLogic::kRaised ? m_face.borderFill : m_face.borderDownFill;
        if (m_face.borderFillTransparency != 255)
            fill.setAlpha(m_face.borderFillTransparency);
        p.fillRect(0, 0, W, H, fill);
        p.setPen(m_face.borderColour);
        p.drawLine(0, 0, W - 1, 0);
        p.drawLine(W - 1, 0, W - 1, H - 1);
        p.drawLine(W - 1, H - 1, 0, H - 1);
        p.drawLine(0, H - 1, 0, 0);
        return;
    }
    if (f == HoverLogic::kSunken) {
        edge(shadow, light, 0, 0, W, H);
    } else if (f == HoverLogic::kRaised) {
        if (m_face.borderStyle == hcsThickBorder) {
            // Raised outer and inner edge on the bottom and right, then a raised inner edge on the
            // top and left of the rectangle one pixel smaller at the right and bottom.
            p.setPen(dark);
            p.drawLine(0, H - 1, W - 1, H - 1);
            p.drawLine(W - 1, 0, W - 1, H - 1);
            p.setPen(shadow);
            p.drawLine(1, H - 2, W - 2, H - 2);
            p.drawLine(W - 2, 1, W - 2, H - 2);
            p.setPen(light);
            p.drawLine(0, 0, W - 2, 0);
            p.drawLine(0, 0, 0, H - 2);
        } else if (m_face.borderStyle == hcsThinBorder) {
            edge(light, shadow, 0, 0, W, H);
        }
    }
}

void HoverFacePainter::drawDropPart(QPainter& p, int W, int H) const
{
    if (!m_face.hasDropPart)
        return;
    const int arrowWidth = m_face.dropArrowWidth;
    const int x = W - arrowWidth;   // the hit-test edge, in both looks
    const bool offset = m_face.pressOffset;
    const int dx = offset ? 1 : 0;
    if (m_face.themed) {
        const QMargins& m = m_face.themeMargins;
        QStyleOption opt = m_face.dropBase;
        opt.state = m_face.dropHot ? QStyle::State_Enabled | QStyle::State_MouseOver : QStyle::State_Enabled;
        if (m_face.borderFlags & HoverLogic::kDisabled)
            opt.state &= ~QStyle::State_Enabled;
        const int extent = qMax(2, m_face.style->pixelMetric(QStyle::PM_ToolBarSeparatorExtent, nullptr, m_face.styleWidget));
        opt.rect = QRect(x - extent / 2, m.top() + 5, extent, qMax(1, H - m.top() - m.bottom() - 10));
        opt.state |= QStyle::State_Horizontal;
        m_face.style->drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, &opt, &p, m_face.styleWidget);
        QStyleOption arrow = m_face.dropBase;
        arrow.state = opt.state & ~QStyle::State_Horizontal;
        arrow.rect = QRect(x + 1 + dx, (H - 8) / 2 + dx, qMax(1, arrowWidth - 2), 8);
        m_face.style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &p, m_face.styleWidget);
        return;
    }
    if (m_face.dropSeparator) {
        if (m_face.borderStyle == hcsFlatBorder) {
            p.setPen(m_face.borderColour);
            p.drawLine(x, 0, x, H);
        } else {
            const int bw = m_face.borderWidth;
            const QRect r = offset ? QRect(QPoint(x + 1, bw + 3), QPoint(x + 4 - 1, H - bw - 1 - 1))
                                   : QRect(QPoint(x, bw + 2), QPoint(x + 2 - 1, H - bw - 2 - 1));
            p.setPen(m_face.shadow);
            p.drawLine(r.left(), r.top(), r.right(), r.top());
            p.drawLine(r.left(), r.top(), r.left(), r.bottom());
            p.setPen(m_face.light);
            p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
            p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        }
    }
    // The arrow: the image stretched to the strip, its background colour left out.
    QImage arrow = arrowImage(m_face.enabled).scaled(qMax(1, arrowWidth - 2), 8);
    const QRgb key = arrow.pixel(0, 0);
    arrow = arrow.convertToFormat(QImage::Format_ARGB32);
    for (int yy = 0; yy < arrow.height(); ++yy)
        for (int xx = 0; xx < arrow.width(); ++xx)
            if (arrow.pixel(xx, yy) == key)
                arrow.setPixel(xx, yy, qRgba(0, 0, 0, 0));
    p.drawImage(QPoint(x + 1 + dx, HoverLogic::roundHalfEven((H - 8) / 2.0) + dx), arrow);
}
