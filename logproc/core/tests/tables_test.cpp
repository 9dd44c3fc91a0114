// The processor's tables: command lines, the log list, the action decision and efficiency texts,
// name forms, the window size limits.
#include "logprocfixture.h"

#include "logproc/core/actionlist.h"
#include "logproc/core/cloglist.h"
#include "logproc/core/clogprocessentry.h"
#include "logproc/core/hourfiles.h"
#include "logproc/core/logproccommandline.h"
#include "logproc/core/windowsizelimiter.h"
#include "platform/profile/inifile.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/datetimeutilities.h"
#include "shared/logmodel/clog.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>

#include <cmath>

#include <gtest/gtest.h>

using namespace logprocfixture;

// Each row pairs an argument list with the complete expected result, so a switch that wrongly
// turns on another option fails as well.
TEST(CommandLine, Table)
{
    struct Case {
        QStringList args;
        int level;
        bool silent, keepAlive, saveArcs;
        QString key;
    };
    // Expected wherever the arguments name no key, including when the key argument is an empty
    // string.
    const QString def = "SOFTWARE\\Brindle\\Arvo v4\\Capture";
    const Case cases[] = {
        {{"/DEBUG", "/SILENT", "SOFTWARE\\X\\Capture"}, 5, true, false, false, "SOFTWARE\\X\\Capture"},
        {{"/DEBUG /SILENT SOFTWARE\\X\\Capture"}, 5, true, false, false, "SOFTWARE\\X\\Capture"},
        {{"/DEBUGFULL", "/SILENT", "SOFTWARE\\X\\Capture"}, 10, true, false, false, "SOFTWARE\\X\\Capture"},
        {{"/SILENT", "\\\\STUDIO1\\SOFTWARE\\X\\Capture"}, 0, true, false, false, "SOFTWARE\\X\\Capture"},
        {{"/SILENT "}, 0, true, false, false, def},
        {{"/SILENT", ""}, 0, true, false, false, def},
        {{"/keepalive", "/SaveArcs", "/silent", "SOFTWARE\\Brindle\\Arvo v4\\Capture"}, 0, true, true, true, def},
        {{}, 0, false, false, false, def},
        {{"/KEEPALIVE"}, 0, false, true, false, def},
        {{"/SILENT", "SOFTWARE\\Studio A\\Capture  "}, 0, true, false, false, "SOFTWARE\\Studio A\\Capture"},
    };
    for (const auto& c : cases) {
        const auto r = LogProcCommandLine::parse(c.args);
        // Some arguments contain spaces themselves, so the bar keeps their boundaries visible in a
        // failure message.
        const std::string what = c.args.join('|').toStdString();
        EXPECT_EQ(r.debugLevel, c.level) << what;
        EXPECT_EQ(r.silent, c.silent) << what;
        EXPECT_EQ(r.keepAlive, c.keepAlive) << what;
        EXPECT_EQ(r.saveArcs, c.saveArcs) << what;
        EXPECT_EQ(r.key, c.key) << what;
    }
}

class LogListTest : public ::testing::Test {
protected:
    // The store is shared by the whole process and the tests leave their loggers in it, so the key
    // is cleared before each one.
    void SetUp() override { platform::RegistryStore::instance().deleteKey(kListKey); }
};

