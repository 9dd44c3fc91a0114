// Arvo.ini: saving and loading every group, lenient reading, files written on Windows, bad files.
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "shared/logmodel/logsettinglist.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logmodel/settingsfilewatch.h"

#include "platform/profile/inifile.h"
#include "shared/logmodel/tests/logmodeltestutil.h"
#include "shared/logtypes/chardwareline.h"
#include "shared/logtypes/cserial.h"
#include "testsupport/testsandbox.h"

#include "platform/widgetry/generalutilities.h"
#include "shared/audiofiles/avaudio.h"
#include "platform/errors/raisederror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

using logmodeltest::DebugCapture;
using logmodeltest::readBytes;
using logmodeltest::writeBytes;
using platform::IniFile;

namespace {

// Day serial, hour and segment joined with slashes, so that one comparison covers all three and a
// failure shows them together. 09:15 on day 38367 at 60 segments an hour reads 38367/9/15; a log
// with no recorded position reads -1/-1/-1.
QString pos(const CLogInfo& li)
{
    return QStringLiteral("%1/%2/%3").arg(li.DaySerial()).arg(li.HourNumber).arg(li.SegmentNo);
}

// The settings of one save group as text, for comparing two logs.
QString group(CLog& log, int bit)
{
    // A bit without a case below gives an empty text, so comparing two logs by such a bit would
    // pass without checking anything. Add a case here for each new bit put into kGroups.
    QStringList v;
    switch (bit) {
    case 1:
        v << log.Name();
        break;
    case 2:
        // The GUID belongs to this group, so two logs agree here only if one was loaded from the
        // other's file or was given its GUID.
        v << log.description << log.AltCommentLoc() << log.SchedulerLogFileName << log.GUID();
        break;
    case 4:
        v << QString::number(log.NumLogSegmentsPerHour()) << QString::number(log.StandardHours())
          << QString::number(log.ArchiveHours()) << QString::number(log.DeleteHours())
          << QString::number(log.AllowClientAccess) << QString::number(log.MinAllowedLog)
          << QString::number(log.MaxAllowedLog);
        break;
    case 8:
        // The count goes in first, so that logs with different numbers of outputs differ even
        // where the outputs they share are alike.
        v << QString::number(log.OutputFormatCount());
        for (int i = 0; i < log.OutputFormatCount(); ++i) {
            const auto out = log.AudioFormat(i);
            v << out->FormatName();
            // A missing period object gives "none", which differs from a period of type -1: that
            // one is an object standing for no audio.
            for (int p = 0; p < 3; ++p)
                v << (out->Period(p) ? out->Period(p)->CommonFormat().FormatText() + QString::number(out->Period(p)->FormatType()) : QStringLiteral("none"));
        }
        break;
    case 0x10:
        // The lines of three units, numbered 0 to 15, 100 to 115 and 200 to 215. These are the
        // ones the file can hold; lines such as 20 or 40 are not compared here and need a check of
        // their own.
        for (int unit = 0; unit < 3; ++unit) {
            for (int k = 0; k < 16; ++k) {
                const auto line = log.HardwareLines(unit * 100 + k);
                // The description and colour of a line that is not logged are left out, because a
                // save does not write them and a loaded log could not match them.
                if (line->IsLogged())
                    v << QStringLiteral("%1:%2:%3").arg(unit * 100 + k).arg(line->Description()).arg(line->Colour());
            }
        }
        break;
    case 0x20:
        v << QString::number(log.SilenceDetect()) << QString::number(log.InvertSilences())
          << QString::number(log.SDThreshold()) << QString::number(log.SDPeriod()) << QString::number(log.SDMode())
          << QString::number(log.SilenceAlarm()) << QString::number(log.SAHWLine())
          << QString::number(log.SAHWLinePeriod()) << log.SAEmailAddress << QString::number(log.SAEmailType());
        break;
    case 0x40:
        v << QString::number(log.ZIREnabled()) << log.ZIRServiceName << log.ZIRServicePassword()
          << QString::number(log.ZIRPassThru) << log.ZIRPassIPAddr() << log.ZIRPassServiceName
          << log.ZIRPassServicePassword;
        break;
    case 0x100:
        v << pos(log.FirstLog);
        break;
    case 0x200:
        v << pos(log.LastLog);
        break;
    case 0x400:
        v << QString::number(log.SerialCount());
        // Serials are numbered from 1 up to and including the count, whereas the outputs above
        // count from 0.
        for (int i = 1; i <= log.SerialCount(); ++i)
            v << QString::number(log.Serial(i)->IsLogged) + log.Serial(i)->Description + QLatin1Char('|') + log.Serial(i)->ServiceTags;
        break;
    }
    // The text is only compared and is not split again, so a value may hold the separator itself,
    // as the pass-through password set in fill does.
    return v.join(QLatin1Char(';'));
}

// The bits that group() knows. The two ends of the recorded range are listed apart as 0x100 and
// 0x200, and 0x800 is missing because it switches the defaults on before a load and holds no
// settings of its own.
const int kGroups[] = {1, 2, 4, 8, 0x10, 0x20, 0x40, 0x100, 0x200, 0x400};

// A log with a value differing from the defaults in every setting the file holds.
void fill(CLog& log)
{
    // What is not set below, such as the name of output A, keeps a known value this way.
    log.LoadDefaults(LogSettings::All);
    log.setName(QStringLiteral("Studio One"));
    log.description = QStringLiteral("Main studio output");
    log.setAltCommentLoc(QStringLiteral("/srv/comments/one"));
    log.SchedulerLogFileName = QStringLiteral("YYYYMMDD.TXT");
    // 120 an hour makes segments of 30 seconds. The positions further down depend on it: segment
    // 119 exists only at this count.
    log.setNumLogSegmentsPerHour(120);
    log.setStandardHours(24);
    log.setArchiveHours(200);
    log.setDeleteHours(2000);
    log.AllowClientAccess = true;
    log.MinAllowedLog = 500;
    log.MaxAllowedLog = 3000;
    // The count comes before the outputs it makes room for: outputs 1 and 2 are changed in the
    // next lines.
    log.setOutputFormatCount(3);
    log.AudioFormat(1)->setFormatName(QStringLiteral("Web copy"));
    // Output C gets its own copy of the format that output A has for period 2. With it, period 0
    // of output C has a section in the file, OutputFormat0c, while output B has none.
    log.AudioFormat(2)->setPeriod(0, log.AudioFormat(0)->Period(2)->Copy());
    log.HardwareLines(0)->setIsLogged(true);
    log.HardwareLines(0)->setDescription(QStringLiteral("Mic 1"));
    log.HardwareLines(15)->setIsLogged(true);
    log.HardwareLines(15)->setColour(0x00FF00);
    log.HardwareLines(115)->setIsLogged(true);
    log.HardwareLines(115)->setDescription(QStringLiteral("Door"));
    // As a signed 32-bit number this is -2147483643, so reading it back has to accept a minus sign
    // and return the same bits.
    log.HardwareLines(115)->setColour(0x80000005u);   // a system colour: written as a negative number
    log.HardwareLines(207)->setIsLogged(true);
    // Off is the value that differs here, since detection is on by default.
    log.setSilenceDetect(false);
    log.setInvertSilences(true);
    log.setSDThreshold(12);
    log.setSDPeriod(300);
    log.setSDMode(2);
    log.setSilenceAlarm(true);
    log.setSAHWLine(true);
    log.setSAHWLinePeriod(30);
    log.SAEmailAddress = QStringLiteral("ops@example.org");
    log.setSAEmailType(5);
    log.setZIREnabled(true);
    log.ZIRServiceName = QStringLiteral("STUDIO1");
    log.setZIRServicePassword(QStringLiteral("Zir-pass 1"));
    log.ZIRPassThru = true;
    log.setZIRPassIPAddr(QStringLiteral("192.0.2.7"));
    log.ZIRPassServiceName = QStringLiteral("UPSTREAM");
    // The equals sign and the semicolon mean something in an INI file, so this value shows whether
    // the stored form gets through the key=value syntax unharmed.
    log.ZIRPassServicePassword = QStringLiteral("Up=stream;2");
    // Day 38367 is 15 January 2005. Segment 31 at 30 seconds each begins 930 seconds into the
    // hour, so this position is written as 20050115 091530.
    log.FirstLog.setDaySerial(38367);
    log.FirstLog.HourNumber = 9;
    log.FirstLog.SegmentNo = 31;
    // Two days later, in the last segment of the day: 119 times 30 seconds is 59:30, so both hour
    // and segment stand at their upper limit.
    log.LastLog.setDaySerial(38369);
    log.LastLog.HourNumber = 23;
    log.LastLog.SegmentNo = 119;
    // Serial 2 stays untouched between two that are set, and serial 3 has a description without
    // being logged. Unlike the logic lines, a serial's texts are saved whether it is logged or
    // not.
    log.setSerialCount(3);
    log.Serial(1)->IsLogged = true;
    log.Serial(1)->Description = QStringLiteral("Playout");
    log.Serial(1)->ServiceTags = QStringLiteral("NOW,NEXT");
    log.Serial(3)->Description = QStringLiteral("RDS");
}

// Googletest builds a new fixture object for each test, so each one starts with its own folder,
// and no settings file is in it until the test makes one.
class SettingsFile : public testing::Test {
protected:
    QString m_folder = testsupport::makeTempFolder(QStringLiteral("log"));
    // The usual spelling of the name, for tests that write or read the file directly. A test with
    // a file named ARVO.INI builds its own path.
    QString file() const { return m_folder + QStringLiteral("/Arvo.ini"); }
};

// The main round trip: fill, save and load into a fresh log, then compare group by group, so that
// a failure names the group whose value was lost.
TEST_F(SettingsFile, SaveAllThenLoadAllGivesEverySettingBack)
{
    // The Active key belongs to none of the groups, so a save of all of them has to leave it where
    // it is. The check after the loop looks for it.
    writeBytes(file(), "[General]\r\nActive=1\r\n");
    CLog source;
    fill(source);
    ASSERT_TRUE(source.SaveLog(m_folder, LogSettings::All));
    CLog loaded;
    ASSERT_TRUE(loaded.LoadLog(m_folder, LogSettings::All));
    for (int bit : kGroups)
        EXPECT_EQ(group(loaded, bit), group(source, bit)) << "group " << bit;
    EXPECT_EQ(IniFile::readString(file(), QStringLiteral("General"), QStringLiteral("Active"), {}), QStringLiteral("1"));
    // Loading the same file twice changes nothing, and saving it again writes the same bytes.
    const QByteArray first = readBytes(file());
    // The second save comes from the loaded log and not from the source, so equal bytes also show
    // that loading changed no value into another spelling.
    ASSERT_TRUE(loaded.SaveLog(m_folder, LogSettings::All));
    EXPECT_EQ(readBytes(file()), first);
}

// The one list of single values drives load, defaults, save and take-over: taken over value by
// value it gives every member of the table above, and fill sets each value it lists apart from the
// defaults, so that the round trips here go through every one of them.
TEST_F(SettingsFile, TheListOfValuesCoversEveryMemberOfTheTable)
{
    CLog filled;
    fill(filled);
    CLog defaults;
    defaults.LoadDefaults(LogSettings::All);
    for (const LogSettingValue& v : LogSettingList::values()) {
        SCOPED_TRACE(v.key.toStdString());
        // The address is compared and not the content: if two entries shared a section and key,
        // find could return only one of them and the check would fail for the other. The key is
        // passed in lower case, the section as it stands.
        EXPECT_TRUE(LogSettingList::find(v.section, v.key.toLower()) == &v) << "one value for each key";
        // Entries without a take function are not carried from log to log and may stay at their
        // default in fill.
        if (v.take) {
            EXPECT_NE(v.save(filled), v.save(defaults)) << "fill leaves it at its default";
        }
        if (v.defaultText) {
            EXPECT_TRUE(v.load) << "a default is loaded as the file's text";
        }
    }
    // The groups made up of single values. Outputs, logic lines, serials and positions are
    // compared by the round trips of the other tests.
    for (int bit : {int(LogSettings::Name), int(LogSettings::General), int(LogSettings::LogSettingsGroup),
                    int(LogSettings::Silence), int(LogSettings::Zir)}) {
        // The target starts from the defaults, which the loop above has shown to differ from the
        // filled log, so a value that take leaves out shows up in the comparison.
        CLog taken;
        taken.LoadDefaults(LogSettings::All);
        LogSettingList::take(taken, filled, bit);
        EXPECT_EQ(group(taken, bit), group(filled, bit)) << "group " << bit;
        // Loaded from the list's stored texts as LoadLog loads them.
        CLog loaded;
        loaded.LoadDefaults(LogSettings::All);
        // Each value goes from the filled log to its stored text and back with no file between, so
        // a failure here points at the list entry and not at the INI reading or writing.
        for (const LogSettingValue* v : LogSettingList::of(bit)) {
            if (v->load)
                v->load(loaded, v->save(filled));
        }
        EXPECT_EQ(group(loaded, bit), group(filled, bit)) << "group " << bit;
    }
}

// Saves one group at a time into an empty folder. The sections found show that no other group was
// written, and the load shows that the group is complete by itself.
TEST_F(SettingsFile, EachSaveBitWritesOnlyItsSectionsAndLoadsBack)
{
    // loadBits can differ from the saved bit. The name is read together with the general values,
    // so bit 1 loads with 2, and the outputs need 2 as well because OutputCount stands in
    // [General]. In section names the digit is the period and the letter the output:
    // OutputFormat0c is period 0 of output C.
    const struct { int bit; int loadBits; QStringList sections; } cases[] = {
        {1, 2, {QStringLiteral("General")}},
        {2, 2, {QStringLiteral("General")}},
        {4, 4, {QStringLiteral("LogSettings")}},
        {8, 2 | 8, {QStringLiteral("General"), QStringLiteral("Logtypes"), QStringLiteral("OutputFormat0a"),
                    QStringLiteral("OutputFormat1a"), QStringLiteral("OutputFormat2a"), QStringLiteral("OutputFormat0c")}},
        {0x10, 0x10, {QStringLiteral("LogicLines")}},
        {0x20, 0x20, {QStringLiteral("SilenceDetection")}},
        {0x40, 0x40, {QStringLiteral("ZIR")}},
        {0x100, 0x100, {QStringLiteral("AvailableLogs")}},
        {0x200, 0x200, {QStringLiteral("AvailableLogs")}},
        {0x400, 0x400, {QStringLiteral("Serial")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bit " << c.bit);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("bit"));
        CLog source;
        fill(source);
        ASSERT_TRUE(source.SaveLog(folder, c.bit));
        QStringList sections = IniFile::sectionNames(folder + QStringLiteral("/Arvo.ini"));
        // Both lists are sorted because only the set of sections matters here; their order in the
        // file is checked by a test of its own further down.
        sections.sort();
        QStringList expected = c.sections;
        expected.sort();
        EXPECT_EQ(sections, expected);
        CLog loaded;
        loaded.LoadDefaults(LogSettings::All);
        // Only the two position cases depend on this. At the default of 60 an hour, 09:15:30 would
        // lie at 15.5 segments and be read as 16 and not 31.
        loaded.setNumLogSegmentsPerHour(120);   // positions are read with the log's segment length
        ASSERT_TRUE(loaded.LoadLog(folder, c.loadBits));
        EXPECT_EQ(group(loaded, c.bit), group(source, c.bit));
    }
}

// Checks the key names of the outputs in the file, then reads single outputs back through
// ClogPeriods, without a whole log.
TEST_F(SettingsFile, OutputPeriodKeysAndSections)
{
    CLog log;
    log.LoadDefaults(LogSettings::All);
    // Only period 0 keeps a real format. The periods of type -1 still get their FormatType key,
    // but no OutputFormat section.
    log.AudioFormat(0)->setPeriod(1, ChooseAudioClass(aftNoAudio));
    log.AudioFormat(0)->setPeriod(2, ChooseAudioClass(aftNoAudio));
    ASSERT_TRUE(log.SaveLog(m_folder, LogSettings::Outputs));
    // The digit in FormatType0a is the period and the letter the output. FormatNameA belongs to
    // the output as a whole and has no digit.
    EXPECT_EQ(IniFile::readString(file(), QStringLiteral("Logtypes"), QStringLiteral("FormatType0a"), {}), QStringLiteral("2"));
    EXPECT_EQ(IniFile::readString(file(), QStringLiteral("Logtypes"), QStringLiteral("FormatType1a"), {}), QStringLiteral("-1"));
    EXPECT_EQ(IniFile::readString(file(), QStringLiteral("Logtypes"), QStringLiteral("FormatType2a"), {}), QStringLiteral("-1"));
    EXPECT_EQ(IniFile::readString(file(), QStringLiteral("Logtypes"), QStringLiteral("FormatNameA"), {}), QStringLiteral("Format A"));
    const QStringList sections = IniFile::sectionNames(file());
    EXPECT_TRUE(sections.contains(QStringLiteral("OutputFormat0a")));
    EXPECT_FALSE(sections.contains(QStringLiteral("OutputFormat1a")));
    EXPECT_FALSE(sections.contains(QStringLiteral("OutputFormat2a")));

    ClogPeriods first;
    // The index picks the letter: 0 reads the keys of output A, and 2 below those of output C.
    first.Load(file(), 0);
    EXPECT_EQ(first.FormatName(), QStringLiteral("Format A"));
    const int types[] = {2, -1, -1};
    for (int p = 0; p < 3; ++p) {
        // A fatal check, because the next line goes through the pointer.
        ASSERT_TRUE(first.Period(p));
        EXPECT_EQ(first.Period(p)->FormatType(), types[p]) << "period " << p;
    }
    EXPECT_TRUE(first.Period(0)->IsSameFormat(log.AudioFormat(0)->Period(0)));

    ClogPeriods third;
    third.Load(file(), 2);   // no keys for output C
    // Without a key the name is made from the index, and the periods become objects of type -1 and
    // not null pointers.
    EXPECT_EQ(third.FormatName(), QStringLiteral("Format C"));
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(third.Period(p)->FormatType(), -1);
    EXPECT_THROW(third.Period(3), RaisedError);
    // The copy has to be deep: each period is a different object with the same format. Were the
    // period objects shared, a change to one output would reach the other.
    const auto copy = log.AudioFormat(0)->Copy();
    for (int p = 0; p < 3; ++p) {
        ASSERT_TRUE(copy->Period(p));
        EXPECT_NE(copy->Period(p), log.AudioFormat(0)->Period(p));
        EXPECT_TRUE(copy->Period(p)->IsSameFormat(log.AudioFormat(0)->Period(p)));
    }
    // Replacing a period in the copy must leave the original at type 2.
    copy->setPeriod(0, ChooseAudioClass(aftNoAudio));
    EXPECT_EQ(log.AudioFormat(0)->Period(0)->FormatType(), 2);
}

// First what a save writes for logged, unlogged and out-of-range lines, then what a load does to
// lines the file does not name.
TEST_F(SettingsFile, LogicLinesHoldOnlyLoggedLinesOfTheFirstSixteen)
{
    CLog log;
    log.LoadDefaults(LogSettings::All);
    log.HardwareLines(3)->setIsLogged(true);
    // The blanks at both ends do not reach the file, which holds Description003=Phone.
    log.HardwareLines(3)->setDescription(QStringLiteral("  Phone  "));
    log.HardwareLines(4)->setDescription(QStringLiteral("not logged"));
    log.HardwareLines(20)->setIsLogged(true);   // lines 16..99 of a unit are never saved
    log.HardwareLines(201)->setIsLogged(true);
    log.HardwareLines(201)->setColour(255);
    ASSERT_TRUE(log.SaveLog(m_folder, LogSettings::LogicLines));
    EXPECT_EQ(IniFile::readSection(file(), QStringLiteral("LogicLines")),
              (QStringList{QStringLiteral("Description003=Phone"), QStringLiteral("Logging003=1"),
                           QStringLiteral("Colour201=255"), QStringLiteral("Logging201=1")}));

    CLog other;
    other.LoadDefaults(LogSettings::All);
    other.HardwareLines(20)->setDescription(QStringLiteral("kept"));
    other.HardwareLines(20)->setIsLogged(true);
    ASSERT_TRUE(other.LoadLog(m_folder, LogSettings::LogicLines));
    EXPECT_EQ(other.HardwareLines(20)->Description(), QStringLiteral("kept"));
    EXPECT_TRUE(other.HardwareLines(20)->IsLogged());
    EXPECT_EQ(other.HardwareLines(3)->SequenceNo(), 1);
    EXPECT_EQ(other.HardwareLines(201)->SequenceNo(), 2);
    EXPECT_EQ(other.HardwareLines(201)->Colour(), 255u);
}

// One file with a questionable value in nearly each key. The expectations tell apart a value that
// is rounded, one cut at its first letter, one skipped alone, and one that ends the reading of its
// section.
TEST_F(SettingsFile, LenientValues)
{
    // Has to exist before the load, since the messages checked at the end are written while it
    // runs.
    DebugCapture debug;
    writeBytes(file(),
               "[General]\r\nName=  Padded  \r\nOutputCount=0\r\n"
               "[LogSettings]\r\nSegmentsPerHour=30.5\r\nStandardAudioAfterHours=12abc\r\nArchiveAudioAfterHours=1.5\r\n"
               "DeleteAudioAfterHours=abc\r\nAllowRemote=1\r\nMinLegalLog=5\r\nMaxAllowedLog=6\r\n"
               "[SilenceDetection]\r\nsilencedetect=1.4\r\nsdthreshold=42\r\nSDPeriod=99999\r\nSDMODE=abc\r\nSilenceAlarm=01\r\n"
               "[Serial]\r\nCount=2\r\nLogging001=1\r\nLogging003=1\r\nDescription003=ghost\r\n");
    CLog log;
    log.LoadDefaults(LogSettings::All);
    // A value that is neither the default nor in the file, so that a skipped key can be told from
    // one reset to its default.
    log.setSDPeriod(77);
    // All groups but without 0x800, which would load the defaults first and wipe out the 77 set
    // above.
    ASSERT_TRUE(log.LoadLog(m_folder, 0xFFFF & ~0x800));
    EXPECT_EQ(log.Name(), QStringLiteral("Padded"));
    EXPECT_EQ(log.OutputFormatCount(), 1);                 // 0 refused
    EXPECT_EQ(log.NumLogSegmentsPerHour(), 30);            // 30.5 goes to the even neighbour
    // The digits before the first letter count, so 12abc is read as 12.
    EXPECT_EQ(log.StandardHours(), 12);
    // 1.5 goes to 2, the even neighbour, by the same rounding as the segment count.
    EXPECT_EQ(log.ArchiveHours(), 2);
    EXPECT_EQ(log.DeleteHours(), 1008);                    // abc fails the section here
    // AllowRemote=1 and MinLegalLog=5 follow the failing value in the file, so they are not
    // reached and both settings stay at their defaults.
    EXPECT_FALSE(log.AllowClientAccess);
    EXPECT_EQ(log.MinAllowedLog, 1008);
    EXPECT_FALSE(log.SilenceDetect());                     // 1.4 is not 1
    EXPECT_EQ(log.SDThreshold(), 42);                      // lower-case key
    EXPECT_EQ(log.SDPeriod(), 77);                         // overflow: that key only is skipped
    // Plain text gives 0 here and does not end the section: SilenceAlarm, which follows it, is
    // still read.
    EXPECT_EQ(log.SDMode(), 0);
    EXPECT_TRUE(log.SilenceAlarm());
    // Count rules over the keys: Logging003 and Description003 lie beyond 2 and make no third
    // serial.
    EXPECT_EQ(log.SerialCount(), 2);
    EXPECT_TRUE(log.Serial(1)->IsLogged);
    EXPECT_TRUE(log.Serial(2)->Description.isEmpty());
    const QString text = debug.text();
    // The number is put in from the constant; the message carries the refused value in brackets,
    // and the line names the step of the load.
    EXPECT_TRUE(text.contains(QStringLiteral("LoadLog: Error %1 (Invalid OutputCount (0)) on line 90").arg(CLog::errInvalidOutputCount))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("LoadLog: Error 13 (Type mismatch) on line 150"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Start CLog::DecodeLogTypes")));   // went on with the formats
    EXPECT_TRUE(text.contains(QStringLiteral("6 (Overflow) at line")));
}

// A missing section is not the same as a missing key: detection goes off, while the other silence
// values, such as the threshold of 5, keep their defaults.
TEST_F(SettingsFile, MissingSilenceSectionSwitchesDetectionOff)
{
    writeBytes(file(), "[General]\r\nName=x\r\n");
    CLog log;
    log.LoadDefaults(LogSettings::All);
    // Makes sure detection was on before, so that finding it off afterwards is the work of the
    // load.
    ASSERT_TRUE(log.SilenceDetect());
    ASSERT_TRUE(log.LoadLog(m_folder, LogSettings::Silence));
    EXPECT_FALSE(log.SilenceDetect());
    EXPECT_EQ(log.SDThreshold(), 5);
}

// Format type 7 has no audio class, so period 0 of output A ends up as a null pointer. Code that
// goes through the periods of a loaded log has to expect that.
TEST_F(SettingsFile, UnknownFormatTypeLeavesThePeriodEmptyAndOtherOutputsSave)
{
    DebugCapture debug;
    writeBytes(file(), "[General]\r\nOutputCount=2\r\n[Logtypes]\r\nFormatType0a=7\r\nFormatNameB=Second\r\nFormatType0b=-1\r\n");
    CLog log;
    ASSERT_TRUE(log.LoadLog(m_folder, LogSettings::All));
    EXPECT_FALSE(log.AudioFormat(0)->Period(0));
    EXPECT_TRUE(debug.text().contains(QStringLiteral("No FormatPeriod object for Period 0")));
    log.AudioFormat(1)->setFormatName(QStringLiteral("Renamed"));
    // The result covers the whole save, so one output that fails makes it false even though the
    // others were written. False therefore does not mean that the file is unchanged.
    EXPECT_FALSE(log.SaveLog(m_folder, LogSettings::Outputs));   // output A cannot be saved ...
    EXPECT_EQ(IniFile::readString(file(), QStringLiteral("Logtypes"), QStringLiteral("FormatNameB"), {}), QStringLiteral("Renamed"));   // ... B still is
}

// Counts the events while three groups load at once. Three lines become logged, yet listeners must
// be told only once, after the load is done with them.
TEST_F(SettingsFile, LoadingRaisesEachChangeEventOnce)
{
    writeBytes(file(), "[General]\r\nOutputCount=2\r\n"
                       "[LogicLines]\r\nLogging001=1\r\nLogging002=1\r\nDescription003=x\r\nLogging003=1\r\nLogging004=0\r\n");
    CLog log;
    log.LoadDefaults(LogSettings::All);
    int hardware = 0, quality = 0;
    // Signal and receiver share this thread, so the lambdas run within the call that raises the
    // event and the counters are up to date as soon as LoadLog returns.
    QObject::connect(&log, &CLog::HardwareLoggingChange, [&] { ++hardware; });
    QObject::connect(&log, &CLog::AudioQualityChange, [&] { ++quality; });
    ASSERT_TRUE(log.LoadLog(m_folder, LogSettings::General | LogSettings::Outputs | LogSettings::LogicLines));
    EXPECT_EQ(hardware, 1);   // held back while the lines load, then raised once
    EXPECT_EQ(quality, 1);
    EXPECT_EQ(log.HardwareLines(1)->SequenceNo(), 1);
    EXPECT_EQ(log.HardwareLines(3)->SequenceNo(), 3);
    EXPECT_FALSE(log.HardwareLines(4)->IsLogged());
    // Line changes after loading are announced again.
    log.HardwareLines(5)->setIsLogged(true);
    EXPECT_EQ(hardware, 2);
}

// Counts that would make a log allocate without limit, divide by zero or lose part of an hour.
// Counts of outputs and serials are capped or refused; a segment count that does not fit is
// refused as a whole and not moved to the nearest one that does.
TEST_F(SettingsFile, HugeAndNegativeCounts)
{
    // Each case gives the three counts expected after the load and a piece of the debug text.
    // Where a count is not touched by the case, the default is expected: 1 output, no serials, 60
    // segments. A null debugLine marks a value that is taken, with no message to look for.
    const struct { const char* what; QByteArray bytes; int outputs; int serials; int segments; const char* debugLine; } cases[] = {
        {"huge output count", "[General]\r\nOutputCount=100000\r\n", 26, 0, 60, "OutputCount 100000 capped to 26"},
        {"output count beyond 32 bits", "[General]\r\nOutputCount=1e20\r\n", 1, 0, 60, "LoadLog: Error 6 (Overflow) on line 90"},
        {"negative output count", "[General]\r\nOutputCount=-4\r\n", 1, 0, 60, "Invalid OutputCount (-4)) on line 90"},
        {"huge serial count", "[Serial]\r\nCount=2000000000\r\n", 1, 999, 60, "Serial count 2000000000 capped to 999"},
        {"negative serial count", "[Serial]\r\nCount=-7\r\n", 1, 0, 60, "Serial count -7 capped to 0"},
        {"zero segments", "[LogSettings]\r\nSegmentsPerHour=0\r\n", 1, 0, 60, "SegmentsPerHour 0 refused in "},
        {"negative segments", "[LogSettings]\r\nSegmentsPerHour=-60\r\n", 1, 0, 60, "SegmentsPerHour -60 refused in "},
        {"text segments", "[LogSettings]\r\nSegmentsPerHour=many\r\n", 1, 0, 60, "SegmentsPerHour many refused in "},
        {"huge segments", "[LogSettings]\r\nSegmentsPerHour=70000\r\n", 1, 0, 60,
         "SegmentsPerHour 70000 refused in "},
        // Counts that do not divide the hour into whole seconds, and ones no dialog offers that do.
        {"96 segments", "[LogSettings]\r\nSegmentsPerHour=96\r\n", 1, 0, 60,
         ": a log records 1 to 120 segments an hour, each a whole number of seconds long (a count that divides 3600, "
         "such as 3, 5, 10, 24, 40, 45, 72, 80 or 90); the log keeps 60 an hour"},
        {"7 segments", "[LogSettings]\r\nSegmentsPerHour=7\r\n", 1, 0, 60, "SegmentsPerHour 7 refused in "},
        {"40 segments", "[LogSettings]\r\nSegmentsPerHour=40\r\n", 1, 0, 40, nullptr},
        {"12 segments", "[LogSettings]\r\nSegmentsPerHour=12\r\n", 1, 0, 12, nullptr},
        {"120 segments", "[LogSettings]\r\nSegmentsPerHour=120\r\n", 1, 0, 120, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DebugCapture debug;
        const QString folder = testsupport::makeTempFolder(QStringLiteral("counts"));
        writeBytes(folder + QStringLiteral("/Arvo.ini"), c.bytes);
        CLog log;
        // The load still succeeds: a refused count costs only that value and not the whole log.
        ASSERT_TRUE(log.LoadLog(folder, LogSettings::All));
        EXPECT_EQ(log.OutputFormatCount(), c.outputs);
        EXPECT_EQ(log.SerialCount(), c.serials);
        EXPECT_EQ(log.NumLogSegmentsPerHour(), c.segments);
        if (c.debugLine) {
            EXPECT_TRUE(debug.text().contains(QString::fromLatin1(c.debugLine))) << qPrintable(debug.text());
        }
    }
}

// A refusal as the program's reporter hears it.
struct RefusalReport {
    // Kept only to compare addresses, to tell which log was named. It owns nothing and must not be
    // followed once that log is gone.
    const CLog* log;
    QString folder;
    QString text;
};

// The program's reporter, put into reports for as long as it lives.
class RefusalsHeard {
public:
    // The reporter keeps a reference to the caller's vector, so the vector has to be declared
    // before this object and outlive it.
    explicit RefusalsHeard(std::vector<RefusalReport>& reports)
    {
        // There is one reporter for all logs of the program, so two of these objects alive at once
        // would replace each other, and the first to go would silence both.
        CLog::SetRefusalReporter(
            [&reports](const CLog& log, const QString& folder, const QString& text) { reports.push_back({&log, folder, text}); });
    }
    // Taking the reporter out again keeps a later test's refusals from being written into a vector
    // that no longer exists.
    ~RefusalsHeard() { CLog::SetRefusalReporter({}); }
    // Not copyable: the destructor of a copy would remove the reporter while the first object
    // still counts on it.
    RefusalsHeard(const RefusalsHeard&) = delete;
    RefusalsHeard& operator=(const RefusalsHeard&) = delete;
};

// Every count from 1 to 120 that divides the hour into whole seconds is recorded as the file holds
// it, offered by the dialog or not; every other count is refused, the log keeps the count it had,
// and the refusal reaches the program's reporter with the log and its folder.
TEST_F(SettingsFile, SegmentCountsThatDivideTheHourAreTakenAndOthersReported)
{
    std::vector<RefusalReport> reports;
    const RefusalsHeard heard(reports);
    const QString folder = testsupport::makeTempFolder(QStringLiteral("divisors"));
    // 0 and 121 lie just outside the permitted range, so both limits are checked along with each
    // count between them.
    for (int n = 0; n <= 121; ++n) {
        SCOPED_TRACE(n);
        reports.clear();
        writeBytes(folder + QStringLiteral("/Arvo.ini"), "[LogSettings]\r\nSegmentsPerHour=" + QByteArray::number(n) + "\r\n");
        CLog log;
        // 30 differs from the default of 60, so the log keeping its own count can be told from it
        // falling back to the default.
        log.setNumLogSegmentsPerHour(30);
        // Without DefaultsFirst, which would replace the 30 before the file is read.
        ASSERT_TRUE(log.LoadLog(folder, LogSettings::All & ~LogSettings::DefaultsFirst));
        // For example 40 gives 3600 / 40 = 90 seconds and is taken, while 7 leaves a remainder of
        // 2 and is refused. The test n >= 1 comes first and keeps n = 0 from reaching the
        // division.
        const bool whole = n >= 1 && n <= 120 && 3600 % n == 0;
        EXPECT_EQ(CLog::IsWholeSecondSegmentCount(n), whole);
        EXPECT_EQ(log.NumLogSegmentsPerHour(), whole ? n : 30);
        // The length must follow the count that is in force: after a refusal it is 3600 / 30 = 120
        // seconds.
        EXPECT_EQ(log.LogSegmentLength(), whole ? 3600 / n : 120);
        if (whole) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        // Fatal, since the next lines read the first report. One refusal must give one report and
        // not one for each step of the load.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].log, &log);
        EXPECT_EQ(reports[0].folder, folder);
        EXPECT_EQ(reports[0].text, QStringLiteral("SegmentsPerHour %1 refused in %2/Arvo.ini: ").arg(n).arg(folder)
                                       + CLog::WholeSecondSegmentCountsText()
                                       + QStringLiteral("; the log keeps 30 an hour"));
    }
}

// The events a log raises, counted by name.
class EventCount {
public:
    explicit EventCount(CLog& log)
    {
        // A lambda that makes lambdas, one for each signal. They hold this object's address, so
        // the counter has to stay where it is, uncopied, while the log can still raise events.
        const auto count = [this](const char* name) { return [this, name] { ++m_counts[QString::fromLatin1(name)]; }; };
        QObject::connect(&log, &CLog::NameChange, count("name"));
        QObject::connect(&log, &CLog::LogNumChange, count("number"));
        QObject::connect(&log, &CLog::HardwareLoggingChange, count("lines"));
        QObject::connect(&log, &CLog::ZIRLoggingChange, count("zir"));
        QObject::connect(&log, &CLog::ZIRPasswordChange, count("zir password"));
        QObject::connect(&log, &CLog::SilenceLoggingChange, count("silence"));
        QObject::connect(&log, &CLog::AudioQualityChange, count("quality"));
        QObject::connect(&log, &CLog::PeriodChange, count("periods"));
        QObject::connect(&log, &CLog::LoadDefaultHardware, count("default line"));
        QObject::connect(&log, &CLog::LoadDefaultSerial, count("default serial"));
        QObject::connect(&log, &CLog::SerialChange, count("serial"));
    }
    // Returned by value, so indexing the result with a name that was not counted gives 0 and
    // changes nothing in the counter.
    std::map<QString, int> counts() const { return m_counts; }

private:
    std::map<QString, int> m_counts;
};

// The kinds of event raised (a group's event may come once or once a setting).
std::string kindsText(const std::map<QString, int>& counts)
{
    std::string text;
    // The map is sorted by name, so two logs that raised the same kinds give the same text
    // whatever order the events came in.
    for (const auto& [name, n] : counts)
        if (n > 0)
            text += name.toStdString() + " ";
    return text;
}

// A load read into a copy elsewhere (a log's writer) and taken back by the live log leaves it as a
// load of its own would: every group, the events, the refusals told for the live log (none while
// the copy is read), from a log that held other settings before, for a full file, a partial one, a
// refused count and a folder without a file. Every kind of event the load raises is raised.
TEST_F(SettingsFile, ALoadReadIntoACopyAndTakenBackIsTheLoadItself)
{
    const auto before = [](CLog& log) {
        fill(log);
        log.setlogNum(4);
        log.setName(QStringLiteral("Before"));
        log.setSerialCount(2);
        log.Serial(2)->IsLogged = true;
        log.Serial(2)->Description = QStringLiteral("kept where the file names it not");
        log.HardwareLines(40)->setIsLogged(true);
    };
    CLog full;
    fill(full);
    // The name and the number of outputs differ from what before() sets, so a load that took
    // nothing from the full file would be seen.
    full.setName(QStringLiteral("From the file"));
    full.setOutputFormatCount(2);
    const struct { const char* what; std::function<void(const QString& folder)> make; } cases[] = {
        {"full file", [&](const QString& folder) { ASSERT_TRUE(full.SaveLog(folder, LogSettings::All)); }},
        {"partial file", [](const QString& folder) {
             writeBytes(folder + QStringLiteral("/Arvo.ini"), "[General]\r\nName=Part\r\nOutputCount=2\r\n"
                                                            "[Serial]\r\nCount=3\r\nDescription001=First\r\n"
                                                            "[LogicLines]\r\nLogging007=1\r\nDescription007=Seven\r\n");
         }},
        {"refused count", [](const QString& folder) {
             writeBytes(folder + QStringLiteral("/Arvo.ini"), "[General]\r\nName=Refusing\r\n"
                                                            "[LogSettings]\r\nSegmentsPerHour=7\r\nStandardAudioAfterHours=5\r\n"
                                                            "[LogicLines]\r\n");
         }},
        {"no file", [](const QString&) {}},
    };
    std::vector<RefusalReport> reports;
    const RefusalsHeard heard(reports);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("copyload"));
        c.make(folder);
        CLog direct;
        before(direct);
        // Attached after before(), so that the events raised by the preparation are not counted.
        EventCount directEvents(direct);
        reports.clear();
        const bool directLoaded = direct.LoadLog(folder, LogSettings::All);
        // A copy is needed because the same vector is emptied and filled again for the second way
        // of loading.
        const std::vector<RefusalReport> directReports = reports;

        CLog live;
        before(live);
        // Each log has a GUID of its own. Without this the general group would differ in the cases
        // whose file holds no GUID, though both loads worked alike. It runs before the counter is
        // attached.
        live.Merge(LogSettings::CopyGuid, direct);   // the same log
        EventCount liveEvents(live);
        reports.clear();
        const std::shared_ptr<CLog> copy = live.LoadCopy();
        bool loaded = false;
        // Reads on another thread, as a log's writer would. The join comes before loaded is looked
        // at, so a plain bool is enough.
        std::thread reader([&] { loaded = copy->LoadLog(folder, LogSettings::All); });
        reader.join();
        // Nothing may be heard yet: reports and events belong to the live log and come only when
        // it takes the copy over.
        EXPECT_TRUE(reports.empty()) << "told while the copy was read";
        EXPECT_TRUE(liveEvents.counts().empty()) << kindsText(liveEvents.counts());
        EXPECT_EQ(loaded, directLoaded);
        // The result is handed over with the copy, so that a load that found no file can be taken
        // back as such.
        live.TakeLoaded(*copy, loaded);

        for (int bit : kGroups)
            EXPECT_EQ(group(live, bit), group(direct, bit)) << "group " << bit;
        EXPECT_EQ(live.logNum(), 4);
        EXPECT_EQ(kindsText(liveEvents.counts()), kindsText(directEvents.counts()));
        // The lines event is compared by number and not only by kind, since a load holds it back
        // and raises it once.
        EXPECT_EQ(liveEvents.counts()[QStringLiteral("lines")], directEvents.counts()[QStringLiteral("lines")]);
        ASSERT_EQ(reports.size(), directReports.size());
        for (size_t i = 0; i < reports.size(); ++i) {
            // The report has to name the live log and not the copy that read the file.
            EXPECT_EQ(reports[i].log, &live);
            EXPECT_EQ(reports[i].folder, directReports[i].folder);
            EXPECT_EQ(reports[i].text, directReports[i].text);
        }
    }
}

// The capture program's load (a LoadCopy's) takes nothing from a file that is no log's settings:
// empty, not text, or without what every settings file this system writes holds (cut short), each
// said; the file stays as it is and nothing is written beside it. Every file this system writes
// loads: a full save, the setup wizard's (no recorded range yet), one written on Windows.
TEST_F(SettingsFile, ALoadCopyTakesNothingFromADamagedFile)
{
    CLog full;
    fill(full);
    const QString whole = testsupport::makeTempFolder(QStringLiteral("whole"));
    ASSERT_TRUE(full.SaveLog(whole, LogSettings::All));
    const QByteArray real = readBytes(whole + QStringLiteral("/Arvo.ini"));
    QByteArray noise;
    // A fixed seed gives the same bytes in each run, so a failure can be repeated. The unsigned
    // product wraps by definition, and the byte is taken from bit 16 up because the low bits of
    // such a generator repeat quickly.
    quint32 seed = 4711;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.append(char(seed >> 16));
    }
    const QString text = QString::fromLatin1(real);
    // One character for each byte of the file, written as two bytes each. The text is plain enough
    // that nearly each second byte is NUL, which is what makes it count as not text.
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const struct {
        const char* what;
        QByteArray bytes;
        const char* damage;
    } damaged[] = {
        {"empty", QByteArray(), "it is empty"},
        {"4,096 NUL bytes", QByteArray(4096, '\0'), "it is not text"},
        {"garbage after [Log]", "[Log]\r\n" + noise, "it is not text"},
        {"the settings in UTF-16", utf16, "it is not text"},
        {"text that names no log", "[Log]\r\nSegmentsPerHour=60\r\n[LogicLines]\r\n", "it does not name the log in [General]"},
        {"cut at 40 %", real.left(real.size() * 2 / 5), "it ends before the [LogicLines] section every settings file holds"},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.what);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("damaged"));
        writeBytes(folder + QStringLiteral("/Arvo.ini"), c.bytes);
        // The check can be asked without a log, and must give the same words that the load gives
        // below.
        EXPECT_EQ(CLog::SettingsFileDamage(folder), QString::fromLatin1(c.damage));
        DebugCapture debug;
        CLog live;
        live.LoadDefaults(LogSettings::All);
        const std::shared_ptr<CLog> copy = live.LoadCopy();
        // A copy made for loading refuses such a file. A plain log reads the same kind of bytes
        // leniently and returns true, as the test of truncated and binary files shows.
        EXPECT_FALSE(copy->LoadLog(folder, LogSettings::All));
        EXPECT_EQ(copy->LoadDamage(), QString::fromLatin1(c.damage));
        EXPECT_TRUE(debug.text().contains(QString::fromLatin1(c.damage))) << debug.text().toStdString();
        // The name and segment settings must still be those the copy was made with, so nothing was
        // read before the damage was noticed.
        EXPECT_EQ(group(*copy, 1), group(live, 1));
        EXPECT_EQ(group(*copy, 4), group(live, 4));
        EXPECT_EQ(readBytes(folder + QStringLiteral("/Arvo.ini")), c.bytes);
        // Hidden entries are listed too, so a temporary or backup file left beside the settings
        // would be found.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Arvo.ini")});
    }

    const struct {
        const char* what;
        std::function<void(const QString& folder)> make;
        const char* name;
    } sound[] = {
        {"every group", [&](const QString& folder) { ASSERT_TRUE(full.SaveLog(folder, LogSettings::All)); }, "Studio One"},
        {"the setup wizard's", [&](const QString& folder) {
             ASSERT_TRUE(full.SaveLog(folder, LogSettings::All & ~LogSettings::AvailableLogs));
         }, "Studio One"},
        {"written on Windows", [](const QString& folder) {
             // This file has no [LogicLines] section but does have [AvailableLogs], which stands
             // after it in the files written here, so it is not taken for one that was cut short.
             // The section names are also in mixed case, and the name holds a windows-1252 byte.
             writeBytes(folder + QStringLiteral("/ARVO.INI"), "[GENERAL]\r\nname=Caf\xe9\r\nVersion=4.2\r\n[logsettings]\r\n"
                                                            "segmentsperhour=30\r\n[avAilablelogs]\r\nlastlog=20050115 094600\r\n");
         }, "Caf\u00e9"},
    };
    for (const auto& c : sound) {
        SCOPED_TRACE(c.what);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("sound"));
        c.make(folder);
        EXPECT_EQ(CLog::SettingsFileDamage(folder), QString());
        // The log the copy came from is a temporary and is gone after this line, so the copy must
        // not depend on it.
        const std::shared_ptr<CLog> copy = CLog().LoadCopy();
        EXPECT_TRUE(copy->LoadLog(folder, LogSettings::All));
        EXPECT_EQ(copy->LoadDamage(), QString());
        EXPECT_EQ(copy->Name(), QString::fromUtf8(c.name));
    }
    // No file: nothing to say.
    EXPECT_EQ(CLog::SettingsFileDamage(testsupport::makeTempFolder(QStringLiteral("none"))), QString());
}

