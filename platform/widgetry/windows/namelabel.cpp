// A wrapping name label whose over-long words are cut in the middle.
#include "platform/widgetry/windows/namelabel.h"
#include "platform/widgetry/windows/textroom.h"

#include <QEvent>
#include <QRegularExpression>
#include <QResizeEvent>

// Keeps the whole name apart from the text on show, so that each cut is made afresh from the full
// name. A new name, a resize and a font or style change lead to shorten(), which shows what
// shownFor() gives for the present width. heightForWidth() measures that same cut text for the
// width a layout proposes, so the height matches what will be drawn.
NameLabel::NameLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void NameLabel::setName(const QString& name)
{
    m_name = name;
    setToolTip(name);
    shorten();
    updateGeometry();
}

int NameLabel::roomFor(int width) const
{
    const QMargins m = contentsMargins();
    return width - m.left() - m.right() - 2 * margin();
}

QString NameLabel::shownFor(int width) const
{
    const int room = roomFor(width);
    if (room <= 0)
        return m_name;
    const QFontMetrics fm = fontMetrics();
    // Words and the spaces between them, each word measured on its own as wrapping places it.
    static const QRegularExpression kWords(QStringLiteral("(\\S+)"));
    QString shown;
    qsizetype at = 0;
    // `at` is the end of the last word, so the spaces between words are copied unchanged: in "USB
    // Audio" the first word ends at 3, the two spaces from 3 to 5 are copied, then the second word
    // is measured.
    for (QRegularExpressionMatchIterator it = kWords.globalMatch(m_name); it.hasNext();) {
        const QRegularExpressionMatch word = it.next();
        shown += m_name.mid(at, word.capturedStart() - at);
        const QString text = word.captured();
        shown += TextRoom::elided(fm, text, Qt::ElideMiddle, room);
        at = word.capturedEnd();
    }
    shown += m_name.mid(at);
    return shown;
}

int NameLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const QRect room(0, 0, qMax(1, roomFor(width)), 100000);
    const int text = fontMetrics().boundingRect(room, Qt::TextWordWrap | int(alignment()), shownFor(width)).height();
    return text + m.top() + m.bottom() + 2 * margin();
}

QSize NameLabel::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    // A cap, not a fixed width: with an ellipsis 12 pixels wide, a hint of 300 becomes 48, while
    // one of 30 stays 30.
    return QSize(qMin(hint.width(), fontMetrics().horizontalAdvance(QChar(0x2026)) * 4), hint.height());
}

void NameLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    shorten();
}

void NameLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        shorten();
}

void NameLabel::shorten()
{
    const QString shown = shownFor(width());
    if (shown != text())
        setText(shown);
}
