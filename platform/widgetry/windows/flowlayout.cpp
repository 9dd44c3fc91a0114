// Rows of controls that reflow.
#include "platform/widgetry/windows/flowlayout.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QWidget>

// Breaks a row of layout items into lines at the width given and sets them side by side. The work
// is done in arrange(), which heightForWidth() runs to learn the height alone and setGeometry()
// runs to place the items as well, so both come to the same lines. The items are kept in the order
// added and belong to the layout until takeAt() hands them out. Empty items, such as hidden
// controls, take neither room nor a gap.
FlowLayout::FlowLayout(QWidget* parent) : QLayout(parent) {}

FlowLayout::~FlowLayout()
{
    // takeAt() unhooks the item before it is deleted and returns null once the list is empty,
    // which ends the loop. Deleting an item leaves its widget alone.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

QHBoxLayout* FlowLayout::addGroup(const QList<QWidget*>& widgets)
{
    auto* group = new QHBoxLayout;
    group->setContentsMargins(0, 0, 0, 0);
    // addItem() merely stores the pointer, so the group gets its parent here, before the controls
    // are added, and they can then be parented to the widget that holds this layout.
    addChildLayout(group);
    for (QWidget* w : widgets)
        group->addWidget(w);
    addItem(group);
    return group;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // An index out of range gives null, which Qt's walks over a layout take as the end.
    return m_items.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // The height of the rectangle may be 0, since arrange() uses just its width and its top.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // Any item can have a line to itself, so the widest minimum is enough. The height for more
    // lines comes from heightForWidth().
    QSize least;
    for (const QLayoutItem* item : m_items)
        if (!item->isEmpty())
            least = least.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return least + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // The whole row on one line.
    int width = 0, height = 0, shown = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width();
        height = qMax(height, hint.height());
        ++shown;
    }
    const QMargins m = contentsMargins();
    // Gaps stand between shown items: three items have two, and none must not give minus one.
    return QSize(width + qMax(0, shown - 1) * horizontalGap() + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::horizontalGap() const
{
    if (spacing() >= 0)
        return spacing();
    const QWidget* owner = parentWidget();
    const int gap = owner ? owner->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, owner) : -1;
    // A style may answer with a negative number when it has no single spacing; 6 pixels then stand
    // in, as they do without a parent widget.
    return gap >= 0 ? gap : 6;
}

int FlowLayout::verticalGap() const
{
    if (spacing() >= 0)
        return spacing();
    const QWidget* owner = parentWidget();
    const int gap = owner ? owner->style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, owner) : -1;
    return gap >= 0 ? gap : 6;
}

// First splits the items into lines, then measures each line and, with apply set, places its
// items. The height returned includes the margins. The line count is updated by a measuring run
// too.
int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const int room = qMax(0, inner.width());
    const int gap = horizontalGap();
    struct Placed {
        QLayoutItem* item;
        int width;
    };
    QList<QList<Placed>> lines;
    int used = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        // The preferred width is cut to the room but not below the minimum. With a hint of 300 and
        // a minimum of 80, a room of 200 gives 200 and a room of 50 gives 80, which juts out.
        const int width = qMax(item->minimumSize().width(), qMin(item->sizeHint().width(), room));
        // An item too wide for any line stays on the fresh one it opened, as used is still 0. With
        // room 200 and gap 6, widths 100 and 94 share a line, 100 and 95 do not.
        if (lines.isEmpty() || (used > 0 && used + gap + width > room)) {
            lines.append(QList<Placed>());
            used = 0;
        }
        used += (used > 0 ? gap : 0) + width;
        lines.last().append({item, width});
    }
    m_lines = int(lines.size());
    int y = inner.top();
    for (QList<Placed>& line : lines) {
        int lineHeight = 0, taken = 0, expanding = 0, firstRight = -1;
        for (int i = 0; i < line.size(); ++i) {
            QLayoutItem* item = line[i].item;
            lineHeight = qMax(lineHeight, item->sizeHint().height());
            taken += (i > 0 ? gap : 0) + line[i].width;
            if (item->widget() && (item->widget()->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag))
                ++expanding;
            if (firstRight < 0 && (item->alignment() & Qt::AlignRight))
                firstRight = i;
        }
        int spare = qMax(0, room - taken);
        if (apply) {
            int x = inner.left();
            for (int i = 0; i < line.size(); ++i) {
                QLayoutItem* item = line[i].item;
                int width = line[i].width;
                const bool expands =
                    item->widget() && (item->widget()->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag);
                if (expanding > 0 && expands) {
                    // Dividing by the expanding items still to come loses no pixel: 10 over three
                    // gives 3, 3 and 4. What an item's maximum width refuses passes to the later
                    // ones.
                    const int share = spare / expanding;
                    width = qMin(width + share, qMax(width, item->maximumSize().width()));
                    spare -= width - line[i].width;
                    --expanding;
                } else if (expanding == 0 && i == firstRight) {
                    // Also reached after the last expanding item of the line, with whatever their
                    // maximum widths left over.
                    x += spare;
                }
                const int height = qMin(lineHeight, item->maximumSize().height());
                item->setGeometry(QRect(x, y + (lineHeight - height) / 2, width, height));
                x += width + gap;
            }
        }
        y += lineHeight + verticalGap();
    }
    // The loop adds a gap after the last line too, which is taken off here; without lines there is
    // none to take off.
    const int height = lines.isEmpty() ? 0 : y - verticalGap() - inner.top();
    const QMargins m = contentsMargins();
    return height + m.top() + m.bottom();
}
