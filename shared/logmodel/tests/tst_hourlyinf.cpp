// The hour information file: segment count, action points and their two text forms.
#include "shared/logmodel/chourlyinf.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"

#include "platform/profile/inifile.h"
#include "shared/logmodel/tests/logmodeltestutil.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using logmodeltest::readBytes;
using logmodeltest::writeBytes;

namespace {

// Tests CHourlyInf, which holds an hour's segment count with its standard, archive and delete
// points, and the CLog setters that write such points straight into the hour's file. The tests put
// a file in a temporary folder, as raw bytes or through Save, load it by passing its name to
// setFilename, and compare the points with expectPoint. A point is a day serial with an hour:
// 38369 is 2005-01-17, and day -1 stands for no action. Points are shared pointers, so a test can
// change one in place before it saves or copies.
std::shared_ptr<CLogInfo> point(qint32 day, qint16 hour)
{
    auto p = std::make_shared<CLogInfo>();
    p->setDaySerial(day);
    p->HourNumber = hour;
    return p;
}

// The null check comes first because the later lines dereference p. ASSERT_TRUE returns from this
// helper alone, so the calling test goes on after a failure. A point read from a date has segment
// 0, while a point of no action has -1 in all three fields.
void expectPoint(const std::shared_ptr<CLogInfo>& p, qint32 day, int hour, int segment)
{
    ASSERT_TRUE(p);
    EXPECT_EQ(p->DaySerial(), day);
    EXPECT_EQ(p->HourNumber, hour);
    EXPECT_EQ(p->SegmentNo, segment);
}

TEST(HourlyInf, SaveWritesBothFormsAndReadsBack)
{
    const QString file = testsupport::makeTempFolder() + QStringLiteral("/090000.INF");
    CHourlyInf inf;
    inf.setFilename(file);
    inf.setSegmentsInHour(120);
    // 38369 is 2005-01-17, and 38409 is forty days later, 2005-02-26.
    inf.setStandardPoint(point(38369, 9));
    inf.setArchivePoint(point(-1, 0));
    inf.setDeletePoint(point(38409, 9));
    ASSERT_TRUE(inf.Save());

    using platform::IniFile;
    // The lookup asks for ActionDates while the new file spells the section Actiondates, so it
    // also relies on section names being matched without regard to case.
    EXPECT_EQ(IniFile::readString(file, QStringLiteral("ActionDates"), QStringLiteral("StandardAudioAt"), {}), QStringLiteral("2005-01-17 09:00"));
    // The hour 0 given with day -1 is not kept: the text is a bare -1, which reads back with hour
    // -1.
    EXPECT_EQ(IniFile::readString(file, QStringLiteral("ActionDates"), QStringLiteral("ArchiveAudioAt"), {}), QStringLiteral("-1"));
    EXPECT_EQ(IniFile::readString(file, QStringLiteral("ActionDates"), QStringLiteral("DeleteAudioAt"), {}), QStringLiteral("2005-02-26 09:00"));
    EXPECT_EQ(IniFile::readString(file, QStringLiteral("Segments"), QStringLiteral("NumSegs"), {}), QStringLiteral("120"));
    EXPECT_FALSE(IniFile::readString(file, QStringLiteral("General"), QStringLiteral("Version"), {}).isEmpty());
    // A new file spells its sections and keys as every reader of these files has always found them.
    EXPECT_EQ(IniFile::sectionNames(file),
              (QStringList{QStringLiteral("General"), QStringLiteral("Actiondates"), QStringLiteral("Segments")}));
    EXPECT_EQ(IniFile::readSection(file, QStringLiteral("Actiondates")),
              (QStringList{QStringLiteral("StandardAudioAt=2005-01-17 09:00"), QStringLiteral("ArchiveAudioAt=-1"),
                           QStringLiteral("DeleteAudioAt=2005-02-26 09:00")}));

    CHourlyInf back;
    // A second object has to load the file, since inf would answer from the values it was given in
    // memory.
    back.setFilename(file);
    EXPECT_EQ(back.SegmentsInHour(), 120);
    // 3600 seconds divided by 120 segments.
    EXPECT_EQ(back.LogSegmentLength(), 30);
    expectPoint(back.StandardPoint(), 38369, 9, 0);
    expectPoint(back.ArchivePoint(), -1, -1, -1);
    expectPoint(back.DeletePoint(), 38409, 9, 0);
}

TEST(HourlyInf, ActionPointTexts)
{
    // Dashes, slashes and the form without separators are accepted, and so are outer spaces; a
    // date without an hour or with further text behind it is not. 2005-02-30 is refused here and
    // not carried on to 2 March, unlike in CLog::GetDayFromSerial.
    const struct { const char* text; qint32 day; int hour; } cases[] = {
        {"2005-01-17 09:00", 38369, 9},
        {"20050117 0900", 38369, 9},      // the form the log's point setters write
        {"2005/01/17 23:00", 38369, 23},
        {" 2005-01-17 00:00 ", 38369, 0},
        {"-1", -1, -1},
        // Malformed points mean no action (and a debug line), never a wrong date.
        {"2005-02-30 09:00", -1, -1},
        {"2005-13-01 09:00", -1, -1},
        {"2005-01-17 25:00", -1, -1},
        {"garbage", -1, -1},
        {"", -1, -1},
        {"2005-01-17", -1, -1},
        {"2005-01-17 09:00 extra", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A malformed text still yields a point object, so callers test for day -1 and not for
        // null.
        const auto p = CHourlyInf::ParseActionPoint(QString::fromLatin1(c.text));
        expectPoint(p, c.day, c.hour, c.day == -1 ? -1 : 0);
    }
    EXPECT_EQ(CHourlyInf::FormatActionPoint(point(38369, 9)), QStringLiteral("2005-01-17 09:00"));
    // The day alone decides: hour 9 is dropped when the day is -1.
    EXPECT_EQ(CHourlyInf::FormatActionPoint(point(-1, 9)), QStringLiteral("-1"));
    // A null point is written as no action, so a point that was never set needs no special case.
    EXPECT_EQ(CHourlyInf::FormatActionPoint(nullptr), QStringLiteral("-1"));
}

TEST(HourlyInf, MissingSectionsAndBadValuesGiveDefaults)
{
    const QString folder = testsupport::makeTempFolder();
    // A NumSegs that is zero, negative, not a number or too large for 32 bits ends at the default
    // of 60. The lower case row expects 120, so the table would also notice a loader that returned
    // 60 without reading.
    const struct { const char* name; QByteArray bytes; int segments; } cases[] = {
        {"empty", "", 60},
        {"no segments", "[General]\r\nVersion=4.0\r\n", 60},
        {"zero", "[Segments]\r\nNumSegs=0\r\n", 60},
        {"negative", "[Segments]\r\nNumSegs=-5\r\n", 60},
        {"huge", "[Segments]\r\nNumSegs=99999999999\r\n", 60},
        {"text", "[Segments]\r\nNumSegs=abc\r\n", 60},
        {"lower case", "[segments]\r\nnumsegs=120\r\n", 120},
        {"binary", QByteArray("\x00\xff\x01[Seg\x00ments]\r\n\x7f=\x80", 17), 60},
        {"bad dates", "[ActionDates]\r\nStandardAudioAt=2005-02-31 09:00\r\nArchiveAudioAt=xyz\r\nDeleteAudioAt=9999-99-99 99:99\r\n", 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = folder + QLatin1Char('/') + QString::fromLatin1(c.name) + QStringLiteral(".INF");
        writeBytes(file, c.bytes);
        CHourlyInf inf;
        inf.setFilename(file);
        EXPECT_EQ(inf.SegmentsInHour(), c.segments);
        // The length is the hour divided by the count, so a zero count let through would show up
        // here.
        EXPECT_GT(inf.LogSegmentLength(), 0);
        // Once a file is there, the points are objects holding -1 even where their section or key
        // is absent. Without a file they stay null, as MissingFileKeepsValues checks.
        expectPoint(inf.StandardPoint(), -1, -1, -1);
        expectPoint(inf.ArchivePoint(), -1, -1, -1);
        expectPoint(inf.DeletePoint(), -1, -1, -1);
    }
}

TEST(HourlyInf, NumSegsZeroWritesADebugLine)
{
    // The capture has to exist before the file is read, or the messages would be missed.
    logmodeltest::DebugCapture debug;
    const QString file = testsupport::makeTempFolder() + QStringLiteral("/090000.INF");
    // The file has a count of zero as well as a 30 February, so a bad count must not stop the
    // action points from being read and reported.
    writeBytes(file, "[Segments]\r\nNumSegs=0\r\n[ActionDates]\r\nDeleteAudioAt=2005-02-30 09:00\r\n");
    CHourlyInf inf;
    inf.setFilename(file);
    EXPECT_EQ(inf.SegmentsInHour(), 60);
    EXPECT_TRUE(debug.text().contains(QStringLiteral("NumSegs out of range"))) << qPrintable(debug.text());
    EXPECT_TRUE(debug.text().contains(QStringLiteral("Malformed action point"))) << qPrintable(debug.text());
}

TEST(HourlyInf, MissingFileKeepsValues)
{
    CHourlyInf inf;
    EXPECT_EQ(inf.SegmentsInHour(), 60);
    // No file has been read yet, so this is a null pointer and not a point of no action.
    EXPECT_FALSE(inf.StandardPoint());
    inf.setSegmentsInHour(96);
    // 3600 / 96 is 37.5 and the fraction is dropped. Unlike CLog::setNumLogSegmentsPerHour, this
    // setter takes a count that does not divide the hour.
    EXPECT_EQ(inf.LogSegmentLength(), 37);
    inf.setSegmentsInHour(0);   // refused
    EXPECT_EQ(inf.SegmentsInHour(), 96);
    inf.setFilename(testsupport::makeTempFolder() + QStringLiteral("/nothere.INF"));
    // Naming a file that does not exist resets nothing: the 96 stays and does not fall back to 60.
    EXPECT_EQ(inf.SegmentsInHour(), 96);
    EXPECT_FALSE(inf.StandardPoint());
    // Saving into a folder that does not exist writes nothing and reports it.
    inf.setFilename(testsupport::makeTempFolder() + QStringLiteral("/no/such/090000.INF"));
    EXPECT_FALSE(inf.Save());
}

TEST(HourlyInf, FileNameCaseDoesNotMatter)
{
    // An hour copied from Windows may carry ".inf" where we write ".INF", or the reverse.
    const QString folder = testsupport::makeTempFolder();
    writeBytes(folder + QStringLiteral("/090000.inf"), "[Segments]\r\nNumSegs=30\r\n[ActionDates]\r\nStandardAudioAt=2005-01-17 09:00\r\n");
    CHourlyInf inf;
    // The name differs from the one on disk in the case of its extension, which matters on a file
    // system that tells the two apart.
    inf.setFilename(folder + QStringLiteral("/090000.INF"));
    EXPECT_EQ(inf.SegmentsInHour(), 30);
    expectPoint(inf.StandardPoint(), 38369, 9, 0);
    // Saving writes into the file that is there instead of making a second one.
    inf.DeletePoint()->setDaySerial(38400);
    // The file has no DeleteAudioAt, so the point held hour -1 and needs an hour as well as a day.
    // Both changes go to the object that inf holds, without a call to setDeletePoint.
    inf.DeletePoint()->HourNumber = 9;
    ASSERT_TRUE(inf.Save());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("090000.inf")});
    CHourlyInf back;
    back.setFilename(folder + QStringLiteral("/090000.inf"));
    expectPoint(back.DeletePoint(), 38400, 9, 0);
}

TEST(HourlyInf, CopyIsIndependentAndRereadsTheFile)
{
    const QString file = testsupport::makeTempFolder() + QStringLiteral("/100000.INF");
    CHourlyInf inf;
    inf.setFilename(file);
    inf.setStandardPoint(point(38369, 10));
    inf.setArchivePoint(point(38400, 10));
    inf.setDeletePoint(point(38500, 10));
    inf.setSegmentsInHour(30);
    ASSERT_TRUE(inf.Save());
    // The file still says 38369, so the 38370 expected from the copy shows that it took the day
    // from memory and not from disk.
    inf.StandardPoint()->setDaySerial(38370);   // changed in memory only
    const auto copy = inf.Copy();
    expectPoint(copy->StandardPoint(), 38370, 10, 0);
    expectPoint(copy->ArchivePoint(), 38400, 10, 0);
    // The original must stay at 38400, which would fail if both objects shared one CLogInfo.
    copy->ArchivePoint()->setDaySerial(1);
    EXPECT_EQ(inf.ArchivePoint()->DaySerial(), 38400);
    EXPECT_EQ(copy->SegmentsInHour(), 30);
}

TEST(HourlyInf, LogPointSettersKeepNoActionAndWriteTheirForm)
{
    const QString file = testsupport::makeTempFolder() + QStringLiteral("/090000.INF");
    // The keys start in three states: a date, no action and absent. Just the first is replaced by
    // its setter.
    writeBytes(file, "[Actiondates]\r\nStandardAudioAt=2005-01-17 09:00\r\nArchiveAudioAt=-1\r\n");
    CLog log;
    log.LoadDefaults(LogSettings::LogSettingsGroup);
    // 38371 is 2005-01-19, so with hour 14 the setters write 20050119 1400, without the dashes and
    // colon of FormatActionPoint.
    const auto p = point(38371, 14);
    log.SetStandardPoint(file, nullptr, p.get());
    log.SetArchivePoint(file, nullptr, p.get());
    log.SetDeletePoint(file, nullptr, p.get());   // key missing: nothing written
    using platform::IniFile;
    EXPECT_EQ(IniFile::readString(file, QStringLiteral("ActionDates"), QStringLiteral("StandardAudioAt"), {}), QStringLiteral("20050119 1400"));
    EXPECT_EQ(IniFile::readString(file, QStringLiteral("ActionDates"), QStringLiteral("ArchiveAudioAt"), {}), QStringLiteral("-1"));
    // The fallback text tells an absent key from one that is present but empty.
    EXPECT_EQ(IniFile::readString(file, QStringLiteral("ActionDates"), QStringLiteral("DeleteAudioAt"), QStringLiteral("missing")), QStringLiteral("missing"));
    // Both forms read back as the same point.
    CHourlyInf inf;
    inf.setFilename(file);
    expectPoint(inf.StandardPoint(), 38371, 14, 0);
    // A point of no action written over a date gives "-1", not a date before 1900.
    log.SetStandardPoint(file, nullptr, point(-1, 0).get());
    EXPECT_EQ(IniFile::readString(file, QStringLiteral("ActionDates"), QStringLiteral("StandardAudioAt"), {}), QStringLiteral("-1"));
}

TEST(HourlyInf, LogPointSettersWriteIntoTheFileWhateverItsCase)
{
    // The mixed spelling .Inf shows that trying the extension in plain upper and lower case is not
    // enough; the match has to ignore case.
    const struct { const char* onDisk; const char* given; } cases[] = {
        {"090000.inf", "090000.INF"},
        {"090000.INF", "090000.inf"},
        {"090000.Inf", "090000.INF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.onDisk);
        const QString folder = testsupport::makeTempFolder();
        // Both keys hold dates, because a setter leaves a key at -1 or an absent one alone and the
        // rows would then prove nothing.
        writeBytes(folder + QLatin1Char('/') + QLatin1String(c.onDisk),
                   "[ActionDates]\r\nStandardAudioAt=2005-01-17 09:00\r\nArchiveAudioAt=2005-01-18 09:00\r\n");
        CLog log;
        log.LoadDefaults(LogSettings::LogSettingsGroup);
        const auto p = point(38371, 14);
        log.SetStandardPoint(folder + QLatin1Char('/') + QLatin1String(c.given), nullptr, p.get());
        log.SetArchivePoint(folder + QLatin1Char('/') + QLatin1String(c.given), nullptr, p.get());
        // A write under the given spelling would show up here as a second file.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QString::fromLatin1(c.onDisk)});
        CHourlyInf inf;
        inf.setFilename(folder + QLatin1Char('/') + QLatin1String(c.given));
        expectPoint(inf.StandardPoint(), 38371, 14, 0);
        expectPoint(inf.ArchivePoint(), 38371, 14, 0);
    }
}

}  // namespace
