// Names of a log's day folders, hour folders and segment files, and reading them back as positions.
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"

#include "platform/errors/raisederror.h"

#include <QDate>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Checks how CLog turns a day serial, an hour and a segment number into folder and file names, and
// how it reads them back from names and paths. Serials count days from 1899-12-30, which makes
// 38367 the day 2005-01-15. Segment names depend on the number of segments per hour held by the
// log, so that is set before names are asked for, and the same count is needed to turn a name back
// into its segment. Name methods ending in LI take a CLogInfo, and those ending in SD take a day
// with seconds.
qint32 serialOf(int y, int m, int d)
{
    return qint32(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

// An expected name in hour 9; segment counts from 0.
struct SegmentName {
    int segmentsPerHour;
    int segment;
    const char* name;
};

// At 80 an hour a segment lasts 45 seconds, so segment 3 starts 135 seconds in and is named
// 090215. At 40 an hour the name is not the start time: the minutes go up by one per segment, so
// segment 3, which starts at 270 seconds, is expected as 090330. Do not work out new rows for such
// counts from the clock alone.
const SegmentName kNames[] = {
    {60, 0, "090000"}, {60, 1, "090100"}, {60, 59, "095900"},
    {120, 1, "090030"}, {120, 2, "090100"}, {120, 119, "095930"},
    {40, 1, "090130"}, {40, 2, "090200"}, {40, 3, "090330"}, {40, 39, "093930"},
    {80, 1, "090045"}, {80, 3, "090215"}, {80, 79, "095915"},
    {12, 1, "090500"}, {12, 11, "095500"}, {1, 0, "090000"},
};

TEST(Naming, SegmentBaseNames)
{
    for (const SegmentName& c : kNames) {
        SCOPED_TRACE(testing::Message() << c.segmentsPerHour << " an hour, segment " << c.segment);
        CLog log;
        log.setNumLogSegmentsPerHour(c.segmentsPerHour);
        EXPECT_EQ(log.GetBaseFileName(9, qint16(c.segment)), QString::fromLatin1(c.name));
        CLogInfo li;
        li.setDaySerial(38367);
        li.HourNumber = 9;
        li.SegmentNo = qint16(c.segment);
        EXPECT_EQ(log.GetBaseFileNameLI(li), QString::fromLatin1(c.name));
        // The hour's own file name ignores the segment.
        EXPECT_EQ(log.GetHourFileNameLI(li), QStringLiteral("090000"));
    }
}

TEST(Naming, EverySegmentOfAnHourHasItsOwnNameAndReadsBack)
{
    // These counts all divide 3600; the setter would refuse another one and the first ASSERT would
    // end the test.
    for (int perHour : {60, 120, 40, 80, 1, 30, 45, 12}) {
        SCOPED_TRACE(perHour);
        CLog log;
        ASSERT_EQ(log.setNumLogSegmentsPerHour(perHour), perHour);
        ASSERT_EQ(perHour * log.LogSegmentLength(), 3600);
        // Names have to be unique within one count, so the set starts empty for each.
        QSet<QString> names;
        for (int s = 0; s < perHour; ++s) {
            const QString name = log.GetBaseFileName(9, qint16(s));
            ASSERT_EQ(name.size(), 6) << qPrintable(name);
            EXPECT_FALSE(names.contains(name)) << qPrintable(name);
            names.insert(name);
            // mid(2) cuts off the hour, as the reader takes minutes and seconds alone: at 60 an
            // hour 091500 becomes 1500 and must give 15.
            EXPECT_EQ(log.GetSegmentFromBaseName(name.mid(2)), s) << qPrintable(name);
        }
    }
}

TEST(Naming, BadBaseNamesAreNoSegment)
{
    CLog log;
    log.setNumLogSegmentsPerHour(60);
    // At 60 an hour the valid texts are whole minutes from 0000 to 5900. 0030 and 5959 lie inside
    // a segment but do not name one, and 6000 is past the hour.
    for (const char* text : {"0030", "6000", "abcd", "001", "00000", "", "-100", "5959"})
        EXPECT_EQ(log.GetSegmentFromBaseName(QString::fromLatin1(text)), -1) << text;
    EXPECT_EQ(log.GetSegmentFromBaseName(QStringLiteral("5900")), 59);
}

TEST(Naming, SegmentLengthDividesTheHour)
{
    // Counts that do not divide the hour (7, 96) would give segments whose names and boundaries
    // disagree: they are refused and the count stays.
    const struct { int perHour; int stored; int length; } cases[] = {
        {60, 60, 60}, {120, 120, 30}, {40, 40, 90}, {1, 1, 3600}, {16, 16, 225},
        {7, 16, 225}, {96, 16, 225}, {119, 16, 225}, {500, 120, 30}, {0, 1, 3600},
    };
    // One log serves all rows and their order matters: 7, 96 and 119 give 16 because the row
    // before them stored 16. The count is limited to 1 to 120 before the division is tested, so
    // 500 becomes 120 and is not refused.
    CLog log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.perHour);
        EXPECT_EQ(log.setNumLogSegmentsPerHour(c.perHour), c.stored);
        EXPECT_EQ(log.NumLogSegmentsPerHour(), c.stored);
        EXPECT_EQ(log.LogSegmentLength(), c.length);
    }
    CLog fresh;   // never set: read as 60 an hour
    // This has to come before the length is asked for, because LogSegmentLength stores the 60 it
    // falls back to.
    EXPECT_EQ(fresh.NumLogSegmentsPerHour(), 0);
    EXPECT_EQ(fresh.LogSegmentLength(), 60);
    EXPECT_EQ(fresh.NumLogSegmentsPerHour(), 60);   // and from then on it is 60
}