// Logger 2 is registered but switched off, so the list closes up: position 1 is logger 1 and
// position 2 is logger 3. Positions start at 1, and logNum() still gives the registered number.
TEST_F(LogListTest, PositionsAreNotLoggerNumbers)
{
    const QString root = testsupport::makeTempFolder("loglist");
    registerLogger(1, makeLog(root, "One", {{"pcm", "ima", "mp3"}}));
    registerLogger(2, makeLog(root, "Two", {{"pcm", "ima", "mp3"}}), false);
    registerLogger(3, makeLog(root, "Three", {{"pcm", "ima", "mp3"}}));
    setLogCount(3);
    CLogList list;
    list.LoadLogs(kListKey);
    // Must stop the test on failure, because the lines below dereference Log(1) and Log(2), which
    // are null when out of range.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Log(1)->Name(), "One");
    EXPECT_EQ(list.Log(2)->Name(), "Three");
    EXPECT_EQ(list.Log(2)->logNum(), 3);
    EXPECT_EQ(list.Stream(2)->LogPath(), root + "/Three");
    // 3 is a registered logger number but lies beyond the two positions, so it catches a lookup
    // done by number instead of position.
    for (int bad : {0, -1, 3, 100}) {
        EXPECT_EQ(list.Log(bad), nullptr) << bad;
        EXPECT_EQ(list.Stream(bad), nullptr) << bad;
    }
    auto copy = list.Copy();
    EXPECT_EQ(copy->Count(), 2);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

// Loggers 2 to 5 are each broken in a different way and stand between two good ones. Finding Good6
// at position 2 proves that loading goes on after a failure and that a failed logger takes up no
// position.
TEST_F(LogListTest, BadLoggersAreSkippedOthersLoad)
{
    const QString root = testsupport::makeTempFolder("badloggers");
    auto& store = platform::RegistryStore::instance();
    registerLogger(1, makeLog(root, "Good1", {{"pcm", "ima", "mp3"}}));
    registerLogger(2, makeLog(root, "BadMode", {{"pcm", "ima", "mp3"}}));
    store.setValue(kListKey + "\\Logger2", "ChannelMode", 7);
    registerLogger(3, makeLog(root, "Overflow", {{"pcm", "ima", "mp3"}}));
    // An input level this large must drop the logger from the list, not load it with an altered
    // level.
    store.setValue(kListKey + "\\Logger3", "InputLevel", 100000);
    registerLogger(4, root + "/NoSettings");   // enabled, no Arvo.ini
    QDir().mkpath(root + "/NoSettings");
    registerLogger(5, root + "/Garbage");
    QDir().mkpath(root + "/Garbage");
    {
        QFile f(root + "/Garbage/Arvo.ini");
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray("\x00\x01\x02[\xff\xfe]\nrandom=binary\n", 27));
    }
    registerLogger(6, makeLog(root, "Good6", {{"pcm", "ima", "mp3"}}));
    setLogCount(6);
    CLogList list;
    list.LoadLogs(kListKey);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Log(1)->Name(), "Good1");
    EXPECT_EQ(list.Log(2)->Name(), "Good6");
}

// LogCount brings the stored number into the range 0 to kMaxLogCount, so a damaged registry value
// can't cause a huge or negative number of loggers to be visited.
TEST_F(LogListTest, HugeLogCountIsCapped)
{
    setLogCount(10000);
    EXPECT_EQ(CLogList::LogCount(kListKey), CLogList::kMaxLogCount);
    setLogCount(-4);
    EXPECT_EQ(CLogList::LogCount(kListKey), 0);
}

namespace {

// Builds a log on disk and loads it, so that entries can be opened against real settings. The root
// folder is set by its member initialiser, which runs before the constructor body that needs it.
struct EntryFixture {
    QString root = testsupport::makeTempFolder("entry");
    QString logPath;
    std::shared_ptr<CLog> log = std::make_shared<CLog>();
    explicit EntryFixture(const QList<OutputSpec>& outputs = {{"pcm", "ima", "mp3"}})
    {
        logPath = makeLog(root, "Entry", outputs);
        log->LoadLog(logPath, 15);
    }
    // Returns the path of the written file, ready to be passed to OpenInf.
    QString inf(qint32 day, int hour, const PointSet& p) { return writeInf(logPath, day, hour, p); }
};

}  // namespace

// Delete is considered first, then archive, then standardise. "-1" has two meanings: for the
// standard and archive points the step is done, but for the delete point it makes the hour due for
// deletion at once. The date 1899-12-30 00:00 is day zero of OLE Automation dates and counts as no
// due time, even though it is past.
TEST(ActionDecision, Table)
{
    EntryFixture fx;
    const SDate now = DateTimeUtilities::Now();
    struct Case {
        PointSet points;
        qint32 action;
    };
    const Case cases[] = {
        {{"-1", "-1", "-1"}, CLogProcessEntry::Delete},
        {{"future", "future", "past"}, CLogProcessEntry::Delete},
        {{"past", "past", "future"}, CLogProcessEntry::Archive},
        {{"-1", "past", "future"}, CLogProcessEntry::Archive},
        {{"past", "future", "future"}, CLogProcessEntry::Standardise},
        {{"past", "-1", "future"}, CLogProcessEntry::Standardise},
        {{"-1", "-1", "future"}, CLogProcessEntry::None},
        {{"future", "future", "future"}, CLogProcessEntry::None},
        {{"1899-12-30 00:00", "future", "future"}, CLogProcessEntry::None},
    };
    // Each row gets an hour of its own, so no information file overwrites another.
    int hour = 0;
    for (const auto& c : cases) {
        const QString path = fx.inf(today() - 1, hour++, c.points);
        CLogProcessEntry e;
        QString why;
        // An entry that failed to open also decides None, so without this stop the None rows could
        // pass for the wrong reason.
        ASSERT_TRUE(e.OpenInf(fx.log, path, &why)) << why.toStdString();
        EXPECT_EQ(e.DecideAction(now), c.action) << c.points.standard.toStdString() << " " << c.points.archive.toStdString()
                                                << " " << c.points.del.toStdString();
    }
}

