// Tests of the general helpers: scrambling, identifiers, placeholders, message box hook, number
// texts and running programs.
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/numberutilities.h"
#include "platform/widgetry/systeminformation.h"
#include "platform/errors/raisederror.h"
#include "platform/winmsg/messagewindow.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QSet>

#include <cstring>

#include <gtest/gtest.h>

// Calls the general helpers with fixed inputs and compares their results, partly through tables of
// cases and partly against real files, windows and child programs. The message box handler, the
// debug settings and the count of waits under way outlive a single test, so a test that sets one
// of the first two empties it again at its end, and the count must read zero before and after each
// checked wait. The program tests need the standard Unix programs under /bin and an event loop
// that can turn on the test's thread.
TEST(EncodeText, SameCallReversesAndStaysPrintable)
{
    const QString texts[] = {QString(), QStringLiteral("a"), QStringLiteral("Secret Pa55word!"),
                             QStringLiteral("~ ~ ~ {}|"), QStringLiteral("caf\u00e9 \u20ac 12"),
                             QString(200, QLatin1Char('x'))};
    for (int flag : {-1, 0, 1}) {
        for (const QString& t : texts) {
            const QString enc = GeneralUtilities::EncodeText(t, flag);
            // The scrambling is its own inverse: the same call with the same flag both hides and
            // restores a text, so there is no separate decoder to keep in step.
            EXPECT_EQ(GeneralUtilities::EncodeText(enc, flag), t) << flag << " " << t.toStdString();
            EXPECT_EQ(enc.size(), t.size());
            // Characters 32 to 126 stay within that range, and others, such as the accented letter
            // and the euro sign, pass through unchanged at the same index. That is why the length
            // can't change either.
            for (qsizetype i = 0; i < t.size(); ++i) {
                if (t.at(i).unicode() >= 32 && t.at(i).unicode() <= 126) {
                    EXPECT_GE(enc.at(i).unicode(), 32);
                    EXPECT_LE(enc.at(i).unicode(), 126);
                } else {
                    EXPECT_EQ(enc.at(i), t.at(i));
                }
            }
        }
    }
    // A function that returned its input untouched would pass the whole loop above; this line
    // rules that out.
    EXPECT_NE(GeneralUtilities::EncodeText(QStringLiteral("Secret Pa55word!"), -1), QStringLiteral("Secret Pa55word!"));
    // True (-1) and any other non-zero flag are the same key; False is another.
    EXPECT_EQ(GeneralUtilities::EncodeText(QStringLiteral("abc"), -1), GeneralUtilities::EncodeText(QStringLiteral("abc"), 1));
    EXPECT_NE(GeneralUtilities::EncodeText(QStringLiteral("abc"), -1), GeneralUtilities::EncodeText(QStringLiteral("abc"), 0));
}

TEST(Guids, StringFormAndRecordLayout)
{
    // Anchored at both ends, so the braces, upper-case digits and the 8-4-4-4-12 grouping must
    // make up the whole text.
    static const QRegularExpression form(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString g = GeneralUtilities::NewGuidString(0);
        EXPECT_TRUE(form.match(g).hasMatch()) << g.toStdString();
        seen.insert(g);
    }
    // The set drops duplicates, so a size of 50 means that no two of the identifiers were equal.
    EXPECT_EQ(seen.size(), 50);

    // Each buffer holds a guard byte, the 16 bytes of the record and another guard byte. Writing
    // from index 1 fills 1 to 16, so a write too far either way would change the 0xAA at 0 or 17.
    unsigned char a[18];
    unsigned char b[18];
    std::memset(a, 0xAA, sizeof a);
    std::memset(b, 0xAA, sizeof b);
    GeneralUtilities::NewGuidRecord(a + 1);
    GeneralUtilities::NewGuidRecord(b + 1);
    EXPECT_EQ(a[0], 0xAA);    // exactly 16 bytes written
    EXPECT_EQ(a[17], 0xAA);
    EXPECT_NE(std::memcmp(a + 1, b + 1, 16), 0);
    // Little-endian Data3: the version nibble (4, random) is the high nibble of byte 7; the variant
    // bits lead Data4 at byte 8.
    EXPECT_EQ(a[1 + 7] >> 4, 4);
    // The mask keeps the top two bits, which must be binary 10, so this byte lies between 0x80 and
    // 0xBF.
    EXPECT_EQ(a[1 + 8] & 0xC0, 0x80);
}

