// The DLS access log: its entries byte for byte, one file per day, a missing folder, unsafe
// network texts and the length of the shown text.
#include "capture/shell/dls/ziraccesslog.h"

#include "platform/clock/clock.h"
#include "platform/profile/ansi.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using platform::Clock;

// A file as it stands once every entry asked for so far has been written (by the workers).
QByteArray fileBytes(const QString& path)
{
    EXPECT_TRUE(ZirAccessLog::WaitForFiles(60000));
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class ZirAccessLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_zone = Clock::timeZone();
        Clock::setTimeZone(QTimeZone::utc());
        Clock::setSimulated(QDateTime(QDate(2025, 4, 1), QTime(9, 5, 7), QTimeZone::utc()));
        // A folder that does not exist yet: the log creates it.
        m_folder = testsupport::makeTempFolder(QStringLiteral("zir")) + QStringLiteral("/ZIR Access Logs");
    }
    void TearDown() override
    {
        Clock::setSystem();
        Clock::setTimeZone(m_zone);
    }
    QTimeZone m_zone;
    QString m_folder;
};

TEST_F(ZirAccessLogTest, EachEventIsOneEntryFollowedByAnEmptyLine)
{
    ZirAccessLog log(m_folder);
    struct Case {
        std::function<void()> write;
        const char* entry;
    };
    const Case cases[] = {
        {[&] { log.WriteSetDLS(QStringLiteral("News"), QStringLiteral("Now: the headlines, at nine")); },
         "Set DLS Text for service News set to: Now: the headlines, at nine"},
        {[&] { log.WriteClearDLS(QStringLiteral("News")); }, "Cleared DLS Text for service News"},
        {[&] { log.WriteClientLogon(true, QStringLiteral("127.0.0.1"), QStringLiteral("playout"), QStringLiteral("News")); },
         "Client Logon: playout(127.0.0.1) logged into service News"},
        {[&] { log.WriteClientLogon(false, QStringLiteral("10.0.0.9"), QStringLiteral("desk"), QStringLiteral("Sport")); },
         "Client Logon Failed: desk(10.0.0.9) attempted to log into service Sport"},
        {[&] { log.WriteClientLogOff(QStringLiteral("News")); }, "Client logged off of service: News"},
        // Characters of the code page go to the file as its single bytes.
        {[&] { log.WriteSetDLS(QStringLiteral("Caf\u00e9"), QStringLiteral("Se\u00f1or \u20ac5")); },
         "Set DLS Text for service Caf\xe9 set to: Se\xf1or \x80" "5"},
    };
    QByteArray expected;
    QString shown;
    for (const Case& c : cases) {
        c.write();
        expected += QByteArray("09:05:07   ") + c.entry + "\r\n\r\n";
        shown += QStringLiteral("09:05:07   ") + platform::Ansi::toUnicode(QByteArray(c.entry)) + QStringLiteral("\r\n");
    }
    EXPECT_EQ(fileBytes(m_folder + QStringLiteral("/2025-04-01.log")), expected);
    // The window shows each entry on its line, the newest last.
    EXPECT_EQ(log.Text(), shown);
}

TEST_F(ZirAccessLogTest, EachEntryGoesToTheFileOfItsOwnDay)
{
    Clock::setSimulated(QDateTime(QDate(2025, 4, 1), QTime(23, 59, 59), QTimeZone::utc()));
    ZirAccessLog log(m_folder);
    log.WriteClearDLS(QStringLiteral("News"));
    Clock::advance(2000);
    log.WriteSetDLS(QStringLiteral("News"), QStringLiteral("after midnight"));
    EXPECT_EQ(fileBytes(m_folder + QStringLiteral("/2025-04-01.log")),
              QByteArray("23:59:59   Cleared DLS Text for service News\r\n\r\n"));
    EXPECT_EQ(fileBytes(m_folder + QStringLiteral("/2025-04-02.log")),
              QByteArray("00:00:01   Set DLS Text for service News set to: after midnight\r\n\r\n"));
    // A new log shows the day's earlier entries first, once its worker has read them.
    ZirAccessLog again(m_folder);
    const QString earlier = QStringLiteral("00:00:01   Set DLS Text for service News set to: after midnight\r\n\r\n");
    EXPECT_TRUE(testsupport::pollUntil([&] { return again.Text() == earlier; }, 60000)) << again.Text().toStdString();
}