// One unreadable point rejects the whole file. The row without StandardAudioAt shows why this
// matters: its delete point is past, so acting on the readable part would delete the hour's audio.
TEST(ActionDecision, UnreadableInformationIsNeverActedOn)
{
    EntryFixture fx;
    struct Case {
        PointSet points;
        const char* raw;   // replaces the file when set
    };
    // The binary literal is split after \x7f because E is a hex digit and would otherwise be read
    // as part of the escape.
    const Case cases[] = {
        {{"past", "past", QString()}, nullptr},                     // no DeleteAudioAt
        {{QString(), "past", "past"}, nullptr},                     // no StandardAudioAt
        {{"past", "past", "tomorrow"}, nullptr},                    // a bad value
        {{"past", "past", "2026-02-30 10:00"}, nullptr},            // no such date
        {{}, "[Segments]\nNumSegs=120\n"},                          // no ActionDates section
        {{}, "[ActionDates]\nStandardAudioAt=-1\nArchiveAu"},      // truncated
        {{}, "\x7f" "ELF\x02\x01\x01\x00\xff\xfe binary"},          // binary
    };
    int hour = 0;
    for (const auto& c : cases) {
        // Written even for rows with raw content, since this supplies the path that the raw bytes
        // then replace.
        const QString path = fx.inf(today() - 1, hour++, c.points);
        if (c.raw) {
            // The file object ends with this block, which flushes and closes it before OpenInf
            // reads the path.
            QFile f(path);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(c.raw);
        }
        CLogProcessEntry e;
        QString why;
        // The hour has already moved on, so the number printed is the row's index plus one.
        EXPECT_FALSE(e.OpenInf(fx.log, path, &why)) << hour;
        EXPECT_FALSE(why.isEmpty());
        // A caller that overlooks the failed open must still end up doing nothing.
        EXPECT_EQ(e.DecideAction(DateTimeUtilities::Now()), CLogProcessEntry::None);
    }
    // A link where the file should be is refused too.
    const QString real = fx.inf(today() - 1, 20, {"-1", "-1", "-1"});
    const QString linkFolder = hourFolder(fx.logPath, today() - 1, 21);
    ASSERT_TRUE(QFile::link(real, linkFolder + "/210000.INF"));
    CLogProcessEntry e;
    EXPECT_FALSE(e.OpenInf(fx.log, linkFolder + "/210000.INF"));
}

