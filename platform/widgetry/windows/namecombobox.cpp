// Names in a drop-down list, cut in the middle where the list is narrower than they are.
#include "platform/widgetry/windows/namecombobox.h"
#include "platform/widgetry/windows/textroom.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace {
// Keeps the whole name beside each entry, because shorten() overwrites the entry's text with the
// cut form. Each new cut starts from this copy, so a list that grows wider shows the lost letters
// again.
constexpr int kNameRole = Qt::UserRole + 101;
}

NameComboBox::NameComboBox(QWidget* parent) : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(24);
    connect(this, &QComboBox::currentIndexChanged, this, &NameComboBox::followCurrent);
}

void NameComboBox::addName(const QString& name)
{
    // An entry added to an empty list can become current inside this call, so followCurrent() may
    // run before the role is set; name() then falls back on the item text, which is still whole.
    addItem(name);
    setItemData(count() - 1, name, kNameRole);
    setItemData(count() - 1, name, Qt::ToolTipRole);
    shorten();
}

QString NameComboBox::name(int index) const
{
    const QVariant whole = itemData(index, kNameRole);
    return whole.isValid() ? whole.toString() : itemText(index);
}

void NameComboBox::resizeEvent(QResizeEvent* event)
{
    QComboBox::resizeEvent(event);
    shorten();
}

void NameComboBox::changeEvent(QEvent* event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        shorten();
}

void NameComboBox::shorten()
{
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    const int room = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this).width() - 2;
    const QFontMetrics fm = fontMetrics();
    for (int i = 0; i < count(); ++i) {
        const QString whole = name(i);
        const QString shown = room > 0 ? TextRoom::elided(fm, whole, Qt::ElideMiddle, room) : whole;
        if (shown != itemText(i))
            setItemText(i, shown);
    }
    // Changing an entry's text leaves the current index as it is and sends no currentIndexChanged,
    // so the tip is brought up to date here.
    followCurrent();
}

void NameComboBox::followCurrent()
{
    setToolTip(currentIndex() >= 0 ? name(currentIndex()) : QString());
}
