// The file list of one log over a span: hour and segment patterns, progress.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include "capture/shell/periphery/core/supportfilelist.h"
#include "platform/clock/clock.h"
#include "platform/widgetry/iprogress.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"

namespace {

// Checks the file list that Server::GetLogSupportFiles builds for a log folder and a time span.
// The list is one string of paths and patterns, each ended by a NUL character. makeLog writes a
// settings file with the wanted number of segments per hour, at() gives UTC times, and
// RecordingProgress keeps the reported values in order so that their course can be checked
// afterwards. The fixture sets the clock's time zone to UTC before each test, which makes the
// expected folder names plain UTC hours.
struct RecordingProgress : IProgress {
    QList<qint32> values;
    qint32 Max() const override { return 100; }
    void setMax(qint32) override {}
    qint32 Min() const override { return 0; }
    void setMin(qint32) override {}
    qint32 Value() const override { return values.isEmpty() ? 0 : values.last(); }
    void setValue(qint32 v) override { values << v; }
};

// Writes only the settings file, so the expected patterns follow from the span and
// SegmentsPerHour, not from recordings on disk. The QFile closes as the function returns, which
// flushes the text before the caller has the list built.
QString makeLog(int segmentsPerHour)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("log"));
    QFile ini(QDir(folder).filePath(QStringLiteral("Arvo.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[LogSettings]\r\nSegmentsPerHour=%1\r\n").arg(segmentsPerHour).toLatin1());
    return folder;
}

QDateTime at(int day, int h, int m, int s = 0)
{
    return QDateTime(QDate(2025, 1, day), QTime(h, m, s), QTimeZone::utc());
}

struct SupportFileList : ::testing::Test {
    void SetUp() override { platform::Clock::setTimeZone(QTimeZone::utc()); }
};

}  // namespace

TEST_F(SupportFileList, PatternsForSpans)
{
    // Each hour touched gives one "hh0000.*" pattern, and audio adds one "hhmmss?.*" per segment
    // start. With 4 segments of 900 s, 10:05 to 10:40 takes the starts 10:00, 10:15 and 10:30. The
    // end is exclusive: a span ending at exactly 10:30 leaves out 103000. With 120 segments of 30
    // s, 10:00:31 falls back to the start 10:00:30.
    const struct {
        const char* what;
        int segments;
        QDateTime start, end;
        bool audio;
        QStringList expected;   // relative to the log folder, after the settings file
    } cases[] = {
        {"inside one hour", 4, at(15, 10, 5), at(15, 10, 40), true,
         {"20250115/1000/100000.*", "20250115/1000/100000?.*", "20250115/1000/101500?.*", "20250115/1000/103000?.*"}},
        {"ending on a segment start", 4, at(15, 10, 0), at(15, 10, 30), true,
         {"20250115/1000/100000.*", "20250115/1000/100000?.*", "20250115/1000/101500?.*"}},
        {"across midnight", 4, at(15, 23, 50), at(16, 0, 10), true,
         {"20250115/2300/230000.*", "20250115/2300/234500?.*", "20250116/0000/000000.*", "20250116/0000/000000?.*"}},
        {"data only", 4, at(15, 10, 5), at(15, 11, 20), false, {"20250115/1000/100000.*", "20250115/1100/110000.*"}},
        {"shorter than half a segment", 4, at(15, 10, 5, 0), at(15, 10, 5, 10), true,
         {"20250115/1000/100000.*", "20250115/1000/100000?.*"}},
        {"one segment an hour", 1, at(15, 9, 59), at(15, 11, 1), true,
         {"20250115/0900/090000.*", "20250115/0900/090000?.*", "20250115/1000/100000.*", "20250115/1000/100000?.*",
          "20250115/1100/110000.*", "20250115/1100/110000?.*"}},
        {"seconds segments", 120, at(15, 10, 0, 31), at(15, 10, 1, 0), true,
         {"20250115/1000/100000.*", "20250115/1000/100030?.*"}},
    };
    for (const auto& c : cases) {
        const QString log = makeLog(c.segments);
        RecordingProgress progress;
        const QString list = Server::GetLogSupportFiles(log, c.start, c.end, c.audio, &progress);
        // The closing NUL makes split() give an empty last piece, which removeLast() drops.
        // Without this check a missing NUL would cost a real path instead.
        ASSERT_TRUE(list.endsWith(QChar(0))) << c.what;
        QStringList pieces = list.split(QChar(0));
        pieces.removeLast();
        QStringList expected{QDir(log).filePath(QStringLiteral("Arvo.ini"))};
        for (const QString& e : c.expected)
            expected << QDir(log).filePath(e);
        EXPECT_EQ(pieces, expected) << c.what;
        ASSERT_FALSE(progress.values.isEmpty()) << c.what;
        EXPECT_EQ(progress.values.first(), 0) << c.what;
        EXPECT_EQ(progress.values.last(), 100) << c.what;
        // Values may repeat but must not fall; as the first is 0, none can be negative.
        for (int i = 1; i < progress.values.size(); ++i) {
            EXPECT_GE(progress.values[i], progress.values[i - 1]) << c.what;
            EXPECT_LE(progress.values[i], 100) << c.what;
        }
    }
}

TEST_F(SupportFileList, ShortSpanReportsDoneWithoutDividingByZero)
{
    // The span is 10 s against segments of 900 s, so a segment count rounded from its length would
    // be 0.
    RecordingProgress progress;
    Server::GetLogSupportFiles(makeLog(4), at(15, 10, 5, 0), at(15, 10, 5, 10), true, &progress);
    // 0 at the start, 100 for the one segment listed, 100 at the end.
    EXPECT_EQ(progress.values, (QList<qint32>{0, 100, 100}));
}

TEST_F(SupportFileList, MissingLogFolderStillListsItsPatterns)
{
    // This path is never created, so there is no settings file to read either. Only the settings
    // path and the hour pattern are checked, as neither depends on a segment count. The null
    // progress must be accepted too.
    const QString gone = QDir(testsupport::makeTempFolder()).filePath(QStringLiteral("no such log"));
    const QString list = Server::GetLogSupportFiles(gone, at(15, 10, 5), at(15, 10, 10), true, nullptr);
    EXPECT_TRUE(list.startsWith(gone + QStringLiteral("/Arvo.ini") + QChar(0)));
    EXPECT_TRUE(list.contains(gone + QStringLiteral("/20250115/1000/100000.*")));
}

TEST_F(SupportFileList, StoredTimeIgnoresSummerTime)
{
    // Folders are named in standard time: 10:05 summer time in London is 09:05 stored.
    platform::Clock::setTimeZone(QTimeZone("Europe/London"));
    const QString log = makeLog(1);
    const QTimeZone london("Europe/London");
    const QString list = Server::GetLogSupportFiles(log, QDateTime(QDate(2025, 7, 1), QTime(10, 5), london),
                                                    QDateTime(QDate(2025, 7, 1), QTime(10, 6), london), false, nullptr);
    EXPECT_TRUE(list.contains(QStringLiteral("/20250701/0900/090000.*"))) << list.toStdString();
    // The time zone is shared by the process, so it is put back for whatever runs next; a failed
    // EXPECT does not skip this line.
    platform::Clock::setTimeZone(QTimeZone::utc());
}