TEST(Efficiency, TextsAndShares)
{
    struct TextCase {
        qint32 value;
        const char* text;
    };
    // The sign becomes a letter and the size is padded to three digits: 5 gives "P005" and -12
    // gives "N012". Longer numbers are not cut, so 1000 gives "P1000".
    const TextCase texts[] = {{100, "P100"}, {50, "P050"}, {5, "P005"}, {0, "P000"}, {-12, "N012"}, {1000, "P1000"}, {-1234, "N1234"}};
    for (const auto& t : texts)
        EXPECT_EQ(CLogProcessEntry::EfficiencyText(t.value), t.text) << t.value;

    // S0 PCM 176400 B/s, S1 IMA about a quarter, S2 MP3 128 kbit/s.
    EntryFixture fx;
    // Only ratios of these sizes are used, so their unit cancels out.
    const double s0 = fx.log->GetPeriodSize(0, 1), s1 = fx.log->GetPeriodSize(1, 1), s2 = fx.log->GetPeriodSize(2, 1);
    // The shares below divide by this size.
    ASSERT_GT(s0, 0);
    struct Case {
        PointSet points;
        double share;
    };
    // Savings are measured against the recorded size, even when the hour is already standardised.
    // With 176400 and 16000 bytes a second, the second row saves 160400 / 176400 = 0.909, or 91
    // percent. The third starts from IMA at about 44100, so it saves only 28100 / 176400, or 16
    // percent. Deleting saves everything.
    const Case cases[] = {
        {{"past", "future", "future"}, (s0 - s1) / s0},
        {{"past", "past", "future"}, (s0 - s2) / s0},
        {{"-1", "past", "future"}, (s1 - s2) / s0},
        {{"-1", "-1", "-1"}, 1.0},
    };
    int hour = 0;
    for (const auto& c : cases) {
        CLogProcessEntry e;
        ASSERT_TRUE(e.OpenInf(fx.log, fx.inf(today() - 2, hour++, c.points)));
        // DecideAction only returns its choice; it is handed to setAction here before the
        // efficiency is asked for.
        e.setAction(e.DecideAction(DateTimeUtilities::Now()));
        // A bare cast would cut 90.9 to 90, so the expected value is rounded first.
        EXPECT_EQ(e.GetEfficiency(), qint32(std::nearbyint(c.share * 100))) << hour;
    }
    // A growing format gives a negative share.
    EntryFixture grow({{"ima", "pcm", "pcm"}});
    CLogProcessEntry g;
    ASSERT_TRUE(g.OpenInf(grow.log, grow.inf(today() - 2, 1, {"past", "future", "future"})));
    g.setAction(CLogProcessEntry::Standardise);
    EXPECT_LT(g.GetEfficiency(), 0);
    EXPECT_TRUE(CLogProcessEntry::EfficiencyText(g.GetEfficiency()).startsWith("N"));
}

TEST(ActionList, DescendingTextSortAndUniqueKeys)
{
    ActionList list;
    // The position in this array becomes the key, so "P050" appears under keys 1 and 5 to show how
    // ties are ordered.
    const char* effs[] = {"N012", "P050", "P100", "P005", "N100", "P050"};
    int i = 0;
    for (const char* e : effs) {
        ActionRow r;
        r.key = QString::number(i++);
        r.efficiency = e;
        ASSERT_TRUE(list.add(r));
    }
    // Only the key is set, so the refusal can rest on nothing but the key, which the fourth row
    // already holds.
    ActionRow dup;
    dup.key = "3";
    EXPECT_FALSE(list.add(dup));
    // The sort compares text, not numbers, and works because of the padding: "P100" would fall
    // below "P5". P sorts above N, so savings come before growth, but among the N rows the larger
    // growth comes first, N100 before N012. Equal texts keep the order in which they were added.
    list.sortByEfficiency();
    QStringList order;
    for (const auto& r : list.rows())
        order << r.efficiency + "/" + r.key;
    EXPECT_EQ(order, (QStringList{"P100/2", "P050/1", "P050/5", "P005/3", "N100/4", "N012/0"}));
    // Rows count from 1. Removing the first takes out P100/2, so key 1 moves up, and five rows
    // remain, which puts row 6 past the end.
    list.remove(1);
    EXPECT_EQ(list.row(1)->key, "1");
    EXPECT_EQ(list.row(0), nullptr);
    EXPECT_EQ(list.row(6), nullptr);
}

