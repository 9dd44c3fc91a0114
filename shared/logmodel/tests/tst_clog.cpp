// CLog settings: setters and their limits, events, outputs, defaults, copies and merges.
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "shared/logmodel/clogperiods.h"

#include "shared/logmodel/chourlyinf.h"
#include "platform/errors/raisederror.h"
#include "shared/logmodel/tests/logmodeltestutil.h"
#include "shared/logtypes/ccomment.h"
#include "shared/logtypes/chardwareline.h"
#include "shared/logtypes/cserial.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Counts every event a log raises.
struct EventCounter {
    std::map<std::string, int> counts;
    // The connected lambdas hold the address of this counter, so it must not be copied or moved.
    // Counting starts at construction, so tests set the log up first and create the counter
    // afterwards.
    explicit EventCounter(CLog& log)
    {
        QObject::connect(&log, &CLog::NameChange, [this](const QString&) { ++counts["NameChange"]; });
        QObject::connect(&log, &CLog::LogNumChange, [this](qint16) { ++counts["LogNumChange"]; });
        QObject::connect(&log, &CLog::HardwareLoggingChange, [this] { ++counts["HardwareLoggingChange"]; });
        QObject::connect(&log, &CLog::ZIRLoggingChange, [this] { ++counts["ZIRLoggingChange"]; });
        QObject::connect(&log, &CLog::ZIRPasswordChange, [this] { ++counts["ZIRPasswordChange"]; });
        QObject::connect(&log, &CLog::SilenceLoggingChange, [this] { ++counts["SilenceLoggingChange"]; });
        QObject::connect(&log, &CLog::AudioQualityChange, [this] { ++counts["AudioQualityChange"]; });
        QObject::connect(&log, &CLog::PeriodChange, [this] { ++counts["PeriodChange"]; });
        QObject::connect(&log, &CLog::LoadDefaultHardware, [this](int, std::shared_ptr<CHardwareLine>) { ++counts["LoadDefaultHardware"]; });
        QObject::connect(&log, &CLog::LoadDefaultSerial, [this] { ++counts["LoadDefaultSerial"]; });
        QObject::connect(&log, &CLog::SerialChange, [this] { ++counts["SerialChange"]; });
    }
    // Asking for an event that hasn't been raised adds an entry of 0, which leaves total()
    // unchanged. A misspelt name therefore reads as 0 and isn't reported.
    int operator[](const char* name) { return counts[name]; }
    int total() const
    {
        int n = 0;
        for (const auto& [k, v] : counts)
            n += v;
        return n;
    }
};

TEST(CLogSettings, LoggerNumberRenamesOnlyADefaultName)
{
    CLog log;
    log.setlogNum(3);
    // This is exactly the default text for number 3, so the change to 5 may replace it. It is set
    // before the counter exists, so that this assignment isn't counted as a NameChange.
    log.setName(QStringLiteral("Logger Number 3"));
    EventCounter events(log);
    log.setlogNum(5);
    EXPECT_EQ(log.Name(), QStringLiteral("Logger Number 5"));
    EXPECT_EQ(log.ZIRServiceName, QStringLiteral("Logger Number 5"));
    EXPECT_EQ(log.logNum(), 5);
    EXPECT_EQ(events["NameChange"], 1);
    EXPECT_EQ(events["LogNumChange"], 1);

    // Neither text matches the default for number 5, so both must survive the change to 6.
    log.setName(QStringLiteral("Studio"));
    log.ZIRServiceName = QStringLiteral("Studio DLS");
    log.setlogNum(6);
    EXPECT_EQ(log.Name(), QStringLiteral("Studio"));
    EXPECT_EQ(log.ZIRServiceName, QStringLiteral("Studio DLS"));
    log.setName(QStringLiteral("logger number 6"));   // the comparison is exact
    log.setlogNum(7);
    EXPECT_EQ(log.Name(), QStringLiteral("logger number 6"));
}

