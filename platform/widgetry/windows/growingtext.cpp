#include "platform/widgetry/windows/growingtext.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

void GrowingText::show(const QString& text)
{
    if (text == m_shown)
        return;
    QTextCursor end = m_box->textCursor();
    // A tail after a CR could join it into one line break: shown anew, as the whole text would be.
    if (!m_shown.isEmpty() && text.startsWith(m_shown) && !m_shown.endsWith(QLatin1Char('\r'))) {
        end.movePosition(QTextCursor::End);
        end.insertText(text.mid(m_shown.size()));
    } else {
        m_box->setPlainText(text);
        end = m_box->textCursor();
        end.movePosition(QTextCursor::End);
    }
    m_shown = text;
    m_box->setTextCursor(end);
    m_box->verticalScrollBar()->setValue(m_box->verticalScrollBar()->maximum());
}
