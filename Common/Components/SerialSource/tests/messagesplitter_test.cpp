// Cutting serial text into messages.
#include "Common/Components/SerialSource/messagesplitter.h"

#include <gtest/gtest.h>

// Feeds arrivals to a MessageSplitter and compares the messages returned and the text still held.
// The table covers delimiters split over arrivals, repeated or empty, and the second test covers
// the cap.
TEST(MessageSplitter, Table)
{
    struct Case { QString delimiter; QStringList arrivals; QStringList messages; QString pending; };
    const Case cases[] = {
        {"\r", {"AB", "C\rDE"}, {"ABC"}, "DE"},
        {"\r", {"AB", "C\rDE", "\r"}, {"ABC", "DE"}, ""},
        {"\r", {"X\r\r"}, {"X", ""}, ""},
        {"<>", {"one<", ">two<>"}, {"one", "two"}, ""},
        {"<>", {"a<", "<", ">b"}, {"a<"}, "b"},
        {"<>", {"<><>"}, {"", ""}, ""},
        {"", {"no delimiter\r"}, {}, "no delimiter\r"},
        {"ab", {"xa", "b", "ab"}, {"x", ""}, ""},
    };
    for (const Case& c : cases) {
        // Each case needs its own splitter, since held text carries over between calls. In the
        // fifth case the arrivals join to "a<<>b", where the delimiter starts at 2 and the message
        // is "a<".
        MessageSplitter s;
        QStringList got;
        bool overflow = false;
        for (const QString& a : c.arrivals)
            got += s.take(a, c.delimiter, overflow);
        EXPECT_EQ(got, c.messages) << c.arrivals.join('|').toStdString();
        EXPECT_EQ(s.pending(), c.pending);
    }
}

TEST(MessageSplitter, HeldTextIsCappedAndReportedOnce)
{
    MessageSplitter s;
    bool overflow = false;
    const QString block(64 * 1024, QLatin1Char('z'));
    int reports = 0;
    // 16 blocks fill the cap exactly and the 17th goes over it. The later blocks overflow too, but
    // are not reported.
    for (int i = 0; i < 40; ++i) {
        s.take(block, "\r", overflow);
        reports += overflow;
        EXPECT_LE(s.pending().size(), MessageSplitter::kMaxPending);
    }
    EXPECT_EQ(reports, 1);
    const QStringList m = s.take("tail\rnext", "\r", overflow);
    ASSERT_EQ(m.size(), 1);
    // Text is dropped from the front, so the newest characters survive.
    EXPECT_TRUE(m[0].endsWith("zzzztail"));
    EXPECT_EQ(s.pending(), "next");
    // After a delimiter, a new overflow is reported again.
    for (int i = 0; i < 20; ++i) {
        s.take(block, "\r", overflow);
        reports += overflow;
    }
    EXPECT_EQ(reports, 2);
}
