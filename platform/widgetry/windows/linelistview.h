// A list of text lines, top to bottom, each row as tall as its text wrapped at the list's width
// (never a sideways scroll bar). Its lines come from a list model. A row added at the end or
// removed at the start is measured alone and moves no other row, so a line added to a long list
// costs what it costs in a short one (a list view lays every row out again at each change). Any
// other change, and a new width, font or style, measures every row again. Rows are shown, not
// picked: no selection, no current row.
#pragma once

#include <QAbstractItemView>

#include <deque>

class LineListView : public QAbstractItemView {
    Q_OBJECT
    Q_PROPERTY(bool wordWrap READ wordWrap CONSTANT)
public:
    explicit LineListView(QWidget* parent = nullptr);

    bool wordWrap() const { return true; }

    int count() const;
    QString line(int row) const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }
    void initViewItemOption(QStyleOptionViewItem* option) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

protected slots:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;

private:
    QStyleOptionViewItem measuringOption() const;
    int measure(const QStyleOptionViewItem& option, int row) const;
    // Every row measured again when the rows or the width are not those measured.
    void ensureMeasured() const;
    void measureAll() const;
    // Row r spans m_tops[r] - m_tops[0] .. m_tops[r + 1] - m_tops[0] of the contents.
    int rowTop(int row) const { return int(m_tops[size_t(row)] - m_tops.front()); }
    int rowHeight(int row) const { return int(m_tops[size_t(row) + 1] - m_tops[size_t(row)]); }
    int contentsHeight() const { return int(m_tops.back() - m_tops.front()); }

    mutable std::deque<qint64> m_tops{0};   // one more than the rows: the last is the bottom of the last row
    mutable int m_measuredWidth = -1;
    mutable const QStyle* m_measuredStyle = nullptr;
    mutable QFont m_measuredFont;
};