// A watched log's saves look at its file first: into a file damaged since the load nothing is
// written (every form of save, byte for byte), the watch is told once for each damage found, and
// once when a sound file is back, which is written as before.
TEST_F(SettingsFile, AWatchedLogWritesNothingIntoAFileDamagedUnderIt)
{
    CLog log;
    fill(log);
    ASSERT_TRUE(log.SaveLog(m_folder, LogSettings::All));
    const QByteArray sound = readBytes(file());
    QStringList told;
    // The callback gets the words for the damage, or an empty text once the file is sound again.
    log.WatchSettingsFile(std::make_shared<SettingsFileWatch>([&told](const QString& damage) { told << damage; }));
    // Each save is a function that gives a function: the outer call takes the values from the log,
    // the inner one writes them. The damage check belongs to the inner one, when the file is about
    // to be touched.
    const struct {
        const char* what;
        std::function<std::function<bool()>()> save;
    } saves[] = {
        {"every group", [&] { return log.SaveLater(m_folder, LogSettings::All); }},
        {"the last position", [&] { return log.SavePositionLater(m_folder, LogSettings::LastLog); }},
        {"the general values", [&] { return log.SaveGeneralLater(m_folder); }},
        {"one value alone", [&] { return log.SaveValueLater(m_folder, QStringLiteral("SilenceDetection"), QStringLiteral("Inverted")); }},
        {"the folder's mark", [&] { return log.SaveFolderActiveLater(m_folder); }},
        {"kept private", [&] { return CLog::KeepPrivateLater(m_folder, log.SettingsWatch()); }},
    };
    const QByteArray cut = sound.left(sound.size() * 2 / 5);
    writeBytes(file(), cut);
    // A mode open to others, because a save would normally narrow it for a file with passwords. It
    // must still be 0644 after the refused saves, including the one that only makes the file
    // private.
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0644), 0);
    for (const auto& c : saves) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.save()());
        EXPECT_EQ(readBytes(file()), cut);
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    EXPECT_EQ(int(st.st_mode & 07777), 0644);
    // Six saves were refused, but the damage was the same each time and is told once.
    EXPECT_EQ(told, QStringList{QStringLiteral("it ends before the [LogicLines] section every settings file holds")});

    // A different damage is told again although no sound file came between.
    writeBytes(file(), QByteArray(64, '\0'));
    EXPECT_FALSE(log.SavePositionLater(m_folder, LogSettings::LastLog)());
    EXPECT_EQ(told.size(), 2);
    EXPECT_EQ(told.back(), QStringLiteral("it is not text"));

    writeBytes(file(), sound);
    // The hour goes from 23 to (23 + 1) % 24 = 0, so the position differs from the one in the
    // restored file and the load at the end can tell whether it was written.
    log.LastLog.HourNumber = qint16((log.LastLog.HourNumber + 1) % 24);
    EXPECT_TRUE(log.SavePositionLater(m_folder, LogSettings::LastLog)());
    EXPECT_TRUE(log.SaveLater(m_folder, LogSettings::All)());
    // Two saves went through, but the return of the sound file is told by the first of them only.
    EXPECT_EQ(told.size(), 3);
    EXPECT_EQ(told.back(), QString());
    CLog loaded;
    ASSERT_TRUE(loaded.LoadLog(m_folder, LogSettings::All));
    EXPECT_EQ(pos(loaded.LastLog), pos(log.LastLog));
}

