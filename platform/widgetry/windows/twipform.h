// Forms whose geometry is given in twips, scaled with the form's font as large-font settings scale
// them: a form keeps its exact pixels at the font it was designed for, and at a larger font every
// length grows by the ratio of the fonts' average character width (across) and height (down). The
// design font is measured at the 96 dots per inch the twips stand for, so a form grows with
// whatever font the desktop gives: a larger application font, or more dots per inch.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QFont;
class QWidget;

namespace Twips {

// The font the forms were drawn for: the desktop's usual sans-serif face at 9 points (at 96 dots per
// inch), which is also the application's font where the desktop sets none.
QFont designFont();

// Pixels per twip for one font against the font the form was designed for.
class Scale {
public:
    Scale() = default;   // the design font: 15 twips to the pixel
    // `design` is the font the form was drawn for: designFont(), unless the form sets its own. A
    // font no larger than the design keeps the design's pixels.
    explicit Scale(const QFont& font);
    Scale(const QFont& font, const QFont& design);
    Scale(double across, double down) : m_across(across), m_down(down) {}

    double across() const { return m_across; }
    double down() const { return m_down; }
    // At the design font the exact whole pixels of toPixels; otherwise rounded up.
    int x(int twips) const;
    int y(int twips) const;
    QRect rect(const QRect& twips) const;
    QSize size(const QSize& twips) const;
    // Back from pixels to the twips they stand for (fromPixels at the design font).
    int twipsAcross(int pixels) const;
    int twipsDown(int pixels) const;

private:
    double m_across = 1.0;
    double m_down = 1.0;
};

// Keeps a form's twip geometry: each widget placed through it is placed again, at the scale of the
// form's font, whenever that font changes. A form without a layout keeps its captions whole at a
// larger font this way.
class TwipForm : public QObject {
public:
    explicit TwipForm(QWidget* form);

    Scale scale() const;
    // The form's own size, fixed or not.
    void fixSize(const QSize& twips);
    void resize(const QSize& twips);
    void place(QWidget* w, const QRect& twips);
    void move(QWidget* w, const QPoint& twips);
    // Places everything again at the form's font now (a form that changes places later calls it).
    void apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Kind { Place, Move };
    struct Item {
        QPointer<QWidget> widget;
        QRect twips;
        Kind kind;
    };
    void applyOne(const Item& item, const Scale& s) const;

    QWidget* m_form;
    QSize m_size;
    bool m_fixed = false;
    QList<Item> m_items;
};

}  // namespace Twips
