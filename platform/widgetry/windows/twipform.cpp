// Twip geometry that follows the form's font.
#include "platform/widgetry/windows/twipform.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QWidget>
#include <cmath>

#include "platform/widgetry/windows/twips.h"

namespace Twips {

Scale::Scale(const QFont& font)
{
    const QFontMetricsF actual(font);
    const QFontMetricsF design(QApplication::font());
    if (design.averageCharWidth() > 0)
        m_across = actual.averageCharWidth() / design.averageCharWidth();
    if (design.height() > 0)
        m_down = actual.height() / design.height();
    // The same font measured twice is the design itself, to the last pixel.
    if (std::abs(m_across - 1.0) < 1e-9)
        m_across = 1.0;
    if (std::abs(m_down - 1.0) < 1e-9)
        m_down = 1.0;
}

namespace {
int scaled(int twips, double ratio)
{
    return ratio == 1.0 ? toPixels(twips) : int(std::lround(twips * ratio / kPerPixel));
}
}  // namespace

int Scale::x(int twips) const { return scaled(twips, m_across); }
int Scale::y(int twips) const { return scaled(twips, m_down); }

QRect Scale::rect(const QRect& twips) const
{
    return QRect(x(twips.x()), y(twips.y()), x(twips.width()), y(twips.height()));
}

QSize Scale::size(const QSize& twips) const { return QSize(x(twips.width()), y(twips.height())); }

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