// The values saved alone go through the list with the bytes the program always wrote: the silence
// inversion and the folder's Active mark, each replaced in place or added at its section's end,
// only into a file that is there.
TEST_F(SettingsFile, ValuesSavedAloneWriteTheBytesTheyAlwaysDid)
{
    // The name and description differ from the defaults of the log used below, so a save that
    // wrote more than its one value would change these lines.
    const QByteArray fixture = "[General]\r\nName=Studio 1\r\nDescription=Morning\r\n"
                               "[SilenceDetection]\r\nSilenceDetect=1\r\nInverted=0\r\nSDThreshold=5\r\n"
                               "[LogicLines]\r\n";
    // set changes one value in a log at its defaults, section and key name it for the save, and
    // after is the whole file expected. Active is missing from the fixture and is added as the
    // last line of [General]; in the third case it is there and changes in place.
    const struct {
        const char* what;
        QByteArray before;
        std::function<void(CLog&)> set;
        QString section, key;
        QByteArray after;
    } cases[] = {
        {"inverted", fixture, [](CLog& l) { l.setInvertSilences(true); }, QStringLiteral("SilenceDetection"), QStringLiteral("Inverted"),
         "[General]\r\nName=Studio 1\r\nDescription=Morning\r\n"
         "[SilenceDetection]\r\nSilenceDetect=1\r\nInverted=1\r\nSDThreshold=5\r\n"
         "[LogicLines]\r\n"},
        {"marked active", fixture, [](CLog& l) { l.setFolderActive(true); }, QStringLiteral("General"), QStringLiteral("Active"),
         "[General]\r\nName=Studio 1\r\nDescription=Morning\r\nActive=1\r\n"
         "[SilenceDetection]\r\nSilenceDetect=1\r\nInverted=0\r\nSDThreshold=5\r\n"
         "[LogicLines]\r\n"},
        {"marked inactive", "[General]\r\nActive=1\r\nName=Studio 1\r\n[LogicLines]\r\n", [](CLog& l) { l.setFolderActive(false); },
         QStringLiteral("General"), QStringLiteral("Active"), "[General]\r\nActive=0\r\nName=Studio 1\r\n[LogicLines]\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(file(), c.before);
        CLog log;
        log.LoadDefaults(LogSettings::All);
        c.set(log);
        EXPECT_TRUE(log.SaveValueLater(m_folder, c.section, c.key)());
        EXPECT_EQ(readBytes(file()), c.after);
    }
    // The file is still the one from the last case, with Active=0.
    EXPECT_TRUE(CLog::FolderActiveIn(file()) == false);
    writeBytes(file(), "[General]\r\nActive=1\r\n");
    EXPECT_TRUE(CLog::FolderActiveIn(file()));
    // No file: none is made.
    const QString none = testsupport::makeTempFolder(QStringLiteral("no file"));
    CLog log;
    log.LoadDefaults(LogSettings::All);
    log.setFolderActive(true);
    // Saving one value needs a file to put it into. It returns false and leaves the folder empty,
    // whereas SaveLog just below makes the file.
    EXPECT_FALSE(log.SaveFolderActiveLater(none)());
    EXPECT_FALSE(log.SaveValueLater(none, QStringLiteral("SilenceDetection"), QStringLiteral("Inverted"))());
    EXPECT_TRUE(QDir(none).isEmpty());
    // Neither saved nor loaded with the groups.
    ASSERT_TRUE(log.SaveLog(none, LogSettings::All));
    // The mark is set in this log, and still a save of all groups does not write it.
    EXPECT_FALSE(readBytes(none + QStringLiteral("/Arvo.ini")).contains("Active"));
}

// Each case writes the same text for both ends of the range and reads it with a given number of
// segments an hour. Text that is no position gives -1 in all three parts.
TEST_F(SettingsFile, RecordedRangePositions)
{
    // At 60 an hour 09:15:30 is 930 / 60 = 15.5 and goes to 16, while 09:14:30 is 14.5 and goes to
    // 14. At 120 an hour 59:30 is 3570 / 30 = 119. At 40 an hour segment 39 begins 58:30 into the
    // hour but is named 093930, so a name is not simply the start time. One of the bad texts has
    // the letter O in place of a zero.
    const struct { int perHour; const char* text; qint32 day; int hour; int segment; } cases[] = {
        {60, "20050115 091500", 38367, 9, 15},
        {60, "20050115 091530", 38367, 9, 16},   // 15.5 goes to the even neighbour
        {60, "20050115 091430", 38367, 9, 14},
        {120, "20050115 095930", 38367, 9, 119},
        {40, "20050115 090330", 38367, 9, 3},    // read by its name, not by 210 s / 90 s
        {40, "20050115 093930", 38367, 9, 39},
        {80, "20050115 095915", 38367, 9, 79},
        {60, "", -1, -1, -1},
        {60, "garbage", -1, -1, -1},
        {60, "2005O115 091500", -1, -1, -1},
        {60, "20050115 2a1500", -1, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("range"));
        writeBytes(folder + QStringLiteral("/Arvo.ini"),
                   QByteArray("[AvailableLogs]\r\nFirstLog=") + c.text + "\r\nLastLog=" + c.text + "\r\n");
        CLog log;
        // Set before the positions are read, since the same text means a different segment at
        // another count.
        log.setNumLogSegmentsPerHour(c.perHour);
        log.LoadFirstLastLog(folder);
        EXPECT_EQ(pos(log.FirstLog), QStringLiteral("%1/%2/%3").arg(c.day).arg(c.hour).arg(c.segment));
        EXPECT_EQ(pos(log.LastLog), pos(log.FirstLog));
    }
}

// Writes and reads each segment of an hour for several counts, since the names are formed
// differently from one count to another and any two that came out alike would lose a position.
TEST_F(SettingsFile, EveryPositionReadsBackAsWritten)
{
    for (int perHour : {60, 120, 40, 80, 12}) {
        SCOPED_TRACE(perHour);
        CLog log;
        log.setNumLogSegmentsPerHour(perHour);
        for (int s = 0; s < perHour; ++s) {
            log.LastLog.setDaySerial(38367);
            log.LastLog.HourNumber = 23;
            log.LastLog.SegmentNo = qint16(s);
            ASSERT_TRUE(log.SaveLog(m_folder, LogSettings::LastLog));
            // Cleared so that the position compared next can only come from the file.
            log.LastLog = CLogInfo();
            log.LoadFirstLastLog(m_folder);
            ASSERT_EQ(pos(log.LastLog), QStringLiteral("38367/23/%1").arg(s));
        }
    }
    // No recorded position is written as an empty value and read back as none.
    CLog log;
    // A day serial of -1 stands for no recorded position.
    log.FirstLog.setDaySerial(-1);
    ASSERT_TRUE(log.SaveLog(m_folder, LogSettings::FirstLog));
    // The fallback x tells the two cases apart: an empty result means the key is there without a
    // value, x would mean that it was not written.
    EXPECT_EQ(IniFile::readString(file(), QStringLiteral("AvailableLogs"), QStringLiteral("FirstLog"), QStringLiteral("x")), QString());
}

// A file in the shape the Windows version leaves, loaded, saved and loaded again. Names of
// sections, keys and the file itself have to match without regard to case.
TEST_F(SettingsFile, FileWrittenOnWindowsLoads)
{
    // CRLF lines, windows-1252 text (0xE9 e-acute, 0x96 en dash, 0x80 euro), mixed-case keys and sections,
    // the file name in capitals, a blank line and a comment.
    const QByteArray bytes =
        "[GENERAL]\r\n"
        "name=Caf\xe9 Studio\r\n"
        "DESCRIPTION=Morning \x96 news \x80\r\n"
        "Outputcount=1\r\n"
        "Version=4.2\r\n"
        "\r\n"
        "; written by the Windows version\r\n"
        "[logsettings]\r\n"
        "segmentsperhour=30\r\n"
        "DeleteAudioAfterHours = 720 \r\n"
        "[Logtypes]\r\n"
        "formatnamea=Main\r\n"
        "FORMATTYPE0A=2\r\n"
        "[outputformat0a]\r\n"
        "SampleRate=22050\r\nChannels=1\r\nFormatTag=1\r\n"
        "[silencedetection]\r\n"
        "SDThreshold=9\r\nSilenceDetect=1\r\n"
        "[avAilablelogs]\r\n"
        "lastlog=20050115 094600\r\n";
    writeBytes(m_folder + QStringLiteral("/ARVO.INI"), bytes);
    CLog log;
    ASSERT_TRUE(log.LoadLog(m_folder, LogSettings::All));
    EXPECT_EQ(log.Name(), QStringLiteral("Caf\u00e9 Studio"));
    EXPECT_EQ(log.description, QStringLiteral("Morning \u2013 news \u20ac"));
    EXPECT_EQ(log.NumLogSegmentsPerHour(), 30);
    // The blanks around the equals sign and after the number do not count.
    EXPECT_EQ(log.DeleteHours(), 720);
    EXPECT_EQ(log.AudioFormat(0)->FormatName(), QStringLiteral("Main"));
    EXPECT_EQ(log.AudioFormat(0)->Period(0)->SampleRate(), 22050);
    EXPECT_EQ(log.AudioFormat(0)->Period(0)->Channels(), 1);
    // The file has no type key for this period, which makes it one without audio.
    EXPECT_EQ(log.AudioFormat(0)->Period(1)->FormatType(), -1);
    EXPECT_EQ(log.SDThreshold(), 9);
    // Segments last 3600 / 30 = 120 seconds here, and 46 minutes are 2760 seconds, so the position
    // is segment 23.
    EXPECT_EQ(pos(log.LastLog), QStringLiteral("38367/9/23"));

    // Saving writes into that same file, in the same code page, and it loads back identically.
    ASSERT_TRUE(log.SaveLog(m_folder, LogSettings::All));
    // There must be no second file called Arvo.ini. On a file system that tells the cases apart,
    // the log would then have two sets of settings.
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files), QStringList{QStringLiteral("ARVO.INI")});
    const QByteArray saved = readBytes(m_folder + QStringLiteral("/ARVO.INI"));
    // The accented letter is still the single byte 0xE9; in UTF-8 it would be two bytes, which a
    // program reading windows-1252 would show as two characters.
    EXPECT_TRUE(saved.contains("Caf\xe9 Studio"));
    EXPECT_TRUE(saved.contains("Morning \x96 news \x80"));
    CLog again;
    ASSERT_TRUE(again.LoadLog(m_folder, LogSettings::All));
    for (int bit : kGroups)
        EXPECT_EQ(group(again, bit), group(log, bit)) << "group " << bit;
}

