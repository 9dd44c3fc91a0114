// A row of controls that breaks into further lines where the width it gets is too narrow for the
// row whole: a page of a window on a small screen at a large font reflows before it has to scroll
// sideways. Each control keeps its preferred width (never more than a line holds); what is left of
// a line goes to the controls that expand (a horizontal size policy with the expand flag), else to
// the gap before the first control aligned right (QLayout::setAlignment with Qt::AlignRight), which
// with those after it stands flush right. Its least width is its widest control's; its height
// follows the width it gets (height for width), so the window around it grows by the lines it
// takes.
#pragma once

#include <QLayout>
#include <QList>

class QHBoxLayout;

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr);
    ~FlowLayout() override;
    FlowLayout(const FlowLayout&) = delete;
    FlowLayout& operator=(const FlowLayout&) = delete;

    // Controls that stay together on one line (a caption and its box), as one item of the row.
    QHBoxLayout* addGroup(const QList<QWidget*>& widgets);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

    // How many lines the controls take at the width last given (for tests and screenshots).
    int lineCount() const { return m_lines; }

private:
    // Lays the controls out in `rect` (placing them when `apply`); the height they take.
    int arrange(const QRect& rect, bool apply) const;
    int horizontalGap() const;
    int verticalGap() const;

    QList<QLayoutItem*> m_items;
    mutable int m_lines = 0;
};