TEST(CLogSettings, SettersClampAndRaiseTheirEvents)
{
    CLog log;
    EventCounter events(log);
    // Each row gives an input, the value the setter must return, and the event it must raise;
    // nullptr means that no counted event may be raised. For example, a threshold of 150 comes
    // back as 100, and one of -4 as 0. DeleteHours takes 2000 unchanged.
    const struct { const char* what; std::function<int(int)> set; int in; int stored; const char* event; } cases[] = {
        {"SDThreshold", [&](int v) { return log.setSDThreshold(v); }, 150, 100, "SilenceLoggingChange"},
        {"SDThreshold", [&](int v) { return log.setSDThreshold(v); }, -4, 0, "SilenceLoggingChange"},
        {"SDPeriod", [&](int v) { return log.setSDPeriod(v); }, 700, 600, "SilenceLoggingChange"},
        {"SDPeriod", [&](int v) { return log.setSDPeriod(v); }, -1, 0, "SilenceLoggingChange"},
        {"SAHWLinePeriod", [&](int v) { return log.setSAHWLinePeriod(v); }, 0, 1, nullptr},
        {"SAHWLinePeriod", [&](int v) { return log.setSAHWLinePeriod(v); }, 5000, 3600, nullptr},
        {"HWLinesChecked", [&](int v) { return log.setHWLinesChecked(v); }, 400, 300, nullptr},
        {"HWLinesChecked", [&](int v) { return log.setHWLinesChecked(v); }, -2, 0, nullptr},
        {"NumLogSegmentsPerHour", [&](int v) { return log.setNumLogSegmentsPerHour(v); }, 0, 1, nullptr},
        {"NumLogSegmentsPerHour", [&](int v) { return log.setNumLogSegmentsPerHour(v); }, 500, 120, nullptr},
        {"StandardHours", [&](int v) { return log.setStandardHours(v); }, -5, 0, "PeriodChange"},
        {"ArchiveHours", [&](int v) { return log.setArchiveHours(v); }, -1, 0, "PeriodChange"},
        {"DeleteHours", [&](int v) { return log.setDeleteHours(v); }, 2000, 2000, "PeriodChange"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " " << c.in);
        const int before = events.total();
        // The counter is shared by the rows and several rows raise the same event, so each row
        // checks the increase and not the absolute count.
        const int eventsBefore = c.event ? events[c.event] : 0;
        EXPECT_EQ(c.set(c.in), c.stored);
        if (c.event) {
            EXPECT_EQ(events[c.event], eventsBefore + 1);
        } else {
            EXPECT_EQ(events.total(), before);
        }
    }
    // The getters must agree with what the last row for each setter returned: -4 became 0 for the
    // threshold, and 5000 became 3600 for the line period.
    EXPECT_EQ(log.SDThreshold(), 0);
    EXPECT_EQ(log.SAHWLinePeriod(), 3600);

    log.setSAEmailType(4);
    const int silenceEvents = events["SilenceLoggingChange"];
    log.setSAEmailType(-1);   // ignored, but still announced
    EXPECT_EQ(log.SAEmailType(), 4);
    EXPECT_EQ(events["SilenceLoggingChange"], silenceEvents + 1);
}

TEST(CLogSettings, OutputCountGrowsShrinksAndIsBounded)
{
    CLog log;
    log.LoadDefaults(LogSettings::All);
    // Holding the pointer lets the test prove that growing the list keeps the existing output
    // object and doesn't rebuild it.
    const auto outputA = log.AudioFormat(0);
    log.setOutputFormatCount(3);
    EXPECT_EQ(log.AudioFormat(0), outputA);
    // OutputFormatName counts outputs from 1 while AudioFormat counts from 0, so name 2 belongs to
    // AudioFormat(1).
    EXPECT_EQ(log.OutputFormatName(2), QStringLiteral("Format B"));
    EXPECT_EQ(log.OutputFormatName(3), QStringLiteral("Format C"));
    // Outputs added by growing have an object for each of the three periods, but with format type
    // -1. The first output got type 2 from LoadDefaults.
    for (int output : {1, 2}) {
        for (int p = 0; p < 3; ++p) {
            SCOPED_TRACE(testing::Message() << "output " << output << " period " << p);
            ASSERT_TRUE(log.AudioFormat(output)->Period(p));
            EXPECT_EQ(log.AudioFormat(output)->Period(p)->FormatType(), -1);
        }
    }
    log.setOutputFormatCount(1);
    EXPECT_EQ(log.OutputFormatCount(), 1);
    EXPECT_THROW(log.AudioFormat(1), RaisedError);

    // A count below 1 raises an error and leaves the old count standing, whereas a count above the
    // upper limit is cut down without an error.
    for (qint32 bad : {0, -3}) {
        try {
            log.setOutputFormatCount(bad);
            FAIL() << "no error for " << bad;
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Number, CLog::errInvalidOutputCount);
            EXPECT_EQ(e.Source, QStringLiteral("CLog.OutputFormatCount (Let)"));
            EXPECT_EQ(e.Description, QStringLiteral("Invalid OutputCount (%1)").arg(bad));
        }
        EXPECT_EQ(log.OutputFormatCount(), 1);
    }
    // One letter per output: never more than 26.
    log.setOutputFormatCount(27);
    EXPECT_EQ(log.OutputFormatCount(), 26);
    EXPECT_EQ(log.OutputFormatName(26), QStringLiteral("Format Z"));
    log.setOutputFormatCount(2000000000);
    EXPECT_EQ(log.OutputFormatCount(), 26);
}