// A save replaces the sections it owns as a whole, so old keys do not pile up. Two things stay:
// the Active key within [General], and sections that belong to nobody here, such as [Other].
TEST_F(SettingsFile, KeysNoLongerWrittenDisappearWithTheirSection)
{
    writeBytes(file(),
               "[General]\r\nActive=1\r\nName=Old\r\n"
               "[SilenceDetection]\r\nOldKey=1\r\nSDThreshold=3\r\n"
               "[LogicLines]\r\nLogging050=1\r\nDescription050=gone\r\n"
               "[Other]\r\nKeep=yes\r\n");
    CLog log;
    log.LoadDefaults(LogSettings::All);
    ASSERT_TRUE(log.SaveLog(m_folder, LogSettings::All));
    EXPECT_TRUE(IniFile::readString(file(), QStringLiteral("SilenceDetection"), QStringLiteral("OldKey"), QStringLiteral("none")) == QStringLiteral("none"));
    EXPECT_TRUE(IniFile::readSection(file(), QStringLiteral("LogicLines")).isEmpty());
    EXPECT_EQ(IniFile::readString(file(), QStringLiteral("General"), QStringLiteral("Active"), {}), QStringLiteral("1"));
    EXPECT_EQ(IniFile::readString(file(), QStringLiteral("Other"), QStringLiteral("Keep"), {}), QStringLiteral("yes"));
    // The ten keys of the silence group; one more would mean that an old key was left behind.
    EXPECT_EQ(IniFile::readSection(file(), QStringLiteral("SilenceDetection")).size(), 10);
}

