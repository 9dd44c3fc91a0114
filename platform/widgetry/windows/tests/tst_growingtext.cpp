// A growing text shown in a text box: what the box holds after each change is what the whole text
// shown at once would give, only the added lines are laid out, and the view stays at the end.
#include "platform/widgetry/windows/growingtext.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace {

// The box's lines as a box given the whole text at once has them.
QStringList lines(const QPlainTextEdit& box)
{
    QStringList found;
    for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next())
        found << b.text();
    return found;
}

QStringList linesOfWhole(const QString& text)
{
    QPlainTextEdit whole;
    whole.setPlainText(text);
    return lines(whole);
}

TEST(GrowingTextTest, EachChangeShowsWhatTheWholeTextWouldAndStaysAtTheEnd)
{
    const struct {
        const char* what;
        QString text;
    } steps[] = {
        {"first entry", QStringLiteral("09:00 one\r\n\r\n")},
        {"an entry added", QStringLiteral("09:00 one\r\n\r\n09:01 two\r\n\r\n")},
        {"a line without its end", QStringLiteral("09:00 one\r\n\r\n09:01 two\r\n\r\n09:02 thr")},
        {"the line's rest", QStringLiteral("09:00 one\r\n\r\n09:01 two\r\n\r\n09:02 three\r")},
        {"a CR then its LF: one line break", QStringLiteral("09:00 one\r\n\r\n09:01 two\r\n\r\n09:02 three\r\nfour")},
        {"cut at its start", QStringLiteral("two\r\n\r\n09:02 three\r\nfour")},
        {"emptied", QString()},
        {"again after empty", QStringLiteral("09:05 five\n")},
    };
    QPlainTextEdit box;
    box.setReadOnly(true);
    box.resize(200, 60);
    box.show();
    GrowingText shown(&box);
    for (const auto& step : steps) {
        shown.show(step.text);
        EXPECT_EQ(lines(box), linesOfWhole(step.text)) << step.what;
        EXPECT_EQ(shown.shown(), step.text) << step.what;
        EXPECT_EQ(box.textCursor().position(), box.document()->characterCount() - 1) << step.what;
        EXPECT_EQ(box.verticalScrollBar()->value(), box.verticalScrollBar()->maximum()) << step.what;
    }
}

// An entry added to a long text lays out its own lines: the box's earlier lines are left as they
// were (a mark put on the first line stays; a text shown anew makes every line again).
TEST(GrowingTextTest, AnAddedEntryKeepsTheLinesAlreadyShown)
{
    QPlainTextEdit box;
    GrowingText shown(&box);
    QString text;
    for (int i = 0; i < 500; ++i)
        text += QStringLiteral("entry %1\r\n").arg(i);
    shown.show(text);
    box.document()->firstBlock().setUserState(7);
    shown.show(text + QStringLiteral("entry 500\r\n"));
    EXPECT_EQ(box.document()->firstBlock().userState(), 7);
    EXPECT_EQ(box.document()->blockCount(), 502);
}

}  // namespace