// Serials are numbered from 1, so with a count of 2 both 0 and 3 raise an error. Growing the list
// keeps the settings of the serials already there.
TEST(CLogSettings, SerialCountIsBounded)
{
    CLog log;
    EventCounter events(log);
    log.setSerialCount(2);
    ASSERT_TRUE(log.Serial(1));
    ASSERT_TRUE(log.Serial(2));
    EXPECT_THROW(log.Serial(0), RaisedError);
    EXPECT_THROW(log.Serial(3), RaisedError);
    log.Serial(1)->Description = QStringLiteral("Playout");
    log.setSerialCount(5);
    EXPECT_EQ(log.Serial(1)->Description, QStringLiteral("Playout"));
    log.setSerialCount(1000000);
    EXPECT_EQ(log.SerialCount(), 999);
    // Unlike the output count, a negative serial count isn't an error: it empties the list.
    log.setSerialCount(-1);
    EXPECT_EQ(log.SerialCount(), 0);
    // One event for each of the four setSerialCount calls, including those whose value was
    // limited. Writing to a serial's Description raises none.
    EXPECT_EQ(events["SerialChange"], 4);
}

TEST(CLogSettings, DefaultsByGroup)
{
    {
        CLog log;
        EventCounter events(log);
        // With no group selected, LoadDefaultSerial is still raised, and it is the only counted
        // event.
        log.LoadDefaults(0);
        EXPECT_EQ(events["LoadDefaultSerial"], 1);
        EXPECT_EQ(events.total(), 1);
    }
    {
        CLog log;
        // This shared pointer keeps the old line alive after the log has replaced it, so its
        // Callback can still be read below.
        const auto before = log.HardwareLines(7);
        EventCounter events(log);
        log.LoadDefaults(LogSettings::Outputs);
        // One event for each of the 300 hardware lines, slots 0 to 299.
        EXPECT_EQ(events["LoadDefaultHardware"], 300);
        EXPECT_NE(log.HardwareLines(7), before);
        EXPECT_EQ(before->Callback, nullptr);   // the old line no longer reports to this log
        EXPECT_EQ(log.HardwareLines(7)->Callback, &log);
    }
    CLog log;
    log.setlogNum(4);
    // Set before the defaults are loaded, so the check further down can show that LoadDefaults
    // leaves it alone.
    log.setInvertSilences(true);
    log.LoadDefaults(LogSettings::All);
    EXPECT_EQ(log.Name(), QStringLiteral("Logger Number 4"));
    EXPECT_EQ(log.ZIRServiceName, QStringLiteral("Logger Number 4"));
    EXPECT_EQ(log.SchedulerLogFileName, QStringLiteral("YYMMDD.LOG"));
    // The three limits are hours counted from the same start: 48 is 2 days, 336 is 14 days and
    // 1008 is 42 days. PeriodSizeSumsEveryOutput depends on the differences between them.
    EXPECT_EQ(log.StandardHours(), 48);
    EXPECT_EQ(log.ArchiveHours(), 336);
    EXPECT_EQ(log.DeleteHours(), 1008);
    EXPECT_EQ(log.NumLogSegmentsPerHour(), 60);
    EXPECT_EQ(log.MinAllowedLog, 1008);
    EXPECT_TRUE(log.SilenceDetect());
    EXPECT_EQ(log.SDThreshold(), 5);
    EXPECT_EQ(log.SDPeriod(), 20);
    EXPECT_EQ(log.SAHWLinePeriod(), 120);
    EXPECT_TRUE(log.InvertSilences());   // not a default
    EXPECT_FALSE(log.ZIREnabled());
    ASSERT_EQ(log.OutputFormatCount(), 1);
    const auto out = log.AudioFormat(0);
    EXPECT_EQ(out->FormatName(), QStringLiteral("Format A"));
    // Expected formats for periods 0, 1 and 2, in that order. The later periods use half the
    // sample rate and another format tag, and the last one also drops to a single channel.
    const struct { int rate; int channels; int tag; } wav[] = {{44100, 2, 1}, {22050, 2, 17}, {22050, 1, 17}};
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        ASSERT_TRUE(out->Period(p));
        EXPECT_EQ(out->Period(p)->FormatType(), 2);
        EXPECT_EQ(out->Period(p)->SampleRate(), wav[p].rate);
        EXPECT_EQ(out->Period(p)->Channels(), wav[p].channels);
        EXPECT_EQ(out->Period(p)->CommonFormat().FormatTag(), wav[p].tag);
    }
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(log.Comments(i));
        EXPECT_EQ(log.Comments(i)->ViewPassword(), QString(15, QLatin1Char(' ')));
    }
    // Comment indexes are pulled into the range 0 to 3, so 9 gives the last one and -2 the first.
    // HardwareLines differs: it returns null outside its range.
    EXPECT_EQ(log.Comments(9), log.Comments(3));
    EXPECT_EQ(log.Comments(-2), log.Comments(0));
}