// Loads files that end in mid-line or hold arbitrary bytes into a plain log. The result must be a
// log with usable counts, which can then be saved over the same file.
TEST_F(SettingsFile, TruncatedOrBinaryFilesNeverThrow)
{
    // Repeatable noise from a fixed seed, 70000 bytes of it, so that the reader meets a long file
    // with line ends and brackets in arbitrary places.
    QByteArray noise;
    quint32 seed = 12345;
    for (int i = 0; i < 70000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.append(char(seed >> 16));
    }
    // The case with NUL bytes gives its length because a string literal would otherwise end at the
    // first NUL. Its 40 bytes stop right after the second one, so the last line has no line end.
    const struct { const char* what; QByteArray bytes; } cases[] = {
        {"empty", QByteArray()},
        {"truncated line", "[General]\r\nName=Stu"},
        {"truncated header", "[General]\r\nName=Studio\r\n[SilenceDet"},
        {"NUL inside", QByteArray("[General]\r\nName=Ab\0cd\r\n[ZIR]\r\nEnabled=1\0\r\n", 40)},
        {"noise", noise},
        {"noise after a good start", QByteArray("[LogSettings]\r\nSegmentsPerHour=30\r\n") + noise},
        {"LogicLines index out of range", "[LogicLines]\r\nLogging999=1\r\nLogging-01=1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("bad"));
        writeBytes(folder + QStringLiteral("/Arvo.ini"), c.bytes);
        DebugCapture debug;
        CLog log;
        bool loaded = false;
        EXPECT_NO_THROW(loaded = log.LoadLog(folder, LogSettings::All));
        // True even for the empty file: it exists and was read, which is what the result tells for
        // a plain log.
        EXPECT_TRUE(loaded);
        // The limits the rest of the program relies on: at least one output, no more than 26, and
        // a segment count that can be divided by.
        EXPECT_GE(log.OutputFormatCount(), 1);
        EXPECT_LE(log.OutputFormatCount(), 26);
        EXPECT_GE(log.NumLogSegmentsPerHour(), 1);
        // Only these two hold no section known to the settings; the others begin with a real
        // header and must not be reported this way.
        if (c.bytes.isEmpty() || c.bytes == noise) {
            EXPECT_TRUE(debug.text().contains(QStringLiteral("LoadLog: arvo.ini holds no settings section")));
        }
        EXPECT_NO_THROW(log.SaveLog(folder, LogSettings::All));
    }
}

// A missing file, an empty folder name and a folder that does not exist are each answered with
// false and no exception.
TEST_F(SettingsFile, MissingFileAndFolder)
{
    DebugCapture debug;
    CLog log;
    log.LoadDefaults(LogSettings::All);
    log.setName(QStringLiteral("kept"));
    // DefaultsFirst is left out here so that the name shows whether a failed load touches the log.
    EXPECT_FALSE(log.LoadLog(m_folder, LogSettings::All & ~LogSettings::DefaultsFirst));
    EXPECT_EQ(log.Name(), QStringLiteral("kept"));
    EXPECT_TRUE(debug.text().contains(QStringLiteral("Exit CLog::LoadLog (arvo.ini does not exist)")));
    EXPECT_FALSE(log.LoadLog(QString(), -1));
    EXPECT_FALSE(log.SaveLog(m_folder + QStringLiteral("/no/such/folder"), -1));
    // A failed save must not make the missing folders on its way.
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("/no")));
    EXPECT_FALSE(log.SaveLog(QString(), -1));
}