TEST(FillPlaceholders, Table)
{
    // Placeholders count from 1, and one without a value stays as written. Inserted text is not
    // searched again: in the fifth case the value "%2%" goes in for %1% and stays, while the
    // template's own %2% becomes "x". Replacing one number after another over the whole text would
    // give "value x holds x" instead.
    const struct { const char* text; QStringList values; const char* want; } cases[] = {
        {"Are you sure you want to stop logging %1%", {QStringLiteral("Studio 1")},
         "Are you sure you want to stop logging Studio 1"},
        {"%1% Configuration Error", {QStringLiteral("Arvo")}, "Arvo Configuration Error"},
        {"%2% then %1% and %1%", {QStringLiteral("a"), QStringLiteral("b")}, "b then a and a"},
        {"%3% missing", {QStringLiteral("a")}, "%3% missing"},
        {"value %1% holds %2%", {QStringLiteral("%2%"), QStringLiteral("x")}, "value %2% holds x"},
        {"100% sure", {}, "100% sure"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GeneralUtilities::FillPlaceholders(QString::fromUtf8(c.text), c.values), QString::fromUtf8(c.want));
}

TEST(CustomMessageBox, DefaultButtonWithoutHandlerAndHandlerResultWithoutPrefix)
{
    const QStringList buttons{QStringLiteral("Stop the Log"), QStringLiteral("default:Don't Stop the Log")};
    EXPECT_EQ(GeneralUtilities::CustomMessageBox(QStringLiteral("Stop?"), buttons, QString(), 48), "Don't Stop the Log");
    // With no button marked "default:", the first one is the answer.
    EXPECT_EQ(GeneralUtilities::CustomMessageBox(QStringLiteral("Crash?"), {QStringLiteral("GPF"), QStringLiteral("Error")},
                                                 QStringLiteral("Crash Type"), 0),
              "GPF");
    QStringList seenButtons;
    // The handler receives the list with the "default:" mark still on it and here returns that
    // marked entry; the caller gets it back without the mark.
    GeneralUtilities::SetMessageBoxHandler([&](const QString&, const QStringList& b, const QString&, int) {
        seenButtons = b;
        return b.at(1);
    });
    EXPECT_EQ(GeneralUtilities::CustomMessageBox(QStringLiteral("Stop?"), buttons, QString(), 48), "Don't Stop the Log");
    EXPECT_EQ(seenButtons, buttons);
    // The handler holds a reference to the local seenButtons, so it must be removed before this
    // test returns.
    GeneralUtilities::SetMessageBoxHandler({});
}

TEST(TextHelpers, NumbersPaddingHex)
{
    // Units step by 1024. Below that the count is shown in whole bytes, even though two decimals
    // are asked for; 1536 / 1024 gives "1.50 KB".
    EXPECT_EQ(GeneralUtilities::FormatNumber(0, 5, 2), "0 bytes");
    EXPECT_EQ(GeneralUtilities::FormatNumber(1023, 5, 2), "1023 bytes");
    EXPECT_EQ(GeneralUtilities::FormatNumber(1536, 5, 2), "1.50 KB");
    EXPECT_EQ(GeneralUtilities::FormatNumber(5.0 * 1024 * 1024 * 1024, 5, 2), "5.00 GB");
    EXPECT_EQ(GeneralUtilities::FormatByteSize(250.0 * 1024 * 1024 * 1024, 5, 0), "250 GB");
    EXPECT_EQ(GeneralUtilities::PadLeft(QStringLiteral("42"), 5, QStringLiteral(" ")), "   42");
    // The width is a minimum: a text already longer than it is returned whole, not cut to 3.
    EXPECT_EQ(GeneralUtilities::PadLeft(QStringLiteral("123456"), 3, QStringLiteral(" ")), "123456");
    EXPECT_EQ(GeneralUtilities::PadLeft(QStringLiteral("7"), 3, QStringLiteral("0")), "007");
    // The explicit length is needed because the data begins with a zero byte, at which a plain C
    // string would end.
    EXPECT_EQ(GeneralUtilities::BytesToHex(QByteArray("\x00\x0a\xff\x10", 4), QString()), "000AFF10");
    EXPECT_EQ(GeneralUtilities::BytesToHex(QByteArray("\x01\x02", 2), QStringLiteral(" ")), "01 02");
    EXPECT_EQ(GeneralUtilities::BytesToHex(QByteArray(), QString()), "");
    EXPECT_EQ(GeneralUtilities::CutAtNul(QStringLiteral("abc") + QChar(0) + QStringLiteral("junk")), "abc");
    EXPECT_EQ(GeneralUtilities::CutAtNul(QStringLiteral("abc")), "abc");
    EXPECT_EQ(GeneralUtilities::MinLong(-3, 2), -3);
    EXPECT_EQ(GeneralUtilities::MaxLong(-3, 2), 2);
    // 7300.5 less two times 3600 leaves 100.5. A negative value is brought up into the divisor's
    // range, -100 + 3600 = 3500, unlike std::fmod, which would keep the minus sign. A zero divisor
    // gives the value back.
    EXPECT_DOUBLE_EQ(NumberUtilities::Remainder(7300.5, 3600), 100.5);
    EXPECT_DOUBLE_EQ(NumberUtilities::Remainder(-100, 3600), 3500);
    EXPECT_DOUBLE_EQ(NumberUtilities::Remainder(5, 0), 5);
    EXPECT_EQ(SystemInformation::VersionInfo().PlatformId, 2);
}

TEST(IsValidEmailAddress, Table)
{
    // The whole text has to match, so one trailing space is enough to refuse it. The domain needs
    // a dot, which rules out "x@localhost", and its labels may be neither empty nor begin with a
    // hyphen.
    const struct { const char* text; bool valid; } cases[] = {
        {"ops@example.com", true}, {"first.last+tag@mail.example.co.uk", true}, {"a@b.io", true},
        {"", false}, {"no-at-sign.example.com", false}, {"two@@example.com", false}, {"x@localhost", false},
        {"spaces in@example.com", false}, {"trailing@example.com ", false}, {".dot@example.com", false},
        {"a@-bad.com", false}, {"a@b..com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GeneralUtilities::IsValidEmailAddress(QString::fromUtf8(c.text)), c.valid) << c.text;
}

TEST(AppendLineToFile, CreatesThenAppendsLines)
{
    const QString file = testsupport::makeTempFolder() + QStringLiteral("/action.LOG");
    ASSERT_TRUE(GeneralUtilities::AppendLineToFile(file, 0, QStringLiteral("first")));
    ASSERT_TRUE(GeneralUtilities::AppendLineToFile(file, 0, QStringLiteral("second")));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is opened without text translation, so this compares the raw bytes: each line ends
    // with CR LF, the last one included.
    EXPECT_EQ(f.readAll(), QByteArray("first\r\nsecond\r\n"));
    // A missing folder is reported by the return value, not by an exception.
    EXPECT_FALSE(GeneralUtilities::AppendLineToFile(testsupport::makeTempFolder() + QStringLiteral("/no/such/x.log"), 0,
                                                    QStringLiteral("x")));
}

// Handlers that run while a wait handles events can tell that a wait is under way (and must not
// tear down what the waiting code still uses); the count is right again after any kind of return.
TEST(RunAndWait, WaitsInProgressAreCounted)
{
    EXPECT_EQ(GeneralUtilities::LoopTurningWaits(), 0);
    QList<int> seen;
    QTimer probe;
    probe.setInterval(10);
    // This timer fires only when the wait turns the event loop of this thread, so an entry in the
    // list shows both that events are handled meanwhile and what the count was then.
    QObject::connect(&probe, &QTimer::timeout, [&] { seen << GeneralUtilities::LoopTurningWaits(); });
    probe.start();
    const QStringList sleepHalf{QStringLiteral("-c"), QStringLiteral("sleep 0.3")};
    GeneralUtilities::RunLimit limit;
    limit.timeoutMs = 60000;
    limit.pollMs = 20;
    EXPECT_EQ(GeneralUtilities::RunAndWait(QStringLiteral("/bin/sh"), sleepHalf, limit), 0);
    // Must stop the test here, since first() may not be called on an empty list.
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), 1);
    EXPECT_EQ(GeneralUtilities::LoopTurningWaits(), 0);
    probe.stop();

    EXPECT_THROW(GeneralUtilities::RunAndWait(QStringLiteral("/no/such/program"), {}, limit), RaisedError);
    EXPECT_EQ(GeneralUtilities::LoopTurningWaits(), 0);
}

TEST(RunAndWait, ExitCodesArgumentsAndMissingProgram)
{
    const GeneralUtilities::RunLimit limit{60000, 20};
    EXPECT_EQ(GeneralUtilities::RunAndWait(QStringLiteral("/bin/true"), {}, limit), 0);
    EXPECT_EQ(GeneralUtilities::RunAndWait(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 7")}, limit),
              7);
    // Arguments reach the program as they are: no shell splits or expands them.
    const QString tricky = QStringLiteral("a b;c $(touch /tmp/x) \"q\"");
    // After -c and the script, the shell takes "sh" as $0 and the tricky text as $1. The script
    // compares $1 with the same text in single quotes, which works because that text contains none
    // itself; exit code 0 means they were equal.
    EXPECT_EQ(GeneralUtilities::RunAndWait(QStringLiteral("/bin/sh"),
                                           {QStringLiteral("-c"), QStringLiteral("test \"$1\" = '%1'").arg(tricky),
                                            QStringLiteral("sh"), tricky},
                                           limit),
              0);
    // Caught by hand rather than with EXPECT_THROW, because the fields of the error are checked as
    // well.
    try {
        GeneralUtilities::RunAndWait(QStringLiteral("/no/such/program"), {}, limit);
        FAIL() << "a missing program must raise";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Source, "GeneralUtilities.RunAndWait");
        EXPECT_FALSE(e.Description.isEmpty());
    }
    // A program waiting for input does not hang the caller.
    EXPECT_EQ(GeneralUtilities::RunAndWait(QStringLiteral("/bin/cat"), {}, limit), 0);
}

TEST(DebugSettings, OneValuePerProcess)
{
    GeneralUtilities::SetDebugLevel(10);
    GeneralUtilities::SetDebugPath(QStringLiteral("/var/tmp/dbg/"));
    EXPECT_EQ(GeneralUtilities::DebugLevel(), 10);
    EXPECT_EQ(GeneralUtilities::DebugPath(), "/var/tmp/dbg/");
    // These values last as long as the process, so they are cleared for whatever runs after this
    // test.
    GeneralUtilities::SetDebugLevel(0);
    GeneralUtilities::SetDebugPath(QString());
}

TEST(GeneralHelpers, ClampToDoubleAndCopyData)
{
    EXPECT_EQ(GeneralUtilities::Clamp(150, 0, 100), 100);
    EXPECT_EQ(GeneralUtilities::Clamp(-3, 0, 100), 0);
    EXPECT_EQ(GeneralUtilities::Clamp(42, 0, 100), 42);
    // The low half comes first: 1 * 4294967296 + 5 = 4294967301. Swapped halves would give
    // 21474836481.
    EXPECT_DOUBLE_EQ(GeneralUtilities::ToDouble(quint32(5), quint32(1)), 4294967301.0);
    EXPECT_DOUBLE_EQ(GeneralUtilities::ToDouble(qint64(1) << 40), 1099511627776.0);
    // No window of that title listens.
    EXPECT_FALSE(GeneralUtilities::SendCopyDataText(0, QStringLiteral("No Such Window 7f3a"), QStringLiteral("SHUTDOWN"), 0));
}

TEST(GeneralHelpers, SendCopyDataTextReachesAWindowByTitleOrHandle)
{
    platform::MessageWindow window(QStringLiteral("Widgetry Test Target"));
    ASSERT_TRUE(window.isListening());
    QStringList received;
    QObject::connect(&window, &platform::MessageWindow::textReceived, [&](const QString& t) { received.append(t); });
    // A zero handle makes the title decide the target; the next call gives the handle and leaves
    // the title empty.
    EXPECT_TRUE(GeneralUtilities::SendCopyDataText(0, QStringLiteral("Widgetry Test Target"), QStringLiteral("ACTIVE1"), 0));
    EXPECT_TRUE(GeneralUtilities::SendCopyDataText(window.handle(), QString(), QStringLiteral("SHUTDOWN"), 0));
    QElapsedTimer t;
    t.start();
    // The texts may reach the slot only when events are processed, so the loop keeps turning until
    // both are there, for about five seconds at most.
    while (received.size() < 2 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Comparing whole lists also checks that the texts arrive in the order sent.
    EXPECT_EQ(received, (QStringList{QStringLiteral("ACTIVE1"), QStringLiteral("SHUTDOWN")}));
}

TEST(RunAndWait, TimeLimitKillsAProgramThatDoesNotEnd)
{
    // A program that ends in time gives its exit code; one that hangs is killed at the limit.
    const GeneralUtilities::RunLimit limit{300, 20};
    EXPECT_EQ(GeneralUtilities::RunAndWait(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")},
                                           limit),
              3);
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(GeneralUtilities::RunAndWait(QStringLiteral("/bin/sleep"), {QStringLiteral("600")}, limit),
              GeneralUtilities::RunTimedOut);
    // The bound sits far above the 300 ms limit, leaving room for a busy machine, and far below
    // the 600 seconds the program would sleep.
    EXPECT_LT(took.elapsed(), 60000);   // killed, not waited for
    EXPECT_THROW(GeneralUtilities::RunAndWait(QStringLiteral("/no/such/program"), {}, limit), RaisedError);
}