TEST(CLogSettings, LogicLineCounting)
{
    CLog log;
    log.LoadDefaults(LogSettings::All);
    // Starts the count from a known 0, whatever the defaults left in it.
    log.setHWLinesChecked(0);
    EventCounter events(log);
    // LoadDefaults filled this slot, so it is emptied first. Removing that line must not take the
    // count below 0.
    log.setHardwareLines(5, nullptr);
    EXPECT_EQ(log.HWLinesChecked(), 0);
    auto line = std::make_shared<CHardwareLine>();
    log.setHardwareLines(5, nullptr);
    log.setHardwareLines(5, line);   // slot was empty: counted even though not logged
    EXPECT_EQ(log.HWLinesChecked(), 1);
    EXPECT_EQ(line->Callback, &log);
    // The line reports the change to the log through its Callback. The count goes to 2 with one
    // line in play, because filling the empty slot had already added 1, so it isn't simply the
    // number of logged lines.
    line->setIsLogged(true);
    EXPECT_EQ(log.HWLinesChecked(), 2);
    line->setIsLogged(false);
    EXPECT_EQ(log.HWLinesChecked(), 1);
    // The five calls above may each raise the event. The test demands at least four and leaves the
    // exact number open.
    EXPECT_GE(events["HardwareLoggingChange"], 4);
    EXPECT_EQ(log.HardwareLines(300), nullptr);
    EXPECT_EQ(log.HardwareLines(-1), nullptr);
    const int before = events["HardwareLoggingChange"];
    // Slots end at 299, so storing at 300 is ignored without an event.
    log.setHardwareLines(300, line);
    EXPECT_EQ(events["HardwareLoggingChange"], before);
}