// A save taken for a log's writer: nothing is touched until it runs, it runs on another thread, and
// it writes the values as they were when it was taken, byte for byte what SaveLog writes of them,
// whatever the log became meanwhile.
TEST_F(SettingsFile, ASaveTakenNowWritesTheseValuesLaterOnAnotherThread)
{
    CLog source;
    fill(source);
    // The reference is written first, straight from the same values, into a folder of its own.
    const QString direct = testsupport::makeTempFolder(QStringLiteral("direct"));
    ASSERT_TRUE(source.SaveLog(direct, LogSettings::All));
    std::function<bool()> later = source.SaveLater(m_folder, LogSettings::All);
    EXPECT_FALSE(QFileInfo::exists(file())) << "taking the save touched the disk";
    // Changes of a plain value, a number, an object reached through a pointer and the number of
    // outputs. The third would show up in the file if the save had kept the log's own output
    // objects and not copies.
    source.setName(QStringLiteral("Changed meanwhile"));
    source.setStandardHours(source.StandardHours() + 1);
    source.AudioFormat(0)->setFormatName(QStringLiteral("Changed too"));
    source.setOutputFormatCount(1);
    bool saved = false;
    std::thread writer([&] { saved = later(); });
    writer.join();
    EXPECT_TRUE(saved);
    EXPECT_EQ(readBytes(file()), readBytes(direct + QStringLiteral("/Arvo.ini")));
    // An empty folder still gives a function that can be called; the failure is told when it runs.
    EXPECT_FALSE(source.SaveLater(QString(), LogSettings::All)());
}

