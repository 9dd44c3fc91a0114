// System marks open while the wall clock is set: each ends at the time the clock had reached and
// goes on at the new time, in the file of the hour that time is in, every record within its hour
// with its start not after its end; a text that comes before the audio shows the set is at the new
// time. The mark files are read back as they are on the disk.
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/engine/hardware/hardwarecards.h"
#include "capture/engine/tests/formats.h"
#include "capture/engine/tests/recorderhost.h"
#include "platform/clock/wallclocksteps.h"
#include "shared/logtypes/chardwareline.h"
#include "shared/logtypes/cserial.h"
#include "shared/logtypes/markfile.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace enginetest;
using platform::Clock;

// One thing a case does, in order.
struct Act {
    enum Kind {
        Run,        // seconds on
        SetAtTick,  // the clock set by value ms a moment before the recorder's next tick (one second on)
        SetNow,     // the clock set by value ms, nothing else
        Text,       // a DLS text
        Serial,     // a message of serial source 1
        LineOn,     // logic line 5 of unit 2
        LineOff,
        Left,       // the left channel's level from now on
        Right,
    } kind;
    qint64 value = 0;
    const char* text = "";
};

struct MarksCase {
    const char* name;
    QDate date;
    QTime start;
    std::vector<Act> acts;
    // Every record of every hour's system mark file, files in name order, records in file order:
    // "<day>/<hour> <kind> <text> <start>-<end>".
    std::vector<const char*> records;
};

void PrintTo(const MarksCase& c, std::ostream* os)
{
    *os << c.name;
}

Act run(qint64 seconds) { return {Act::Run, seconds}; }
Act setAtTick(qint64 ms) { return {Act::SetAtTick, ms}; }
Act setNow(qint64 ms) { return {Act::SetNow, ms}; }
Act text(const char* t) { return {Act::Text, 0, t}; }
Act serial(const char* t) { return {Act::Serial, 0, t}; }
Act left(qint64 level) { return {Act::Left, level}; }
Act right(qint64 level) { return {Act::Right, level}; }
const Act kLineOn{Act::LineOn};
const Act kLineOff{Act::LineOff};

const MarksCase kCases[] = {
    // Set back 30 s ten seconds after the hour: the text ends where the clock was and goes on in the
    // hour before, and again in the new hour once the clock reaches it.
    {"TextAcrossASetBackAfterTheHour",
     QDate(2025, 4, 1),
     QTime(10, 59, 0),
     {run(8), text("A"), run(61), setAtTick(-30000), run(25)},
     {"20250401/1000 DLS A 3548.00-3600.00", "20250401/1000 DLS A 3580.00-3600.00", "20250401/1100 DLS A 0.00-10.00",
      "20250401/1100 DLS A 0.00-5.00"}},
    // Set forward into the next hour and a text at once, before anything else looked at the clock:
    // the new text is in the new hour at its time; the open serial text goes on there.
    {"TextAfterASetForwardIntoTheNextHour",
     QDate(2025, 4, 1),
     QTime(10, 59, 0),
     {run(30), text("A"), run(10), serial("S"), run(10), setNow(40000), text("B"), run(10)},
     {"20250401/1000 DLS A 3570.00-3590.00", "20250401/1000 serial S 3580.00-3590.00",
      "20250401/1100 serial S 30.00-40.00", "20250401/1100 DLS B 30.00-40.00"}},
    // Set back across midnight: the text ends in the new day's first hour and goes on in the last
    // hour of the day before, then in the new day again at midnight.
    {"TextAcrossMidnightSetBack",
     QDate(2025, 4, 1),
     QTime(23, 59, 50),
     {run(20), text("A"), run(9), setAtTick(-30000), run(15)},
     {"20250401/2300 DLS A 3590.00-3600.00", "20250402/0000 DLS A 10.00-20.00", "20250402/0000 DLS A 0.00-5.00"}},
    // Every kind open across a set back inside the hour; a silence that had begun and was not marked
    // yet keeps its length: marked with its part before the set at its time then.
    {"EveryKindFollowsASetBack",
     QDate(2025, 4, 1),
     QTime(10, 29, 0),
     {run(20), kLineOn, serial("S"), text("A"), left(0), run(39), right(0), setAtTick(-30000), run(10), left(60),
      right(60), run(5), kLineOff, run(5), serial("S2"), run(5)},
     {"20250401/1000 line Mic 5 live 1760.00-1800.00", "20250401/1000 serial S 1760.00-1800.00",
      "20250401/1000 DLS A 1760.00-1800.00", "20250401/1000 silence Left Channel Silent 1760.10-1800.00",
      "20250401/1000 line Mic 5 live 1770.00-1785.00", "20250401/1000 silence Left Channel Silent 1770.00-1780.10",
      "20250401/1000 serial S 1770.00-1790.00", "20250401/1000 DLS A 1770.00-1795.00",
      "20250401/1000 silence Right Channel Silent 1799.10-1800.00",
      "20250401/1000 silence Right Channel Silent 1770.00-1780.10", "20250401/1000 serial S2 1790.00-1795.00"}},
    // A step too small to follow splits no mark: the files absorb it.
    {"AStepTooSmallToFollowSplitsNoMark",
     QDate(2025, 4, 1),
     QTime(10, 29, 0),
     {run(20), text("A"), run(4), setAtTick(-10), run(5)},
     {"20250401/1000 DLS A 1760.00-1769.99"}},
};

