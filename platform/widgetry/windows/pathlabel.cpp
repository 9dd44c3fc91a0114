// A path label that elides in the middle.
#include "platform/widgetry/windows/pathlabel.h"
#include "platform/widgetry/windows/textroom.h"

#include <QEvent>
#include <QResizeEvent>

// Shows a path on one line, cut to the present width, while m_path keeps it whole. elide() works
// from m_path after a new path, a resize or a font or style change, so a wider label shows more of
// it again.
PathLabel::PathLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void PathLabel::setPath(const QString& path)
{
    m_path = path;
    setToolTip(path);
    updateGeometry();
    elide();
}

QSize PathLabel::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    return QSize(qMin(hint.width(), fontMetrics().horizontalAdvance(QChar(0x2026)) * 4), hint.height());
}

QSize PathLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    // Measured on m_path, not on the text shown: a label already cut would otherwise ask only for
    // its cut width and not grow back.
    return QSize(fontMetrics().horizontalAdvance(m_path) + 2 * margin() + m.left() + m.right(),
                 QLabel::sizeHint().height());
}

void PathLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void PathLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        elide();
}

void PathLabel::elide()
{
    const int room = contentsRect().width() - 2 * margin();
    const QString shown = TextRoom::elided(fontMetrics(), m_path, Qt::ElideMiddle, qMax(0, room));
    if (shown != text())
        setText(shown);
}