TEST_F(ZirAccessLogTest, NetworkTextsAreEscapedAndCut)
{
    ZirAccessLog log(m_folder);
    log.WriteSetDLS(QStringLiteral("News\r\n09:00:00   Client Logon: forged"), QStringLiteral("a\tb\x1b[2J\x7f"));
    const QByteArray bytes = fileBytes(m_folder + QStringLiteral("/2025-04-01.log"));
    EXPECT_EQ(bytes, QByteArray("09:05:07   Set DLS Text for service News\\x0D\\x0A09:00:00   Client Logon: forged set to: "
                                "a\\x09b\\x1B[2J\\x7F\r\n\r\n"));
    ZirAccessLog other(m_folder + QStringLiteral("2"));
    other.WriteSetDLS(QStringLiteral("News"), QString(5000, QLatin1Char('x')));
    const QByteArray cut = fileBytes(m_folder + QStringLiteral("2/2025-04-01.log"));
    EXPECT_EQ(cut, QByteArray("09:05:07   Set DLS Text for service News set to: ") + QByteArray(ZirAccessLog::kMaxFieldChars, 'x') +
                       "...\r\n\r\n");
}

TEST_F(ZirAccessLogTest, AFolderThatCannotBeMadeCostsTheFileOnly)
{
    const QString blocked = testsupport::makeTempFolder(QStringLiteral("blocked")) + QStringLiteral("/file");
    {
        QFile f(blocked);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ZirAccessLog log(blocked + QStringLiteral("/ZIR Access Logs"));
    log.WriteClearDLS(QStringLiteral("News"));
    EXPECT_EQ(log.Text(), QStringLiteral("09:05:07   Cleared DLS Text for service News\r\n"));
    // A link in place of the day file is not written through.
    ASSERT_TRUE(QDir().mkpath(m_folder));
    const QString target = testsupport::makeTempFolder(QStringLiteral("target")) + QStringLiteral("/victim");
    QFile::link(target, m_folder + QStringLiteral("/2025-04-01.log"));
    ZirAccessLog linked(m_folder);
    linked.WriteClearDLS(QStringLiteral("News"));
    ASSERT_TRUE(ZirAccessLog::WaitForFiles(60000));
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(ZirAccessLogTest, TheShownTextKeepsItsLatestPart)
{
    ZirAccessLog log(m_folder);
    int changes = 0;
    QObject::connect(&log, &ZirAccessLog::textChanged, [&] { ++changes; });
    const QString text(400, QLatin1Char('t'));
    for (int i = 0; i < 80; ++i)
        log.WriteSetDLS(QStringLiteral("S%1").arg(i), text);
    EXPECT_EQ(changes, 80);
    const QString shown = log.Text();
    EXPECT_LE(shown.size(), ZirAccessLog::kMaxChars);
    EXPECT_GE(shown.size(), ZirAccessLog::kKeepChars);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("service S79 set to: ") + text + QStringLiteral("\r\n")));
}