QString kindName(enMarkListType kind)
{
    switch (kind) {
    case mltHardware: return QStringLiteral("line");
    case mltSilence: return QStringLiteral("silence");
    case mltDLS: return QStringLiteral("DLS");
    case mltSerial: return QStringLiteral("serial");
    case mltUser: break;
    }
    return QStringLiteral("kind %1").arg(int(kind));
}

class ClockSetMarksTest : public ::testing::TestWithParam<MarksCase> {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        m_zone = Clock::timeZone();
        platform::WaveDevices::setDeclarations(QStringLiteral("in:tone:440@50"));
        HardwareAPI::ResetTable();
    }
    void TearDown() override
    {
        Clock::setSystem();
        Clock::setTimeZone(m_zone);
        platform::WaveDevices::useDefaultDeclarations();
        HardwareAPI::ResetTable();
        HardwareCards::LoadHardwareCards();
    }
    QTimeZone m_zone;
};

TEST_P(ClockSetMarksTest, EveryMarkWithinItsHourAtItsWallTime)
{
    const MarksCase& c = GetParam();
    ASSERT_TRUE(startClockStored("UTC", c.date, c.start));
    HardwareAPI::Unit(2).CardType = 1;
    HardwareAPI::RefreshUnitPortCounts(HardwareAPI::Unit(2), true);
    HardwareAPI::Unit(2).Lines[5].Description = QStringLiteral("Mic 5 live");
    const QString folder = testsupport::makeTempFolder(QStringLiteral("clocksetmarks"));
    {
        Host h(8000, 1);
        h.setOutputs({wavFormat(8000, 1)});
        h.recorder.Stream()->setLogPath(folder);
        CLog& log = *h.recorder.Log();
        log.HardwareLines(104)->setIsLogged(true);   // unit 2, line 5
        auto source = std::make_shared<CSerial>();
        source->IsLogged = true;
        log.setSerialCount(1);
        log.setSerial(1, source);
        log.setSilenceDetect(true);
        log.setSDMode(2);
        log.setSDThreshold(5);
        log.setSDPeriod(20);
        ASSERT_TRUE(h.recorder.StartLogging());

        // A tenth of a second at a time, with a level report each (the record control's): the
        // recorder's tick comes at every whole second of the run.
        qint16 levels[2] = {60, 60};
        const auto tenth = [&](qint64 ms) {
            Clock::advance(ms);
            h.recorder.AudioLevelUpdate(levels[0], levels[1]);
        };
        const auto second = [&] {
            for (int i = 0; i < 10; ++i)
                tenth(100);
            drain();
            ASSERT_TRUE(h.settle());
        };
        for (const Act& a : c.acts) {
            switch (a.kind) {
            case Act::Run:
                for (qint64 s = 0; s < a.value; ++s)
                    second();
                break;
            case Act::SetAtTick:
                for (int i = 0; i < 9; ++i)
                    tenth(100);
                Clock::advance(99);
                platform::setSimulatedWallClock(a.value);
                tenth(1);   // the tick: the recorder looks at the clock
                drain();
                ASSERT_TRUE(h.settle());
                break;
            case Act::SetNow:
                platform::setSimulatedWallClock(a.value);
                break;
            case Act::Text:
                h.recorder.SetDLSText(QString::fromLatin1(a.text));
                break;
            case Act::Serial:
                h.recorder.ProcessSerial(1, QDateTime(), QStringLiteral("NEWS"), 1, MessageGuid(), QString::fromLatin1(a.text));
                break;
            case Act::LineOn:
            case Act::LineOff:
                ASSERT_TRUE(HardwareAPI::SetOutputLine(105, a.kind == Act::LineOn ? 1 : 0));
                break;
            case Act::Left:
            case Act::Right:
                levels[a.kind == Act::Left ? 0 : 1] = qint16(a.value);
                break;
            }
        }
        h.stop();
        EXPECT_TRUE(h.errors.isEmpty()) << h.errors.join(QLatin1Char('\n')).toStdString();
    }

    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.smk")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    QStringList found;
    for (const QString& file : files) {
        const MarkFile::ReadResult read = MarkFile::readAll(file);
        EXPECT_TRUE(read.complete) << file.toStdString();
        const QString hour = QDir(folder).relativeFilePath(QFileInfo(file).path());
        for (const CMark& m : read.marks)
            found << QStringLiteral("%1 %2 %3 %4-%5")
                         .arg(hour, kindName(m.MarkType()), m.sDescription)
                         .arg(double(m.fStartTime), 0, 'f', 2)
                         .arg(double(m.fEndTime), 0, 'f', 2);
    }
    QStringList expected;
    for (const char* r : c.records)
        expected << QString::fromLatin1(r);
    EXPECT_EQ(found, expected);
}

INSTANTIATE_TEST_SUITE_P(Recorder, ClockSetMarksTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MarksCase>& info) { return std::string(info.param.name); });

}  // namespace