// What stands at Arvo.ini may be no settings file at all: a FIFO or a device must not hold the
// program up or fill its memory, and a link out of the log folder must not be written through.
TEST_F(SettingsFile, OnlyARegularSettingsFileIsReadOrWritten)
{
    // The target of the link, outside the log's folder. Its bytes must be the same after each
    // case.
    const QString outside = testsupport::makeTempFolder(QStringLiteral("outside")) + QStringLiteral("/other.ini");
    const QByteArray otherBytes = "[General]\r\nName=Other program\r\n";
    struct Case {
        const char* what;
        std::function<void(const QString& ini)> make;
    };
    // Opening a FIFO for reading normally waits until somebody writes to it, and /dev/zero has no
    // end, so a load that opened either without looking first would hang or keep reading.
    const QList<Case> cases{
        {"a FIFO", [](const QString& ini) { ASSERT_EQ(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0); }},
        {"a link to /dev/zero", [](const QString& ini) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), ini)); }},
        {"a link out of the log folder", [&](const QString& ini) { ASSERT_TRUE(QFile::link(outside, ini)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(outside, otherBytes);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("oddini"));
        const QString ini = folder + QStringLiteral("/Arvo.ini");
        c.make(ini);
        // A fatal check inside the lambda leaves only the lambda, so the test has to look here and
        // stop by itself.
        if (HasFatalFailure())
            return;
        CLog log;
        log.LoadDefaults(LogSettings::All);
        log.LoadLog(folder, LogSettings::All);   // returns, whatever it found
        log.setName(QStringLiteral("Mine"));
        // Refused for the link as well, although its target is an ordinary file that could be
        // written.
        EXPECT_FALSE(log.SaveLog(folder, LogSettings::All));
        EXPECT_EQ(readBytes(outside), otherBytes);
        // The FIFO or link must still be there: a save that put a new regular file in its place
        // would be caught here.
        EXPECT_FALSE(QFileInfo(ini).isFile() && !QFileInfo(ini).isSymLink());
    }
}

// Callers and other programs pass these numbers: the names must keep them.
TEST(LogSettingsGroups, NamesKeepTheNumbersCallersPass)
{
    // The last three numbers choose what Merge copies and have nothing to do with the groups, so
    // they may repeat 1, 2 and 4. All is -1, with each bit set, so it includes DefaultsFirst;
    // callers that want to keep their values have to take that bit out.
    const struct {
        qint32 named;
        qint32 number;
    } cases[] = {
        {LogSettings::Name, 0x1},         {LogSettings::General, 0x2},   {LogSettings::LogSettingsGroup, 0x4},
        {LogSettings::Outputs, 0x8},      {LogSettings::LogicLines, 0x10}, {LogSettings::Silence, 0x20},
        {LogSettings::Zir, 0x40},         {LogSettings::FirstLog, 0x100}, {LogSettings::LastLog, 0x200},
        {LogSettings::AvailableLogs, 0x300}, {LogSettings::Serial, 0x400}, {LogSettings::DefaultsFirst, 0x800},
        {LogSettings::All, -1},           {LogSettings::CopyStatus, 1},  {LogSettings::CopySettings, 2},
        {LogSettings::CopyGuid, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.named, c.number);
}

// The file gets default values under the number of the given log. The new log must not share that
// log's GUID, or the two could not be told apart.
TEST_F(SettingsFile, SaveLogDefaultsWritesANewLogOfThatNumber)
{
    CLog live;
    live.setlogNum(7);
    live.SaveLogDefaults(m_folder, live, -1);
    CLog loaded;
    ASSERT_TRUE(loaded.LoadLog(m_folder, LogSettings::All));
    EXPECT_EQ(loaded.Name(), QStringLiteral("Logger Number 7"));
    EXPECT_NE(loaded.GUID(), live.GUID());
    EXPECT_EQ(loaded.StandardHours(), 48);
}

// Runs save, load, copy and a failing load with known passwords, then searches everything written
// to the debug log or shown in a message for them.
TEST_F(SettingsFile, PasswordsStayOutOfTheDebugLogAndAreStoredEncoded)
{
    const QString servicePassword = QStringLiteral("Zk7-secret-one");
    const QString passPassword = QStringLiteral("Qw9=secret;two");
    DebugCapture debug;
    QString shown;   // every message a user would have seen
    // Stands in for the message box: it keeps the text and answers with the first button, or with
    // an empty text if there are none, so the test does not wait for a user.
    GeneralUtilities::SetMessageBoxHandler([&](const QString& prompt, const QStringList& buttons, const QString& title, int) {
        shown += title + QLatin1Char('\n') + prompt + QLatin1Char('\n');
        return buttons.value(0);
    });
    {
        CLog log;
        log.LoadDefaults(LogSettings::All);
        log.setZIRServicePassword(servicePassword);
        log.ZIRPassServicePassword = passPassword;
        ASSERT_TRUE(log.SaveLog(m_folder, LogSettings::All));
        CLog loaded;
        ASSERT_TRUE(loaded.LoadLog(m_folder, LogSettings::All));
        EXPECT_EQ(loaded.ZIRServicePassword(), servicePassword);
        EXPECT_EQ(loaded.ZIRPassServicePassword, passPassword);
        // Run only for what it may write to the debug log; the result is not checked.
        loaded.Copy(0)->Terminate();
        // A broken value in the same section is reported without the values around it.
        IniFile::writeString(file(), QStringLiteral("ZIR"), QStringLiteral("Enabled"), QStringLiteral("1e999"));
        loaded.LoadLog(m_folder, LogSettings::All);
    }
    const QByteArray stored = readBytes(file());
    EXPECT_FALSE(stored.contains(servicePassword.toLatin1()));
    EXPECT_FALSE(stored.contains(passPassword.toLatin1()));
    // The handler refers to a local variable of this test, so it has to go before the test ends.
    GeneralUtilities::SetMessageBoxHandler({});
    const QString text = debug.text();
    // An empty log would pass the search below without proving anything.
    EXPECT_FALSE(text.isEmpty());
    // The encoded forms are searched for as well, since whoever can decode the file could decode
    // them from the debug log too.
    for (const QString& secret : {servicePassword, passPassword, GeneralUtilities::EncodeText(servicePassword, -1),
                                  GeneralUtilities::EncodeText(passPassword, -1)}) {
        EXPECT_FALSE(text.contains(secret)) << "debug log holds a password form";
        EXPECT_FALSE(shown.contains(secret)) << "a message shows a password form";
    }
}

// Whether the file is made private depends on what it holds after the save, and not only on what
// this log has or which groups are written.
TEST_F(SettingsFile, AFileHoldingPasswordsIsReadableByItsOwnerOnly)
{
    const QByteArray plain = "[General]\r\nName=Studio\r\n";
    const QByteArray withPassword = plain + "[ZIR]\r\nLogServicePassword=Xy\r\n";
    // existing names a file put there first with existingMode and text; null means there is none
    // and the save makes it. password tells whether the log itself has passwords, and mode is the
    // result expected. Going private removes the rights of group and others and keeps the owner's:
    // 0755 becomes 0700, and 0664 becomes 0600.
    const struct { const char* what; const char* existing; int existingMode; int saveFlags; bool password; int mode; QByteArray text; } cases[] = {
        {"new log, every group", nullptr, 0, -1, true, 0600, plain},
        {"new log, passwords only", nullptr, 0, 0x40, true, 0600, plain},
        {"readable file from elsewhere", "Arvo.ini", 0644, -1, true, 0600, plain},
        {"copied from Windows", "ARVO.INI", 0666, 0x40, true, 0600, plain},
        {"owner bits are kept", "Arvo.ini", 0755, 0x40, true, 0700, plain},
        {"no password: mode left alone", "Arvo.ini", 0644, -1, false, 0644, plain},
        // The recorder rewrites only its positions, into a file that already holds the passwords.
        {"positions rewritten by the recorder", "Arvo.ini", 0644, LogSettings::LastLog, true, 0600, withPassword},
        {"positions of a log loaded without its passwords", "Arvo.ini", 0664, LogSettings::FirstLog, false, 0600, withPassword},
        {"positions into a file holding the pass-through password", "Arvo.ini", 0644, LogSettings::LastLog, false, 0600,
         plain + "[ZIR]\r\nPassServicePass=Qq\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("private"));
        QString path = folder + QStringLiteral("/Arvo.ini");
        if (c.existing) {
            path = folder + QLatin1Char('/') + QLatin1String(c.existing);
            writeBytes(path, c.text);
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(c.existingMode)), 0);
        }
        CLog log;
        log.LoadDefaults(LogSettings::All);
        if (c.password) {
            log.setZIRServicePassword(QStringLiteral("Zk7-secret"));
            log.ZIRPassServicePassword = QStringLiteral("Qw9-secret");
        }
        ASSERT_TRUE(log.SaveLog(folder, c.saveFlags));
        // One file only, under the name it was found with. Hidden files are listed too, since a
        // leftover temporary file could hold the passwords as well.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(int(st.st_mode & 07777), c.mode);
        // Later rewrites keep it private.
        ASSERT_TRUE(log.SaveLog(folder, LogSettings::LastLog));
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(int(st.st_mode & 07777), c.mode);
        CLog loaded;
        ASSERT_TRUE(loaded.LoadLog(folder, LogSettings::All));
        // Only cases that wrote the password group have this log's passwords in the file.
        if (c.password && (c.saveFlags & LogSettings::Zir)) {
            EXPECT_EQ(loaded.ZIRServicePassword(), log.ZIRServicePassword());
        }
    }
}