// The two answers are independent: "140000A.wav" is a segment but of another hour, while
// "arc130000A.mp3" belongs to hour 13 without being a segment.
TEST(HourFiles, NameForms)
{
    struct Case {
        const char* name;
        bool segment;
        bool hour13;
    };
    // A later recording is numbered from 2 without leading zeros, so "_2" and "_12" count but "_1"
    // and "_02" do not. The output is a single letter in either case, and an extension is
    // required.
    const Case cases[] = {
        {"130000A.wav", true, true},   {"130030B.MP3", true, true},  {"130000.inf", false, true},
        {"130000.LOG", false, true},   {"130000.smk", false, true},  {"arc130000A.mp3", false, true},
        {"std130000A.wav", false, true}, {"140000A.wav", true, false}, {"13notes.txt", false, false},
        {"130000A", false, false},     {".hidden.wav", false, false}, {"130000AB.wav", false, false},
        {"arc140000A.mp3", false, false},
        // A segment's later recordings, and names that only look like one.
        {"130000A_2.wav", true, true}, {"135959b_12.mp3", true, true}, {"arc130000A_2.mp3", false, true},
        {"140000A_2.wav", true, false}, {"130000A_1.wav", false, false}, {"130000A_02.wav", false, false},
        {"130000_2.wav", false, false}, {"130000A_2", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HourFiles::isSegmentName(c.name), c.segment) << c.name;
        EXPECT_EQ(HourFiles::isHourFileName(c.name, 13), c.hour13) << c.name;
    }
    QString prefix, base;
    // The base loses its extension but keeps the recording number, so a temporary file can be
    // matched to the segment it belongs to.
    ASSERT_TRUE(HourFiles::splitTempName("std130000A_2.wav", &prefix, &base));
    EXPECT_EQ(prefix + "|" + base, "std|130000A_2");
    ASSERT_TRUE(HourFiles::splitTempName("arc130000A.mp3", &prefix, &base));
    EXPECT_EQ(prefix + "|" + base, "arc|130000A");
    EXPECT_FALSE(HourFiles::splitTempName("std130000A_1.wav", &prefix, &base));
    // Eight digits are enough; the calendar is not consulted, which is why "99999999" passes.
    for (const char* day : {"20260101", "99999999"})
        EXPECT_TRUE(HourFiles::isDayFolderName(day));
    for (const char* notDay : {"2026010", "notes", "2026-01-01", "202601011"})
        EXPECT_FALSE(HourFiles::isDayFolderName(notDay));
}

// Limits are set in units that are divided by the units per pixel passed with each call: 7815 / 15
// = 521 pixels and 3030 / 15 = 202.
TEST(WindowSizeLimiter, Clamping)
{
    WindowSizeLimiter l;
    EXPECT_EQ(l.MaxWidth(), 32000);
    EXPECT_EQ(l.MaxHeight(), 32000);
    EXPECT_EQ(l.clamp(QSize(10, 10), 15, 15), QSize(10, 10));   // disabled: nothing
    l.setEnabled(true);
    l.setMinWidth(7815);
    l.setMinHeight(3030);
    EXPECT_EQ(WindowSizeLimiter::toPixels(7815, 15), 521);
    // Each side is limited by itself: the width is raised to 521 while 300 already exceeds the
    // minimum height of 202.
    EXPECT_EQ(l.clamp(QSize(400, 300), 15, 15), QSize(521, 300));
    EXPECT_EQ(l.clamp(QSize(400, 100), 15, 15), QSize(521, 202));
    // Dragging the top-left corner keeps the bottom-right corner.
    const QRect r = l.HandleSizing(QRect(100, 100, 400, 100), 4, 15, 15);
    // The edges are added up by hand because QRect::right() gives left + width - 1. The corner
    // starts at 100 + 400 = 500 and 100 + 100 = 200, so the larger size pushes the left edge to
    // -21 and the top to -2.
    EXPECT_EQ(r.left() + r.width(), 500);
    EXPECT_EQ(r.top() + r.height(), 200);
    EXPECT_EQ(r.width(), 521);
    EXPECT_EQ(r.height(), 202);
    // Crossed limits: the maximum wins; -1 switches a limit off; 0 is a real limit.
    l.setMaxWidth(3000);
    // 3000 / 15 = 200 lies below the minimum of 521, and the maximum is the one that holds.
    EXPECT_EQ(l.clamp(QSize(400, 300), 15, 15).width(), 200);
    l.setMaxWidth(-1);
    l.setMinWidth(-1);
    EXPECT_EQ(l.clamp(QSize(4000, 300), 15, 15).width(), 4000);
    l.setMinWidth(0);
    EXPECT_EQ(l.minimumPixels(15, 15).width(), 0);
    EXPECT_EQ(l.maximumPixels(15, 15).width(), WindowSizeLimiter::kNoMaximum);
    // Halves round to even.
    EXPECT_EQ(WindowSizeLimiter::toPixels(3750, 15), 250);
    EXPECT_EQ(WindowSizeLimiter::toPixels(45, 30), 2);
    // 75 / 30 = 2.5 must give 2, where rounding halves up would give 3; 45 / 30 = 1.5 gives 2
    // under both rules.
    EXPECT_EQ(WindowSizeLimiter::toPixels(75, 30), 2);
}