TEST(Naming, SegmentsPerHourClamps)
{
    CLog log;
    // The setter returns the count now in force, not the one asked for.
    EXPECT_EQ(log.setNumLogSegmentsPerHour(0), 1);
    EXPECT_EQ(log.NumLogSegmentsPerHour(), 1);
    EXPECT_EQ(log.setNumLogSegmentsPerHour(500), 120);
    EXPECT_EQ(log.setNumLogSegmentsPerHour(-3), 1);
}

TEST(Naming, FoldersAndHourFiles)
{
    CLog log;
    log.LoadDefaults(LogSettings::LogSettingsGroup);
    EXPECT_EQ(log.GetDateFolder(38367), QStringLiteral("20050115"));
    EXPECT_EQ(log.GetHourFolder(38367, 5), QStringLiteral("20050115/0500"));
    // Hour 24 is written as it stands and not carried to the next day, although GetLIFromFileName
    // refuses a 2400 folder.
    EXPECT_EQ(log.GetHourFolder(38367, 24), QStringLiteral("20050115/2400"));
    EXPECT_EQ(log.GetHourFileName(9), QStringLiteral("090000"));
    // Segment -1 puts question marks in place of the minutes and seconds.
    EXPECT_EQ(log.GetBaseFileName(9, -1), QStringLiteral("09????"));
    CLogInfo li;
    li.setDaySerial(38367);
    li.HourNumber = 13;
    EXPECT_EQ(log.GetHourFolderLI(li), QStringLiteral("20050115/1300"));
    EXPECT_EQ(log.GetDateFolderLI(li), QStringLiteral("20050115"));
}

TEST(Naming, FromSDate)
{
    CLog log;
    log.LoadDefaults(LogSettings::LogSettingsGroup);
    // 3599.5 s becomes 3600 before the division: the next hour.
    EXPECT_EQ(log.GetHourFolderSD(SDate{38367, 3599.5f}), QStringLiteral("20050115/0100"));
    EXPECT_EQ(log.GetHourFolderSD(SDate{38367, 3599.4f}), QStringLiteral("20050115/0000"));
    // 910 seconds into hour 9 lies in segment 15; the last 10 seconds do not show in the name.
    EXPECT_EQ(log.GetBaseFileNameSD(SDate{38367, 9 * 3600 + 15 * 60 + 10}), QStringLiteral("091500"));
    EXPECT_EQ(log.GetHourFileNameSD(SDate{38367, 9 * 3600 + 15 * 60 + 10}), QStringLiteral("090000"));
    log.setNumLogSegmentsPerHour(40);
    // 275 / 90 is 3 with the rest dropped, and segment 3 is named 090330 at this count, as in
    // kNames.
    EXPECT_EQ(log.GetBaseFileNameSD(SDate{38367, 9 * 3600 + 275}), QStringLiteral("090330"));
}

