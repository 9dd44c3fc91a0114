/*
 * Shows the rows of a list model as wrapped lines, finding them through m_tops, a running sum of
 * row heights. Model changes reach the slots, which extend or trim the table where they can and
 * otherwise measure every row again. Drawing, hit tests and the scroll range call ensureMeasured()
 * first, so a table that no longer fits the row count, width, style or font is rebuilt before use.
 * Positions count from the table's first entry, which need not be 0.
 */
#include "platform/widgetry/windows/linelistview.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

LineListView::LineListView(QWidget* parent) : QAbstractItemView(parent)
{
    setSelectionMode(NoSelection);
    // verticalOffset() uses the scroll bar's value as pixels of the contents, so the view has to
    // scroll by pixels.
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int LineListView::count() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

QString LineListView::line(int row) const
{
    return model() ? model()->index(row, 0, rootIndex()).data(Qt::DisplayRole).toString() : QString();
}

void LineListView::initViewItemOption(QStyleOptionViewItem* option) const
{
    QAbstractItemView::initViewItemOption(option);
    // Measuring and painting both start from this option; without the flag in both, the heights
    // would not match the text drawn.
    option->features |= QStyleOptionViewItem::WrapText;
}

QStyleOptionViewItem LineListView::measuringOption() const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = QRect(0, 0, viewport()->width(), option.fontMetrics.height());
    return option;
}

// Needs a model; the row loops run up to count(), which is 0 without one.
int LineListView::measure(const QStyleOptionViewItem& option, int row) const
{
    const QModelIndex index = model()->index(row, 0, rootIndex());
    return itemDelegateForIndex(index)->sizeHint(option, index).height();
}

void LineListView::measureAll() const
{
    m_measuredWidth = viewport()->width();
    m_measuredStyle = style();
    m_measuredFont = font();
    // Heights of 20 and 40 give 0, 20, 60: an empty list still has its one entry, so front() and
    // back() stay valid.
    m_tops.assign(1, 0);
    const QStyleOptionViewItem option = measuringOption();
    for (int row = 0, rows = count(); row < rows; ++row)
        m_tops.push_back(m_tops.back() + measure(option, row));
}

// Notices a changed row count but not a changed text, which is why dataChanged() measures by
// itself.
void LineListView::ensureMeasured() const
{
    if (int(m_tops.size()) != count() + 1 || m_measuredWidth != viewport()->width() || m_measuredStyle != style() ||
        m_measuredFont != font())
        measureAll();
}

void LineListView::doItemsLayout()
{
    // Done before the base call, which updates the scroll range from the table.
    measureAll();
    QAbstractItemView::doItemsLayout();
}

void LineListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent != rootIndex())
        return;
    // True when the rows were added at the end and the table matched the model before. With 3 rows
    // it has 4 entries; adding rows 3 and 4 gives 4 + 1 = 5, the new count.
    if (start == int(m_tops.size()) - 1 && int(m_tops.size()) + (end - start) == count()) {
        const QStyleOptionViewItem option = measuringOption();
        for (int row = start; row <= end; ++row)
            m_tops.push_back(m_tops.back() + measure(option, row));
    } else {
        measureAll();
    }
    updateGeometries();
    viewport()->update();
}

void LineListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    if (parent != rootIndex())
        return;
    // The model still holds the rows here, so the table must cover them before their entries are
    // cut out.
    ensureMeasured();
    if (start == 0) {
        // The remaining entries keep their values and the new first one becomes the origin: 0, 20,
        // 60, 80 without row 0 is 20, 60, 80, and the new row 0 is still 40 high.
        m_tops.erase(m_tops.begin(), m_tops.begin() + end + 1);
    } else {
        // The later entries move up by the height removed: 0, 20, 60, 80 without row 1 becomes 0,
        // 20, 80 and then 0, 20, 40.
        const qint64 removed = m_tops[size_t(end) + 1] - m_tops[size_t(start)];
        m_tops.erase(m_tops.begin() + start + 1, m_tops.begin() + end + 2);
        for (size_t i = size_t(start) + 1; i < m_tops.size(); ++i)
            m_tops[i] -= removed;
    }
    // The rows go once this returns: the scroll range follows at the next insert or turn of the loop.
    QMetaObject::invokeMethod(this, [this] { updateGeometries(); viewport()->update(); }, Qt::QueuedConnection);
}

void LineListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    measureAll();
    updateGeometries();
    viewport()->update();
}

int LineListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

QRect LineListView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.parent() != rootIndex() || index.row() >= count())
        return QRect();
    ensureMeasured();
    return QRect(0, rowTop(index.row()) - verticalOffset(), viewport()->width(), rowHeight(index.row()));
}

QModelIndex LineListView::indexAt(const QPoint& point) const
{
    ensureMeasured();
    // Turns the viewport's y into the table's scale, which starts at front().
    const qint64 y = m_tops.front() + point.y() + verticalOffset();
    const auto after = std::upper_bound(m_tops.begin(), m_tops.end(), y);
    // upper_bound finds the first top beyond y, and the row is the one before it. With tops 0, 20,
    // 60, y 20 is row 1, while y 60 gives 2, past the last row, and so no index.
    const int row = int(after - m_tops.begin()) - 1;
    if (point.x() < 0 || point.x() >= viewport()->width() || row < 0 || row >= count())
        return QModelIndex();
    return model()->index(row, 0, rootIndex());
}

void LineListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    const QRect row = visualRect(index);
    if (!row.isValid())
        return;
    // visualRect() is relative to the viewport; adding the offset gives the place in the contents.
    const int top = row.top() + verticalOffset();
    const int room = viewport()->height();
    int value = verticalOffset();
    switch (hint) {
    case PositionAtTop:
        value = top;
        break;
    case PositionAtBottom:
        value = top + row.height() - room;
        break;
    case PositionAtCenter:
        value = top - (room - row.height()) / 2;
        break;
    case EnsureVisible:
        if (top < value)
            value = top;
        else if (top + row.height() > value + room)
            value = std::min(top, top + row.height() - room);
        break;
    }
    // The scroll bar holds the value within its range, so the cases above need no limits of their
    // own.
    verticalScrollBar()->setValue(value);
}

QModelIndex LineListView::moveCursor(CursorAction, Qt::KeyboardModifiers)
{
    return QModelIndex();
}

void LineListView::updateGeometries()
{
    ensureMeasured();
    const int room = viewport()->height();
    verticalScrollBar()->setSingleStep(fontMetrics().height());
    verticalScrollBar()->setPageStep(room);
    verticalScrollBar()->setRange(0, std::max(0, contentsHeight() - room));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void LineListView::paintEvent(QPaintEvent* event)
{
    if (!model())
        return;
    ensureMeasured();
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QRect area = event->rect();
    // The search goes straight to the first row to be drawn, so the rows above the area cost
    // nothing. Below the last row there is no index and nothing to paint.
    const QModelIndex first = indexAt(QPoint(0, std::max(0, area.top())));
    if (!first.isValid())
        return;
    for (int row = first.row(), rows = count(); row < rows; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        option.rect = visualRect(index);
        // bottom() is the last pixel inside the area, so a row starting right on it is still
        // drawn.
        if (option.rect.top() > area.bottom())
            break;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void LineListView::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    ensureMeasured();
}

bool LineListView::viewportEvent(QEvent* event)
{
    // A new width (the scroll bar come or gone, the window's font) wraps every row anew.
    if (event->type() == QEvent::Resize && m_measuredWidth != viewport()->width()) {
        measureAll();
        updateGeometries();
    }
    return QAbstractItemView::viewportEvent(event);
}