// The file is in a one-byte code page, so some characters cannot be stored. The save succeeds all
// the same and puts a question mark for each of them.
TEST_F(SettingsFile, SerialTextOutsideTheCodePageIsSavedWithReplacements)
{
    CLog log;
    log.LoadDefaults(LogSettings::All);
    log.setSerialCount(1);
    log.Serial(1)->Description = QStringLiteral("Now \u266a \u65e5\u672c");
    // The accented letters are in the code page and stay. The last character takes two UTF-16
    // units but is one character, so it becomes a single question mark.
    log.Serial(1)->ServiceTags = QStringLiteral("\u00e9t\u00e9,\U0001F3B5");
    ASSERT_TRUE(log.SaveLog(m_folder, LogSettings::Serial));
    CLog loaded;
    ASSERT_TRUE(loaded.LoadLog(m_folder, LogSettings::Serial));
    ASSERT_EQ(loaded.SerialCount(), 1);
    EXPECT_EQ(loaded.Serial(1)->Description, QStringLiteral("Now ? ??"));
    EXPECT_EQ(loaded.Serial(1)->ServiceTags, QStringLiteral("\u00e9t\u00e9,?"));
}

// Both passwords have to come back exactly, whatever characters they begin and end with, and an
// empty one has to stay empty.
TEST_F(SettingsFile, PasswordsOfEveryCharacterSurviveTheFile)
{
    // Blanks or quotes at either end of the stored form must not be lost when the value is read.
    QStringList passwords = {QStringLiteral(" lead"), QStringLiteral("trail "), QStringLiteral("\"quoted\""),
                             QStringLiteral("a=b"), QStringLiteral(";semi"), QStringLiteral("")};
    // The printable ASCII characters from blank to tilde, each put at both ends of a password,
    // where trimming or unquoting would do harm.
    for (char16_t c = 32; c < 127; ++c)
        passwords << QString(QChar(c)) + QStringLiteral("x") + QString(QChar(c));
    for (const QString& password : passwords) {
        SCOPED_TRACE(password.toStdString());
        CLog log;
        log.LoadDefaults(LogSettings::All);
        log.setZIRServicePassword(password);
        log.ZIRPassServicePassword = password;
        ASSERT_TRUE(log.SaveLog(m_folder, LogSettings::Zir));
        CLog loaded;
        ASSERT_TRUE(loaded.LoadLog(m_folder, LogSettings::Zir));
        EXPECT_EQ(loaded.ZIRServicePassword(), password);
        EXPECT_EQ(loaded.ZIRPassServicePassword, password);
    }
}

// The trace is checked for its order as well as its content, so changing the wording or order of
// the reader's messages makes this fail.
TEST_F(SettingsFile, SilenceReaderTracesEachEntryAsWritten)
{
    writeBytes(file(), "[SilenceDetection]\r\nsdThreshold=9\r\nSAEmailAddress=ops@example.org\r\n");
    DebugCapture debug;
    CLog log;
    log.LoadDefaults(LogSettings::All);
    ASSERT_TRUE(log.LoadLog(m_folder, LogSettings::Silence));
    EXPECT_EQ(log.SDThreshold(), 9);
    const QString text = debug.text();
    // In the order the reader works through the section; the entry keeps the case it has in the file.
    const QStringList lines = {QStringLiteral("Read Section"), QStringLiteral("Start Do Loop"),
                               QStringLiteral("Find next Chr(0)"), QStringLiteral("Extract item"),
                               QStringLiteral("Find the \"=\""), QStringLiteral("t = sdThreshold=9"),
                               QStringLiteral("Check for end of section"), QStringLiteral("t = SAEmailAddress=ops@example.org"),
                               QStringLiteral("End of DecodeSilence")};
    // The search goes on from the end of the last match, so a line that appears only earlier in
    // the text counts as missing. A missing line leaves the place as it is, so that the lines
    // after it can still be found.
    qsizetype at = 0;
    for (const QString& line : lines) {
        const qsizetype found = text.indexOf(line, at);
        EXPECT_GE(found, 0) << qPrintable(line) << " missing or out of order in\n" << qPrintable(text);
        if (found >= 0)
            at = found + line.size();
    }
}

// Loading ignores case and order, so the round trips would not notice a change in either. This
// test pins down the exact spelling and sequence in a newly made file.
TEST_F(SettingsFile, EverySectionHoldsItsKeysSpelledAndOrderedAsOtherProgramsExpect)
{
    CLog log;
    fill(log);
    // One serial and one output keep the lists below short. Output A has all three periods with a
    // format, hence three OutputFormat sections.
    log.setSerialCount(1);
    log.setOutputFormatCount(1);
    ASSERT_TRUE(log.SaveLog(m_folder, LogSettings::All));
    EXPECT_EQ(IniFile::sectionNames(file()),
              (QStringList{QStringLiteral("General"), QStringLiteral("LogSettings"), QStringLiteral("Logtypes"),
                           QStringLiteral("OutputFormat0a"), QStringLiteral("OutputFormat1a"), QStringLiteral("OutputFormat2a"),
                           QStringLiteral("SilenceDetection"), QStringLiteral("ZIR"), QStringLiteral("Serial"),
                           QStringLiteral("LogicLines"), QStringLiteral("AvailableLogs")}));
    // The part of each entry before its first equals sign, in file order.
    const auto keys = [&](const QString& section) {
        QStringList out;
        for (const QString& entry : IniFile::readSection(file(), section))
            out << entry.left(entry.indexOf(QLatin1Char('=')));
        return out;
    };
    const struct { const char* section; QStringList keys; } cases[] = {
        {"General", {"Name", "Version", "Description", "AltCommentLoc", "SchedulerLog", "GUID", "OutputCount"}},
        {"LogSettings", {"SegmentsPerHour", "StandardAudioAfterHours", "ArchiveAudioAfterHours", "DeleteAudioAfterHours",
                         "AllowRemote", "MinLegalLog", "MaxAllowedLog"}},
        {"Logtypes", {"FormatNameA", "FormatType0a", "FormatType1a", "FormatType2a"}},
        {"SilenceDetection", {"SilenceDetect", "Inverted", "SDThreshold", "SDPeriod", "SDMode", "SilenceAlarm",
                              "SAHardwareLine", "SAHWLinePeriod", "SAEmailAddress", "SAEmailType"}},
        {"ZIR", {"Enabled", "LogServiceName", "LogServicePassword", "PassThru", "PassIPAddr", "PassServiceName",
                 "PassServicePass"}},
        {"Serial", {"Count", "Logging001", "Description001", "ServiceTags001"}},
        {"LogicLines", {"Description000", "Logging000", "Colour015", "Logging015", "Description115", "Colour115",
                        "Logging115", "Logging207"}},
        {"AvailableLogs", {"FirstLog", "LastLog"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keys(QString::fromLatin1(c.section)), c.keys) << c.section;
    // Segment 31 of 30 seconds each is 15 minutes and 30 seconds after nine.
    EXPECT_EQ(IniFile::readString(file(), QStringLiteral("AvailableLogs"), QStringLiteral("FirstLog"), {}),
              QStringLiteral("20050115 091530"));   // day folder, a blank, base name (120 an hour)
    EXPECT_EQ(IniFile::readString(file(), QStringLiteral("General"), QStringLiteral("OutputCount"), {}), QStringLiteral("1"));
}

// The line number in a message belongs to the step of the load and is part of what is checked
// here, so it must not change when code is moved about.
TEST_F(SettingsFile, AFailingStepIsNamedByItsLineAndTheNextStepsStillRun)
{
    // Every case ends with a [SilenceDetection] or [AvailableLogs] value that a later step must still read.
    const struct { const char* what; QByteArray bytes; const char* line; } cases[] = {
        {"general", "[General]\r\nOutputCount=0\r\n[SilenceDetection]\r\nSDThreshold=9\r\n",
         "LoadLog: Error -2147212504 (Invalid OutputCount (0)) on line 90"},
        {"log settings", "[LogSettings]\r\nDeleteAudioAfterHours=abc\r\n[SilenceDetection]\r\nSDThreshold=9\r\n",
         "LoadLog: Error 13 (Type mismatch) on line 150"},
        {"logic lines", "[LogicLines]\r\nLogging999=1\r\n[AvailableLogs]\r\nLastLog=20050115 091500\r\n",
         "LoadLog: Error 9 (Subscript out of range) on line 280"},
        {"serial", "[Serial]\r\nCount=1e20\r\n[AvailableLogs]\r\nLastLog=20050115 091500\r\n",
         "LoadLog: Error 6 (Overflow) on line 330"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("steps"));
        writeBytes(folder + QStringLiteral("/Arvo.ini"), c.bytes);
        DebugCapture debug;
        CLog log;
        // True although a step failed: the load reports the step and goes on to the end.
        ASSERT_TRUE(log.LoadLog(folder, LogSettings::All));
        EXPECT_TRUE(debug.text().contains(QString::fromLatin1(c.line))) << qPrintable(debug.text());
        EXPECT_TRUE(debug.text().contains(QStringLiteral("End CLog::LoadLog")));
        // Two kinds of files: those with a threshold show that the silence step ran after the
        // failure, the others that the positions were read. At the default of 60 an hour 09:15:00
        // is segment 15.
        if (c.bytes.contains("SDThreshold")) {
            EXPECT_EQ(log.SDThreshold(), 9);
        } else {
            EXPECT_EQ(pos(log.LastLog), QStringLiteral("38367/9/15"));
        }
    }
}

}  // namespace
