// A read-only text box showing a text that grows at its end (an error list, an access log): an
// added tail is laid out alone, so an entry costs the same however long the text already is. Any
// other change (the text cut at its start, emptied) shows the text anew. The box keeps its caret
// and its view at the end.
#pragma once

#include <QString>

class QPlainTextEdit;

class GrowingText {
public:
    explicit GrowingText(QPlainTextEdit* box) : m_box(box) {}

    void show(const QString& text);
    const QString& shown() const { return m_shown; }

private:
    QPlainTextEdit* m_box;
    QString m_shown;
};