TEST(CLogSettings, CopyGivesIndependentLinesSerialsAndOutputs)
{
    CLog live;
    live.LoadDefaults(LogSettings::All);
    live.setZIRServicePassword(QStringLiteral("s3cret"));
    live.ZIRServiceName = QStringLiteral("Studio");
    live.HardwareLines(12)->setDescription(QStringLiteral("Mic live"));
    live.HardwareLines(12)->setIsLogged(true);
    live.setSerialCount(1);
    live.Serial(1)->Description = QStringLiteral("Playout");
    live.setOutputFormatCount(2);
    // Created after the setup, so that a HardwareLoggingChange counted here could only come from
    // an edit in the copy reaching the live log.
    EventCounter liveEvents(live);

    // Copy(0) gives the copy a GUID of its own, while Copy(4) keeps the GUID of the source.
    const auto copy = live.Copy(0);
    EXPECT_NE(copy->GUID(), live.GUID());
    EXPECT_EQ(live.Copy(4)->GUID(), live.GUID());
    EXPECT_EQ(copy->ZIRServiceName, live.ZIRServiceName);
    EXPECT_EQ(copy->ZIRServicePassword(), QStringLiteral("s3cret"));
    EXPECT_EQ(copy->HardwareLines(12)->Description(), QStringLiteral("Mic live"));
    EXPECT_TRUE(copy->HardwareLines(12)->IsLogged());
    EXPECT_EQ(copy->OutputFormatCount(), 2);

    // Edits in the copy (a settings dialog) must not reach the live log.
    EXPECT_NE(copy->HardwareLines(12), live.HardwareLines(12));
    // If the copied line were shared, or still had the live log as its Callback, this would switch
    // the live line off or raise the live log's event.
    copy->HardwareLines(12)->setIsLogged(false);
    copy->HardwareLines(12)->setDescription(QStringLiteral("changed"));
    EXPECT_TRUE(live.HardwareLines(12)->IsLogged());
    EXPECT_EQ(live.HardwareLines(12)->Description(), QStringLiteral("Mic live"));
    EXPECT_EQ(live.HardwareLines(12)->Callback, &live);
    EXPECT_EQ(liveEvents["HardwareLoggingChange"], 0);
    copy->Serial(1)->Description = QStringLiteral("changed");
    EXPECT_EQ(live.Serial(1)->Description, QStringLiteral("Playout"));
    copy->AudioFormat(0)->setFormatName(QStringLiteral("changed"));
    // Clearing a period slot goes one level deeper than renaming the output: it shows that the
    // copy has its own list of periods as well as its own output object.
    copy->AudioFormat(0)->setPeriod(0, nullptr);
    EXPECT_EQ(live.AudioFormat(0)->FormatName(), QStringLiteral("Format A"));
    EXPECT_TRUE(live.AudioFormat(0)->Period(0));

    // Ending the copy leaves the live log's lines reporting to the live log.
    copy->Terminate();
    EXPECT_EQ(live.HardwareLines(12)->Callback, &live);
}

TEST(CLogSettings, MergeTakesCopiesAndRefusesTheStatus)
{
    CLog live;
    live.LoadDefaults(LogSettings::All);
    const QString guid = live.GUID();
    const auto edited = live.Copy(0);
    edited->setName(QStringLiteral("Studio 2"));
    edited->HardwareLines(3)->setIsLogged(true);
    edited->setStandardHours(72);
    edited->AudioFormat(0)->setFormatName(QStringLiteral("Main"));
    edited->setSerialCount(2);
    edited->Serial(2)->ServiceTags = QStringLiteral("NOW");

    // Merging with 2 takes the name, lines, hours, outputs and serials of the edited log, but the
    // live log keeps its GUID.
    live.Merge(2, *edited);
    EXPECT_EQ(live.GUID(), guid);
    EXPECT_EQ(live.Name(), QStringLiteral("Studio 2"));
    EXPECT_TRUE(live.HardwareLines(3)->IsLogged());
    EXPECT_EQ(live.StandardHours(), 72);
    EXPECT_EQ(live.AudioFormat(0)->FormatName(), QStringLiteral("Main"));
    EXPECT_EQ(live.Serial(2)->ServiceTags, QStringLiteral("NOW"));
    // The dialog's copy is dropped afterwards; the live log keeps objects of its own.
    EXPECT_NE(live.HardwareLines(3), edited->HardwareLines(3));
    EXPECT_NE(live.AudioFormat(0), edited->AudioFormat(0));
    EXPECT_NE(live.Serial(2), edited->Serial(2));
    // Ending the edited log must not cut the Callback of the live log's lines, which it would do
    // if Merge had shared the line objects.
    edited->Terminate();
    EXPECT_EQ(live.HardwareLines(3)->Callback, &live);

    const auto other = live.Copy(0);
    other->setName(QStringLiteral("Studio 3"));
    try {
        // The error for the status comes after the other bits have been applied, so a caller that
        // catches it holds a changed log: the name and the GUID are now those of the other one.
        live.Merge(1 | 2 | 4, *other);
        FAIL() << "no error";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number, CLog::errMergeStatus);
        EXPECT_EQ(e.Source, QStringLiteral("CLog.Merge"));
        EXPECT_EQ(e.Description, QStringLiteral("The status merge is not available in this version of the CLog class"));
    }
    EXPECT_EQ(live.Name(), QStringLiteral("Studio 3"));   // the other bits were applied
    EXPECT_EQ(live.GUID(), other->GUID());
}

