// Paints the hover button's face: background, borders, focus cue, picture, caption, drop part.
#include "Common/Components/HoverButton/windows/hoverfacepainter.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "platform/errors/guard.h"
#include "platform/widgetry/windows/systemcolours.h"
#include "shared/general/bdgeneral.h"

namespace {

QColor plainColour(quint32 ole)
{
    return QColor(int(ole & 0xFF), int((ole >> 8) & 0xFF), int((ole >> 16) & 0xFF));
}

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
    return out;
}

}  // namespace

void HoverFacePainter::paint(QPainter& p, const QSize& size)
{
    const int W = size.width(), H = size.height();
    const int flags = HoverLogic::borderFlags(m_button.effectiveState(), m_button.m_borderPopup, m_button.m_leftDuringEvent, m_button.isEnabled());
    const bool cue = m_button.focusCueApplies();

    // The face (background, borders, focus cue): at the control's opacity over whatever lies below.
    p.setOpacity(m_button.m_alpha / 255.0);
    if (m_button.m_bgPicture.bitmap.isNull()) {
        p.fillRect(0, 0, W, H, m_button.colour(m_button.m_backColour));
    } else {
        qint32 x = 0, y = 0;
        platform::guarded([&] { emit m_button.GetPictureOrg(x, y); }, [](const platform::CaughtError& e) {
            WriteDebugLog(QStringLiteral("HoverCommand: GetPictureOrg handler failed: ") + e.description, dlFailure);
        });
        if (m_button.m_state == hcdown && m_button.m_borderStyle != hcsFlatBorder) {
            ++x;
            ++y;
        }
        p.setBrushOrigin(x, y);
        p.fillRect(0, 0, W, H, QBrush(m_button.m_bgPicture.bitmap));
        p.setBrushOrigin(0, 0);
    }
    if (m_button.m_showBorders) {
        if (m_button.m_xpThemed) {
            QStyleOptionButton opt;
            m_button.initStyleOption(&opt, HoverLogic::themeStates(flags, m_button.m_borderPopup, cue).button);
            opt.rect = QRect(0, 0, W, H);
            m_button.style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, &m_button);
        } else {
            drawClassicBorders(p, flags, W, H);
            if (cue) {
                QPen pen(m_button.colour(m_button.m_foreColour), 1, Qt::DotLine);
                p.setPen(pen);
                p.setBrush(Qt::NoBrush);
                p.drawRect(QRect(2, 2, W - 5, H - 5));
            }
        }
    }
    p.setOpacity(1.0);

    const HoverLogic::LayoutResult lay = m_button.currentLayout();
    const QColor light = m_button.colour(0x80000000 | SystemColours::ButtonHighlight);
    const QColor shadow = m_button.colour(0x80000000 | SystemColours::ButtonShadow);
    // Picture.
    const HoverPicture* pic = &m_button.m_picture;
    if (!m_button.m_downPicture.isNull() && (m_button.m_state == hcdown || m_button.m_value))
        pic = &m_button.m_downPicture;
    else if (!m_button.m_hovPicture.isNull() && m_button.m_state == hcHover)
        pic = &m_button.m_hovPicture;
    if (!pic->bitmap.isNull()) {
        if (!m_button.isEnabled()) {
            p.drawImage(lay.picture, embossed(pic->bitmap.toImage(), true, light, shadow));
        } else if (m_button.m_transparentX < 0 || m_button.m_transparentY < 0 || m_button.m_transparentX >= pic->bitmap.width() ||
                   m_button.m_transparentY >= pic->bitmap.height()) {
            p.drawPixmap(lay.picture, pic->bitmap);
        } else {
            QPixmap keyed = pic->bitmap;
            const QColor key = keyed.toImage().pixelColor(m_button.m_transparentX, m_button.m_transparentY);
            keyed.setMask(keyed.createMaskFromColor(key, Qt::MaskInColor));
            p.drawPixmap(lay.picture, keyed);
        }
    } else if (!pic->icon.isNull()) {
        const QPixmap pixmap = pic->icon.pixmap(pic->size());
        if (m_button.isEnabled())
            p.drawPixmap(lay.picture, pixmap);
        else
            p.drawImage(lay.picture, embossed(pixmap.toImage(), false, light, shadow));
    }
    // Caption.
    QColor textColour;
    if (!m_button.isEnabled())
        textColour = m_button.colour(0x80000000 | SystemColours::ButtonShadow);
    else if (m_button.m_highlightText && (m_button.m_state == hcHover || m_button.m_state == hcdown))
        textColour = m_button.colour(m_button.m_highlightTextColour);
    else if (m_button.m_state == hcdown)
        textColour = m_button.colour(m_button.m_downTextColour);
    else
        textColour = m_button.colour(m_button.m_foreColour);
    p.setFont(m_button.font());
    p.setPen(textColour);
    const int lineHeight = QFontMetrics(m_button.font()).height();
    int y = lay.text.y();
    for (const QString& line : lay.lines) {
        p.drawText(QRect(lay.text.x(), y, qMax(1, W * 4), lineHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic,
                   line);
        y += lineHeight;
    }
    drawDropPart(p, W, H, flags);
}

