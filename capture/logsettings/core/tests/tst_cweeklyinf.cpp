// Weekly retention overrides: keys by weekday and hour, delete and archive moves.
#include <gtest/gtest.h>

#include <QDate>
#include <QFile>

#include "capture/logsettings/core/cweeklyinf.h"
#include "testsupport/testsandbox.h"

namespace {
// Day serial of a date (day 0 = 30 December 1899).
qint32 serial(int y, int m, int d)
{
    // Dates before day 0 give negative serials. For example, 15 December 2025 is day 46006.
    return qint32(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

// The default segment is 7 rather than 1, so that a reset to segment 1 shows up in the results.
CLogInfo point(qint32 day, qint16 hour, qint16 segment = 7)
{
    CLogInfo p;
    p.setDaySerial(day);
    p.HourNumber = hour;
    p.SegmentNo = segment;
    return p;
}

QString writeIni(const QByteArray& text)
{
    const QString file = testsupport::makeTempFolder() + QStringLiteral("/weekly.ini");
    QFile f(file);
    // EXPECT is used because ASSERT returns without a value and so does not compile in a function
    // that returns a string.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    // The file object closes on return, which flushes the text before CWeeklyInf reads it.
    return file;
}
}

TEST(CWeeklyInf, KeysFollowTheWeekdayFromMonday)
{
    // 15 December 2025 was a Monday; day 0 a Saturday.
    EXPECT_EQ(CWeeklyInf::KeyFor(point(serial(2025, 12, 15), 0)), QStringLiteral("100"));
    // A key is the weekday from 1 to 7 followed by the hour in two digits: Sunday at 23 is 723.
    EXPECT_EQ(CWeeklyInf::KeyFor(point(serial(2025, 12, 21), 23)), QStringLiteral("723"));
    EXPECT_EQ(CWeeklyInf::KeyFor(point(0, 5)), QStringLiteral("605"));
    // Day -1 is a Friday. A bare remainder of a negative day would be negative in C++, so the
    // weekday has to wrap around.
    EXPECT_EQ(CWeeklyInf::KeyFor(point(-1, 9)), QStringLiteral("509"));
}

TEST(CWeeklyInf, MovesDeleteAndArchivePoints)
{
    const qint32 sunday = serial(2025, 12, 21);
    // A delete value counts one hour more than it says, so 47 moves 48 hours and 0 moves one. An
    // archive value of 0 moves nothing, while 23.5 becomes 24.5 and rounds to the even 24.
    const QString file = writeIni("[OverrideDeleteAudioHours]\r\n723=0\r\n100=47\r\n101=abc\r\n102=99999999999\r\n"
                                  "[OverrideArchiveAudioHours]\r\n723=0\r\n100=23.5\r\n");
    CWeeklyInf weekly;
    weekly.setFilename(file);

    struct Case { const char* what; CLogInfo in; bool archive; qint32 day; qint16 hour; };
    const Case cases[] = {
        {"delete override 0 moves one hour", point(sunday, 23), false, sunday + 1, 0},
        {"archive override 0 stays", point(sunday, 23), true, sunday, 23},
        {"delete 47 moves two days", point(sunday + 1, 0), false, sunday + 3, 0},
        {"archive 23.5 + 1 rounds to 24", point(sunday + 1, 0), true, sunday + 2, 0},
        {"text without a number moves one hour", point(sunday + 1, 1), false, sunday + 1, 2},
        {"an overflowing value leaves the point", point(sunday + 1, 2), false, sunday + 1, 2},
        {"no key", point(sunday + 1, 5), false, sunday + 1, 5},
    };
    for (const Case& c : cases) {
        const CLogInfo before = c.in;
        const CLogInfo out = c.archive ? weekly.AdjustArchivePoint(c.in) : weekly.AdjustDeletePoint(c.in);
        EXPECT_EQ(out.DaySerial(), c.day) << c.what;
        EXPECT_EQ(out.HourNumber, c.hour) << c.what;
        // The segment goes back to 1 even in the rows where day and hour stay put.
        EXPECT_EQ(out.SegmentNo, 1) << c.what;
        EXPECT_EQ(c.in, before) << c.what;
    }
}

TEST(CWeeklyInf, WithoutAFileOnlyTheSegmentChanges)
{
    CWeeklyInf weekly;
    // An empty name and a missing file must behave alike, and the same object is pointed at both
    // in turn.
    for (const QString& file : {QString(), QStringLiteral("/nonexistent/weekly.ini")}) {
        weekly.setFilename(file);
        const CLogInfo out = weekly.AdjustDeletePoint(point(40000, 7, 9));
        EXPECT_EQ(out.DaySerial(), 40000);
        EXPECT_EQ(out.HourNumber, 7);
        EXPECT_EQ(out.SegmentNo, 1);
    }
}
