// Twip geometry that follows the form's font.
#include "platform/widgetry/windows/twipform.h"

#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QWidget>
#include <cmath>

#include "platform/widgetry/windows/twips.h"

namespace Twips {

namespace {
// The width of the letters as laid out (whole pixels, as text is), and the height of a line.
const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}  // namespace

QFont designFont()
{
    return QFont(QStringLiteral("Sans Serif"), 9);
}

namespace {
// A device of 96 dots per inch, where the design font is measured whatever the screen's.
const QPaintDevice* designDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.setDotsPerMeterX(3780);   // 96 dots per inch
        image.setDotsPerMeterY(3780);
        return image;
    }();
    return &device;
}
}  // namespace

Scale::Scale(const QFont& font) : Scale(font, designFont()) {}

Scale::Scale(const QFont& font, const QFont& designFont)
{
    // The actual font as the screen draws it, the design as a 96-dpi display drew it.
    const QFontMetrics actual(font);
    const QFontMetrics design(designFont, designDevice());
    const int designWidth = design.horizontalAdvance(kLetters);
    const int actualWidth = actual.horizontalAdvance(kLetters);
    if (designWidth > 0 && actualWidth > designWidth)
        m_across = double(actualWidth) / designWidth;
    if (design.height() > 0 && actual.height() > design.height())
        m_down = double(actual.height()) / design.height();
}

namespace {
int scaled(int twips, double ratio)
{
    // Rounded up away from the design: a caption that fits at the design font keeps its last pixel.
    return ratio == 1.0 ? toPixels(twips) : int(std::ceil(twips * ratio / kPerPixel - 1e-9));
}
}  // namespace

int Scale::x(int twips) const { return scaled(twips, m_across); }
int Scale::y(int twips) const { return scaled(twips, m_down); }

QRect Scale::rect(const QRect& twips) const
{
    return QRect(x(twips.x()), y(twips.y()), x(twips.width()), y(twips.height()));
}

QSize Scale::size(const QSize& twips) const { return QSize(x(twips.width()), y(twips.height())); }

int Scale::twipsAcross(int pixels) const
{
    return m_across == 1.0 ? fromPixels(pixels) : int(std::lround(pixels * kPerPixel / m_across));
}

int Scale::twipsDown(int pixels) const
{
    return m_down == 1.0 ? fromPixels(pixels) : int(std::lround(pixels * kPerPixel / m_down));
}

TwipForm::TwipForm(QWidget* form) : QObject(form), m_form(form)
{
    form->installEventFilter(this);
}

Scale TwipForm::scale() const { return Scale(m_form->font()); }

void TwipForm::fixSize(const QSize& twips)
{
    m_size = twips;
    m_fixed = true;
    m_form->setFixedSize(scale().size(twips));
}

void TwipForm::resize(const QSize& twips)
{
    m_size = twips;
    m_fixed = false;
    m_form->resize(scale().size(twips));
}

void TwipForm::place(QWidget* w, const QRect& twips)
{
    m_items.append({w, twips, Kind::Place});
    applyOne(m_items.last(), scale());
}

void TwipForm::move(QWidget* w, const QPoint& twips)
{
    m_items.append({w, QRect(twips, QSize()), Kind::Move});
    applyOne(m_items.last(), scale());
}

void TwipForm::applyOne(const Item& item, const Scale& s) const
{
    if (!item.widget)
        return;
    if (item.kind == Kind::Place)
        item.widget->setGeometry(s.rect(item.twips));
    else
        item.widget->move(s.x(item.twips.x()), s.y(item.twips.y()));
}

void TwipForm::apply()
{
    const Scale s = scale();
    if (m_size.isValid()) {
        if (m_fixed)
            m_form->setFixedSize(s.size(m_size));
        else
            m_form->resize(s.size(m_size));
    }
    for (const Item& item : m_items)
        applyOne(item, s);
}

bool TwipForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_form && event->type() == QEvent::FontChange)
        apply();
    return QObject::eventFilter(watched, event);
}

}  // namespace Twips