TEST(CLogSettings, PeriodSizeSumsEveryOutput)
{
    CLog log;
    log.LoadDefaults(LogSettings::All);
    log.setOutputFormatCount(2);
    // The added output starts with unset periods. Giving its period 1 a copy of the first output's
    // format makes the expected sum exactly twice one output; its periods 0 and 2 stay unset and
    // add nothing.
    log.AudioFormat(1)->setPeriod(1, log.AudioFormat(0)->Period(1)->Copy());
    // Period 1 runs from the standard limit to the archive limit: 336 - 48 = 288 hours, or 1036800
    // seconds. In the same way, period 2 below covers 1008 - 336 = 672 hours.
    const double oneOutput = log.AudioFormat(0)->Period(1)->DataSize(288.0f * 3600.0f);
    EXPECT_GT(oneOutput, 0);
    EXPECT_DOUBLE_EQ(log.GetPeriodSize(1, 0), 2 * oneOutput);
    // A second argument of 1 asks for the size of one hour, 3600 seconds. With 0, the length comes
    // from the hour limits of the log.
    EXPECT_DOUBLE_EQ(log.GetPeriodSize(0, 1), log.AudioFormat(0)->Period(0)->DataSize(3600.0f));
    EXPECT_DOUBLE_EQ(log.GetPeriodSize(2, 0), log.AudioFormat(0)->Period(2)->DataSize(672.0f * 3600.0f));
}

TEST(CLogSettings, ClearEmptiesTheName)
{
    CLog log;
    log.setName(QStringLiteral("x"));
    // Created after setName, so that the single NameChange expected below is the one raised by
    // Clear.
    EventCounter events(log);
    log.Clear();
    EXPECT_TRUE(log.Name().isEmpty());
    EXPECT_EQ(events["NameChange"], 1);
}

TEST(CLogSettings, ObjectsWriteTheirStartAndEndLines)
{
    // Each object's own creation and end are traced, whether or not its owner called Terminate first.
    const struct { const char* what; std::function<void()> live; QStringList lines; } cases[] = {
        {"CLog", [] { CLog log; },
         {QStringLiteral("Start CLog::Initialise"), QStringLiteral("End CLog::Initialise"),
          QStringLiteral("Start CLog::Terminate"), QStringLiteral("End CLog::Terminate")}},
        {"CLog after Terminate", [] { CLog log; log.LoadDefaults(LogSettings::All); log.Terminate(); },
         {QStringLiteral("Start CLog::Initialise"), QStringLiteral("End CLog::Initialise"),
          QStringLiteral("Start CLog::Terminate"), QStringLiteral("End CLog::Terminate")}},
        {"ClogPeriods", [] { ClogPeriods output; },
         {QStringLiteral("Start ClogPeriods::Initialise"), QStringLiteral("End ClogPeriods::Initialise"),
          QStringLiteral("Start ClogPeriods::Terminate"), QStringLiteral("End ClogPeriods::Terminate")}},
        {"CHourlyInf", [] { CHourlyInf inf; },
         {QStringLiteral("Start CHourlyInf::Initialise"), QStringLiteral("End CHourlyInf::Initialise"),
          QStringLiteral("Start CHourlyInf::Terminate"), QStringLiteral("End CHourlyInf::Terminate")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case gives it an empty folder, so lines traced by an earlier case
        // can't satisfy this one or upset its count.
        logmodeltest::DebugCapture debug;
        // The object is created and destroyed inside this call, so its end lines have been issued
        // before the text is read.
        c.live();
        const QString text = debug.text();
        qsizetype at = 0;
        for (const QString& line : c.lines) {
            // Each search starts behind the previous match, which checks the order and lets lines
            // of other objects stand in between. A missing line doesn't move the position, so the
            // lines after it are still looked for.
            const qsizetype found = text.indexOf(line, at);
            EXPECT_GE(found, 0) << qPrintable(line) << " missing or out of order in\n" << qPrintable(text);
            if (found >= 0)
                at = found + line.size();
        }
        // Terminate only lets go of the objects; the end lines are written once, by the object's end.
        EXPECT_EQ(text.count(c.lines.at(2)), 1) << qPrintable(text);
    }
}

}  // namespace