void HoverFacePainter::drawClassicBorders(QPainter& p, int flags, int W, int H) const
{
    const QColor light = m_button.colour(0x80000000 | SystemColours::ButtonHighlight);
    const QColor shadow = m_button.colour(0x80000000 | SystemColours::ButtonShadow);
    const QColor dark = m_button.colour(0x80000000 | SystemColours::DarkShadow3D);
    auto edge = [&p](const QColor& topLeft, const QColor& bottomRight, int l, int t, int r, int b) {
        // A one-pixel edge on the rectangle l, t, r, b (right and bottom exclusive).
        p.setPen(topLeft);
        p.drawLine(l, t, r - 1, t);
        p.drawLine(l, t, l, b - 1);
        p.setPen(bottomRight);
        p.drawLine(l, b - 1, r - 1, b - 1);
        p.drawLine(r - 1, t, r - 1, b - 1);
    };
    const int f = flags & ~HoverLogic::kDisabled;
    if (m_button.m_borderStyle == hcsFlatBorder) {
        if (f != HoverLogic::kRaised && f != HoverLogic::kSunken)
            return;
        QColor fill = plainColour(f == HoverLogic::kRaised ? m_button.m_borderFillColour : m_button.m_borderDownFillColour);
        if (m_button.m_borderFillTransparency != 255)
            fill.setAlpha(m_button.m_borderFillTransparency);
        p.fillRect(0, 0, W, H, fill);
        p.setPen(plainColour(m_button.m_borderColour));
        p.drawLine(0, 0, W - 1, 0);
        p.drawLine(W - 1, 0, W - 1, H - 1);
        p.drawLine(W - 1, H - 1, 0, H - 1);
        p.drawLine(0, H - 1, 0, 0);
        return;
    }
    if (f == HoverLogic::kSunken) {
        edge(shadow, light, 0, 0, W, H);
    } else if (f == HoverLogic::kRaised) {
        if (m_button.m_borderStyle == hcsThickBorder) {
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
        } else if (m_button.m_borderStyle == hcsThinBorder) {
            edge(light, shadow, 0, 0, W, H);
        }
    }
}

void HoverFacePainter::drawDropPart(QPainter& p, int W, int H, int flags) const
{
    if (!m_button.m_dropMenu)
        return;
    const int arrowWidth = m_button.m_dropMenu->DropArrowWidth();
    const int x = W - arrowWidth;   // the hit-test edge, in both looks
    const bool offset = m_button.pressOffsetApplies();
    const int dx = offset ? 1 : 0;
    if (m_button.m_xpThemed) {
        const qint32 s = m_button.effectiveState();
        const HoverLogic::ThemeStates ts = HoverLogic::themeStates(flags, m_button.m_borderPopup, m_button.focusCueApplies());
        const QMargins m = m_button.themeMargins(ts.button);
        QStyleOption opt;
        opt.initFrom(&m_button);
        opt.state = (s != hcNormal || ts.toolbar == 2) ? QStyle::State_Enabled | QStyle::State_MouseOver
                                                       : QStyle::State_Enabled;
        if (flags & HoverLogic::kDisabled)
            opt.state &= ~QStyle::State_Enabled;
        const int extent = qMax(2, m_button.style()->pixelMetric(QStyle::PM_ToolBarSeparatorExtent, nullptr, &m_button));
        opt.rect = QRect(x - extent / 2, m.top() + 5, extent, qMax(1, H - m.top() - m.bottom() - 10));
        opt.state |= QStyle::State_Horizontal;
        m_button.style()->drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, &opt, &p, &m_button);
        QStyleOption arrow;
        arrow.initFrom(&m_button);
        arrow.state = opt.state & ~QStyle::State_Horizontal;
        arrow.rect = QRect(x + 1 + dx, (H - 8) / 2 + dx, qMax(1, arrowWidth - 2), 8);
        m_button.style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &p, &m_button);
        return;
    }
    const bool drawSep = (m_button.m_dropMenu->DrawHoverSepLine() && m_button.m_state == hcHover) ||
                         (m_button.m_dropMenu->DrawDownSepLine() && m_button.m_state == hcdown) ||
                         (m_button.m_dropMenu->DrawSepLine() && m_button.m_state == hcNormal);
    if (drawSep) {
        if (m_button.m_borderStyle == hcsFlatBorder) {
            p.setPen(plainColour(m_button.m_borderColour));
            p.drawLine(x, 0, x, H);
        } else {
            const QColor light = m_button.colour(0x80000000 | SystemColours::ButtonHighlight);
            const QColor shadow = m_button.colour(0x80000000 | SystemColours::ButtonShadow);
            const int bw = m_button.m_borderWidth;
            const QRect r = offset ? QRect(QPoint(x + 1, bw + 3), QPoint(x + 4 - 1, H - bw - 1 - 1))
                                   : QRect(QPoint(x, bw + 2), QPoint(x + 2 - 1, H - bw - 2 - 1));
            p.setPen(shadow);
            p.drawLine(r.left(), r.top(), r.right(), r.top());
            p.drawLine(r.left(), r.top(), r.left(), r.bottom());
            p.setPen(light);
            p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
            p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        }
    }
    // The arrow: the image stretched to the strip, its background colour left out.
    QImage arrow = arrowImage(m_button.isEnabled()).scaled(qMax(1, arrowWidth - 2), 8);
    const QRgb key = arrow.pixel(0, 0);
    arrow = arrow.convertToFormat(QImage::Format_ARGB32);
    for (int yy = 0; yy < arrow.height(); ++yy)
        for (int xx = 0; xx < arrow.width(); ++xx)
            if (arrow.pixel(xx, yy) == key)
                arrow.setPixel(xx, yy, qRgba(0, 0, 0, 0));
    p.drawImage(QPoint(x + 1 + dx, HoverLogic::roundHalfEven((H - 8) / 2.0) + dx), arrow);
}