// The first failed log-ons of each minute get an entry each; the rest of the minute are summed up
// in one entry stamped with the minute's last second once it ends, behind the minute's other
// entries, and the next minute starts afresh.
TEST_F(ZirAccessLogTest, FailedLogOnsBeyondTheFirstOfAMinuteAreSummedUp)
{
    ZirAccessLog log(m_folder);
    QByteArray expected;
    for (int i = 0; i < FailedLogOnSummary::kEntriesPerMinute; ++i) {
        log.WriteClientLogon(false, QStringLiteral("10.0.0.%1").arg(i + 1), QStringLiteral("desk"), QStringLiteral("Sport"));
        expected += "09:05:07   Client Logon Failed: desk(10.0.0." + QByteArray::number(i + 1) + ") attempted to log into service Sport\r\n\r\n";
    }
    for (const char* from : {"10.0.0.6", "10.0.0.7", "10.0.0.6", "10.0.0.8", "10.0.0.6", "10.0.0.7", "10.0.0.7"}) {
        Clock::advance(5000);
        log.WriteClientLogon(false, QString::fromLatin1(from), QStringLiteral("desk\x1b"), QStringLiteral("Sport"));
    }
    // 09:05:42: a log-on and a text are written at once.
    log.WriteClientLogon(true, QStringLiteral("10.0.0.1"), QStringLiteral("playout"), QStringLiteral("News"));
    log.WriteSetDLS(QStringLiteral("News"), QStringLiteral("Now playing"));
    expected += "09:05:42   Client Logon: playout(10.0.0.1) logged into service News\r\n\r\n"
                "09:05:42   Set DLS Text for service News set to: Now playing\r\n\r\n";
    const QString file = m_folder + QStringLiteral("/2025-04-01.log");
    EXPECT_EQ(fileBytes(file), expected);
    Clock::advance(17999);
    EXPECT_EQ(fileBytes(file), expected);
    Clock::advance(1);   // 09:06:00
    expected += "09:05:59   Client Logon Failed: 7 more attempts from 3 addresses between 09:05:12 and 09:05:42; "
                "the last: desk\\x1B(10.0.0.7) attempted to log into service Sport\r\n\r\n";
    EXPECT_EQ(fileBytes(file), expected);
    // A new minute: its first failures get their entries again, and one more is summed up alone.
    for (int i = 0; i <= FailedLogOnSummary::kEntriesPerMinute; ++i)
        log.WriteClientLogon(false, QStringLiteral("10.0.1.1"), QStringLiteral("desk"), QStringLiteral("Sport"));
    for (int i = 0; i < FailedLogOnSummary::kEntriesPerMinute; ++i)
        expected += "09:06:00   Client Logon Failed: desk(10.0.1.1) attempted to log into service Sport\r\n\r\n";
    Clock::advance(60000);
    expected += "09:06:59   Client Logon Failed: 1 more attempt from 1 address at 09:06:00; "
                "the last: desk(10.0.1.1) attempted to log into service Sport\r\n\r\n";
    EXPECT_EQ(fileBytes(file), expected);
    // The window shows the same entries.
    EXPECT_EQ(log.Text(), platform::Ansi::toUnicode(expected).replace(QStringLiteral("\r\n\r\n"), QStringLiteral("\r\n")));
}

// A summary goes to the file of the day of its minute; one whose minute has not ended is written
// when the log ends (the program's end), stamped with that moment.
TEST_F(ZirAccessLogTest, ASummaryKeepsToItsDayAndIsWrittenAtTheEnd)
{
    Clock::setSimulated(QDateTime(QDate(2025, 4, 1), QTime(23, 59, 30), QTimeZone::utc()));
    {
        ZirAccessLog log(m_folder);
        for (int i = 0; i < FailedLogOnSummary::kEntriesPerMinute + 2; ++i)
            log.WriteClientLogon(false, QStringLiteral("10.0.0.9"), QStringLiteral("desk"), QStringLiteral("Sport"));
        Clock::advance(30000);   // 00:00:00
        log.WriteClientLogon(false, QStringLiteral("10.0.0.9"), QStringLiteral("desk"), QStringLiteral("Sport"));
        for (int i = 0; i < FailedLogOnSummary::kEntriesPerMinute; ++i)
            log.WriteClientLogon(false, QStringLiteral("10.0.0.9"), QStringLiteral("desk"), QStringLiteral("Sport"));
        Clock::advance(20000);
    }
    const QByteArray entry = "Client Logon Failed: desk(10.0.0.9) attempted to log into service Sport\r\n\r\n";
    EXPECT_EQ(fileBytes(m_folder + QStringLiteral("/2025-04-01.log")),
              QByteArray("23:59:30   " + entry).repeated(FailedLogOnSummary::kEntriesPerMinute)
                  + "23:59:59   Client Logon Failed: 2 more attempts from 1 address at 23:59:30; "
                    "the last: desk(10.0.0.9) attempted to log into service Sport\r\n\r\n");
    EXPECT_EQ(fileBytes(m_folder + QStringLiteral("/2025-04-02.log")),
              QByteArray("00:00:00   " + entry).repeated(FailedLogOnSummary::kEntriesPerMinute)
                  + "00:00:20   Client Logon Failed: 1 more attempt from 1 address at 00:00:00; "
                    "the last: desk(10.0.0.9) attempted to log into service Sport\r\n\r\n");
}

}  // namespace