TEST(Naming, DayFromSerial)
{
    CLog log;
    // A text that is not exactly eight digits gives 0, so the letter O and the leading minus are
    // refused even at the right length. In 20051340 month 13 becomes January 2006, and its 40th
    // day is 9 February.
    const struct { const char* text; qint32 day; } cases[] = {
        {"20050115", 38367},
        {"20000101", 36526},
        {"2005011", 0},
        {"2005O115", 0},
        {"200501155", 0},
        {"", 0},
        {"-2005011", 0},
        {"20051340", serialOf(2006, 2, 9)},   // month and day carry on
        {"20050229", serialOf(2005, 3, 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(log.GetDayFromSerial(QString::fromLatin1(c.text)), c.day) << c.text;
}

TEST(Naming, PositionFromPath)
{
    CLog log;
    // Day and hour come from the two folders above the file, with either kind of slash; the last
    // part need not be a segment name. The hour folder must be four digits with an hour below 24,
    // and its minutes are ignored, so 0930 gives 9.
    const struct { const char* path; bool found; int hour; } cases[] = {
        {"D:\\Logs\\Studio1\\20050115\\0900\\091500a.wav", true, 9},
        {"/srv/logs/Studio1/20050115/0900/090000.INF", true, 9},
        {"/srv/logs/Studio1/20050115/2300/x", true, 23},
        {"20050115/0930/anything", true, 9},
        {"/srv/logs/Studio1/20050115/2400/090000.inf", false, 0},
        {"/srv/logs/Studio1/20050115/900/090000.inf", false, 0},
        {"/srv/logs/Studio1/2005011/0900/090000.inf", false, 0},
        {"/srv/logs/Studio1/20050115/09x0/090000.inf", false, 0},
        {"0900/091500a.wav", false, 0},
        {"091500a.wav", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto li = log.GetLIFromFileName(QString::fromLatin1(c.path));
        ASSERT_EQ(li != nullptr, c.found);
        if (li) {
            EXPECT_EQ(li->DaySerial(), 38367);
            EXPECT_EQ(li->HourNumber, c.hour);
            // The segment is 0 even for 091500a.wav, as it is not taken from the file name.
            EXPECT_EQ(li->SegmentNo, 0);
        }
    }
}

TEST(Naming, OutputNumberOfAnAudioFile)
{
    CLog log;
    EXPECT_EQ(log.GetAudioFileOutputNum(QStringLiteral("D:\\Logs\\Studio1\\20050115\\0900\\091500b.mp3")), 1);
    EXPECT_EQ(log.GetAudioFileOutputNum(QStringLiteral("/logs/20050115/0900/091500a.wav")), 0);
    EXPECT_EQ(log.GetAudioFileOutputNum(QStringLiteral("/logs/20050115/0900/091500C.WAV")), 2);
    // The seventh character counts from A without regard to case, so b gives 1. The digit 1 gives
    // 49 - 65 = -16, so the result can be negative.
    EXPECT_EQ(log.GetAudioFileOutputNum(QStringLiteral("0915001.wav")), -16);
    // These base names are not seven characters long: six in 090000, nine in 0915001ab and none in
    // the empty text.
    for (const char* name : {"/logs/20050115/0900/090000.inf", "090000.INF", "0915001ab.wav", ""}) {
        SCOPED_TRACE(name);
        try {
            // The result is dropped because returning at all is the failure; FAIL is reached when
            // nothing was thrown.
            log.GetAudioFileOutputNum(QString::fromLatin1(name));
            FAIL() << "no error";
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Number, CLog::errNotAudioFile);
            EXPECT_EQ(e.Description, QStringLiteral("Not an audio file"));
            EXPECT_EQ(e.Source, QStringLiteral("CLog.GetFileOutputNum"));
        }
    }
}

}  // namespace
