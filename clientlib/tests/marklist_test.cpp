// The marks list: searches, the re-reading of a system mark file with open records, user marks,
// bad files, and the client's loading of a day.
#include "clientlib/tests/clienttestsupport.h"
#include "clientlib/src/marklistimpl.h"

#include "shared/logtypes/cmark.h"
#include "shared/logtypes/markfile.h"

#include <cmath>
#include <limits>

using namespace clienttest;
using avclient::CMarkList;

namespace {

// The tests write mark records to files in the test's own folder, or set them into a fixture log,
// and then look at what the list or the client made of them. A mark passes from diskMark through
// MarkFile to disk, and from there through ReadMarks or LoadMarks into the list. The list shows
// the marks of one mode at a time, so a test sets the mode before it counts or looks up. Positions
// count from 1, and times read back are seconds of the day, while a record holds seconds of its
// file's hour.
const qint32 D0 = day(2026, 1, 14);

::CMark diskMark(enMarkListType type, float start, float end, qint32 line = 0, const char* text = "m")
{
    ::CMark m;
    m.setMarkType(type);
    m.fStartTime = start;
    m.fEndTime = end;
    m.setHardwareLine(line);
    m.sDescription = QString::fromLatin1(text);
    return m;
}

// Counts the list's calls only. The list keeps the address it was given, so assigning a fresh
// ListEvents to the same object zeroes the counts without registering it again.
struct ListEvents : avclient::IMarkListEvents {
    int added = 0, removed = 0, cleared = 0;
    void AddMark(int32_t, const std::shared_ptr<avclient::CMark>&) override { ++added; }
    void RemoveMark(const std::shared_ptr<avclient::CMark>&) override { ++removed; }
    void ClearMarks() override { ++cleared; }
};

class MarkListTest : public ClientTest {};

TEST_F(MarkListTest, ANewListIsEmptyEverywhere)
{
    CMarkList l;
    for (int mode = 0; mode < 8; ++mode) {
        l.setMode(mode);
        EXPECT_EQ(l.Count(), 0);
        // The time searches answer 0 for no mark, the covering search -1 and IndexStart null;
        // callers have to test for the value that fits the call.
        EXPECT_EQ(l.FindStartTime(5, avclient::ddhStandard), 0);
        EXPECT_EQ(l.FindEndTime(5, avclient::ddhStandard), 0);
        EXPECT_EQ(l.FindCoveringMark(1, 0, 1), -1);
        EXPECT_EQ(l.IndexStart(1), nullptr);
    }
    // Unlike IndexStart, Item throws for a position that holds nothing. The error is caught by
    // hand because its number, source and text are all compared.
    try {
        l.Item(3);
        FAIL();
    } catch (const avclient::AVError& e) {
        EXPECT_EQ(e.Number, int32_t(0x80040001));
        EXPECT_EQ(e.Source, "MarkList.Item(Get)");
        EXPECT_EQ(e.Description, "Index (3) was out of range");
    }
    ListEvents ev;
    l.setEventSink(&ev);
    l.setMode(7);
    l.Clear();
    // Clearing a list that holds nothing still raises one event.
    EXPECT_EQ(ev.cleared, 1);
}

TEST_F(MarkListTest, FindStartTimeTable)
{
    struct Case {
        std::vector<float> keys;
        float t;
        int rounding;
        int expected;
    };
    // Halfway rounds up (15 between 10 and 20 gives 2), and a time outside the keys gives the
    // nearest end (5 gives 1, 25 gives 2). With two keys an exact hit still moves in the
    // rounding's direction, 10 up giving 2, while the middle one of three keys gives itself both
    // ways. The last row adds its keys out of order: 29 is nearest to 30, which is third once
    // sorted.
    const Case cases[] = {
        {{10, 20}, 15, avclient::dtrRoundNormal, 2}, {{10, 20}, 12, avclient::dtrRoundNormal, 1},
        {{10, 20}, 10, avclient::dtrRoundUp, 2},     {{10, 20}, 20, avclient::dtrRoundDown, 1},
        {{10, 20}, 5, avclient::dtrRoundDown, 1},    {{10, 20}, 25, avclient::dtrRoundUp, 2},
        {{10, 20, 30}, 20, avclient::dtrRoundUp, 2}, {{10, 20, 30}, 20, avclient::dtrRoundDown, 2},
        {{30, 10, 20}, 29, avclient::dtrRoundNormal, 3},
    };
    for (const Case& c : cases) {
        CMarkList l;
        for (float k : c.keys)
            l.AddUserMark(k, k + 1, "u");
        l.setMode(avclient::mltUser);
        EXPECT_EQ(l.FindStartTime(c.t, avclient::ddhStandard, avclient::enBDDateTimeRounding(c.rounding)), c.expected)
            << c.t;
        // Each mark ends one second after it starts, so the end order equals the start order and
        // the time moved by one second must give the same position.
        EXPECT_EQ(l.FindEndTime(c.t + 1, avclient::ddhStandard, avclient::enBDDateTimeRounding(c.rounding)), c.expected);
    }
    CMarkList l;
    l.AddUserMark(10, 11, "a");
    l.AddUserMark(20, 21, "b");
    l.setMode(avclient::mltUser);
    EXPECT_EQ(l.FindStartTime(10, avclient::ddhStandard), 2);   // omitted rounding: up
}

TEST_F(MarkListTest, CoveringMarkAndRemoval)
{
    const QString file = m_dir + QStringLiteral("/h.smk");
    MarkFile::append(file, diskMark(mltHardware, 100, 200, 7));
    MarkFile::append(file, diskMark(mltHardware, 50, 300, 7));
    CMarkList l;
    l.impl().ReadMarks(file, 0, false, avclient::ddhNeither);
    l.setMode(avclient::mltHardware);
    ASSERT_EQ(l.Count(), 2);
    EXPECT_EQ(l.FindCoveringMark(7, 120, 150), 2);
    EXPECT_EQ(l.FindCoveringMark(7, 100, 150), 2);
    EXPECT_EQ(l.FindCoveringMark(8, 120, 150), -1);
    // User marks: the first in start order and the last in end order goes; both stay sorted.
    l.AddUserMark(5, 500, "long");
    l.AddUserMark(10, 20, "short");
    // The mode is still mltHardware here: deletion works on the user marks whatever mode is set.
    l.DeleteUserMark(1);
    l.setMode(avclient::mltUser);
    ASSERT_EQ(l.Count(), 1);
    EXPECT_EQ(l.IndexStart(1)->sDescription, "short");
    EXPECT_EQ(l.IndexEnd(1)->sDescription, "short");
    EXPECT_EQ(l.IndexStart(2), nullptr);
    EXPECT_THROW(l.DeleteUserMark(5), avclient::AVError);
}

TEST_F(MarkListTest, OpenRecordsAreProvisionalUntilClosed)
{
    const QString file = m_dir + QStringLiteral("/1000.smk");
    // The third record's end of 0 marks it as still open.
    const float ends[] = {10, 20, 0, 40, 50};
    for (int i = 0; i < 5; ++i)
        MarkFile::append(file, diskMark(mltSilence, float(i + 1), ends[i], 0, "r"));
    CMarkList l;
    ListEvents ev;
    l.setEventSink(&ev);
    l.impl().ReadMarks(file, 10, false, avclient::ddhNeither);
    l.setMode(avclient::mltSilence);
    // Records 1, 2, 4 and 5 are listed. The open record 3 is left out, but does not hide the
    // closed ones behind it.
    ASSERT_EQ(l.Count(), 4);
    // The position stops at the last record before the first open one, so that the next update
    // comes back to record 3.
    EXPECT_EQ(l.impl().lLastMarkSMK, 2);
    EXPECT_EQ(ev.added, 4);
    // Hour 10 was passed to the read: 10 * 3600 + 1.
    EXPECT_FLOAT_EQ(l.Item(1)->fStartTime, 36001);
    // Record 3 closes and record 6 arrives.
    MarkFile::rewrite(file, 3, diskMark(mltSilence, 3, 30, 0, "r"));
    MarkFile::append(file, diskMark(mltSilence, 6, 60, 0, "r"));
    ev = ListEvents();
    l.impl().ReadMarks(file, 10, true, avclient::ddhNeither);
    // The update drops what was read past position 2 (records 4 and 5) and reads records 3 to 6
    // again, so 4 - 2 + 4 = 6 marks remain and none is doubled.
    EXPECT_EQ(ev.removed, 2);
    EXPECT_EQ(ev.added, 4);
    ASSERT_EQ(l.Count(), 6);
    EXPECT_EQ(l.impl().lLastMarkSMK, 6);
    std::vector<float> starts;
    for (int i = 1; i <= 6; ++i)
        starts.push_back(l.IndexStart(i)->fStartTime - 36000);
    EXPECT_EQ(starts, (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // A full read of the same file starts over: later updates count from it.
    l.setMode(avclient::mltSilence);
    l.Clear();
    l.impl().ReadMarks(file, 10, false, avclient::ddhNeither);
    EXPECT_EQ(l.impl().lLastMarkSMK, 6);
    MarkFile::append(file, diskMark(mltSilence, 7, 70, 0, "r"));
    l.impl().ReadMarks(file, 10, true, avclient::ddhNeither);
    // Six from the full read and record 7 from the update; the first six are not added a second
    // time.
    EXPECT_EQ(l.Count(), 7);
}

TEST_F(MarkListTest, BadFilesAndEdgeRecords)
{
    const QString file = m_dir + QStringLiteral("/0000.smk");
    MarkFile::append(file, diskMark(mltDLS, 5, -10));   // end below 1 in hour 0: 86400
    // A start that is not a number cannot be put in order; this record must not reach the list.
    MarkFile::append(file, diskMark(mltDLS, std::numeric_limits<float>::quiet_NaN(), 9));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(70, 'x'));   // a torn record
    }
    CMarkList l;
    l.impl().ReadMarks(file, 0, false, avclient::ddhNeither);
    l.setMode(avclient::mltDLS);
    ASSERT_EQ(l.Count(), 1);
    EXPECT_FLOAT_EQ(l.Item(1)->fEndTime, 86400);
    // Neither this file nor the next exists. Such a read throws nothing and leaves the marks
    // already listed in place, even though it is not an update.
    l.impl().ReadMarks(m_dir + QStringLiteral("/missing.smk"), 0, false, avclient::ddhNeither);
    l.impl().ReadMarks(m_dir + QStringLiteral("/x.txt"), 0, false, avclient::ddhNeither);
    EXPECT_EQ(l.Count(), 1);
}

TEST_F(MarkListTest, TheClientLoadsADayWithUserMarksFromTheCommentsFolder)
{
    fixture::FixtureLog log(m_dir + QStringLiteral("/log"), fixture::Kind::WavPcm, 8000, 1, 60);
    const QString alt = m_dir + QStringLiteral("/comments");
    log.log().setAltCommentLoc(alt);
    log.writeSegment(D0, 10, 0);
    log.setRange(D0, 36000, D0, 36000);
    const QString hour = log.log().GetHourFolder(D0, 10);
    MarkFile::append(log.folder() + QLatin1Char('/') + hour + QStringLiteral("/100000.smk"), diskMark(mltHardware, 1, 2, 3));
    MarkFile::append(log.folder() + QLatin1Char('/') + hour + QStringLiteral("/100000.umk"), diskMark(mltUser, 1, 2));
    QDir().mkpath(alt + QLatin1Char('/') + hour);
    MarkFile::append(alt + QLatin1Char('/') + hour + QStringLiteral("/100000.umk"), diskMark(mltUser, 5, 6));
    avclient::CAVClient c;
    c.setGlidewavePlay(std::make_shared<avclient::PlayControl>());
    c.setArvoPath(log.folder().toStdString());
    c.setSampleRate(log.rate());
    c.setNumberChannels(int16_t(log.channels()));
    c.LoadMarks();
    EXPECT_TRUE(c.MarksLoaded());
    // Loading leaves the list in user mode; the test has not set a mode yet.
    EXPECT_EQ(c.Marks().Mode(), avclient::mltUser);
    ASSERT_EQ(c.Marks().Count(), 1);
    // 36005 is the mark of the comments folder. The .umk file beside the audio would have given
    // 36001, and with a comments folder set it is not read.
    EXPECT_FLOAT_EQ(c.Marks().Item(1)->fStartTime, 36005);
    c.Marks().setMode(avclient::mltHardware);
    // System marks still come from the log's own folder.
    EXPECT_EQ(c.Marks().Count(), 1);
}

TEST_F(MarkListTest, ChangeDaysReadTheRepeatedHourTwice)
{
    const qint32 d = day(2026, 10, 25);
    fixture::FixtureLog log(m_dir + QStringLiteral("/log"), fixture::Kind::WavPcm, 8000, 1, 60);
    log.setBaseDay(d);
    log.writeSegment(d, 0, 0);
    log.setRange(d, 0, d, 0);
    // Stored 00:xx is local 01:xx BST (first copy), stored 01:xx is local 01:xx GMT (second copy).
    MarkFile::append(log.folder() + QLatin1Char('/') + log.log().GetHourFolder(d, 0) + QStringLiteral("/000000.smk"),
                     diskMark(mltSilence, 1, 2));
    // No segment was written for stored hour 1, so its folder is made here before the mark file
    // goes in.
    QDir().mkpath(log.folder() + QLatin1Char('/') + log.log().GetHourFolder(d, 1));
    MarkFile::append(log.folder() + QLatin1Char('/') + log.log().GetHourFolder(d, 1) + QStringLiteral("/010000.smk"),
                     diskMark(mltSilence, 3, 4));
    avclient::CAVClient c;
    c.setGlidewavePlay(std::make_shared<avclient::PlayControl>());
    c.setArvoPath(log.folder().toStdString());
    c.setSampleRate(log.rate());
    c.setNumberChannels(int16_t(log.channels()));
    c.LoadMarks();
    c.Marks().setMode(avclient::mltSilence);
    ASSERT_EQ(c.Marks().Count(), 2);
    // Both marks fall in local 01:xx, so their times alone do not tell the copies apart;
    // DSTHourType does. Stored hour 0 gives 3600 + 1 with ddhSavings, stored hour 1 gives 3600 + 3
    // with ddhStandard.
    EXPECT_EQ(c.Marks().Item(1)->DSTHourType, avclient::ddhSavings);
    EXPECT_FLOAT_EQ(c.Marks().Item(1)->fStartTime, 3601);
    EXPECT_EQ(c.Marks().Item(2)->DSTHourType, avclient::ddhStandard);
    EXPECT_FLOAT_EQ(c.Marks().Item(2)->fStartTime, 3603);
}

TEST_F(MarkListTest, AMarkOpenAtTheHourChangeIsTakenOnceClosed)
{
    const qint32 today = day(2026, 1, 15);   // the simulated clock's day
    fixture::FixtureLog log(m_dir + QStringLiteral("/log"), fixture::Kind::WavPcm, 8000, 1, 60);
    log.setBaseDay(today);
    log.writeSegment(today, 10, 0);
    log.setRange(today, 36000, today, 36000);
    const QString oldHour = log.folder() + QLatin1Char('/') + log.log().GetHourFolder(today, 10) + QStringLiteral("/100000.smk");
    MarkFile::append(oldHour, diskMark(mltHardware, 1, 2, 1));
    MarkFile::append(oldHour, diskMark(mltHardware, 3500, 0, 1));   // still open
    avclient::CAVClient c;
    c.setGlidewavePlay(std::make_shared<avclient::PlayControl>());
    c.setArvoPath(log.folder().toStdString());
    c.setAutoUpdateMarks(true);
    c.LoadMarks();
    // An update while the second mark is open must not list it, nor pass it by for good.
    c.UpdateMarks();
    c.Marks().setMode(avclient::mltHardware);
    EXPECT_EQ(c.Marks().Count(), 1);
    // The mark closes in the old hour's file while the recording moves on to 11:00.
    MarkFile::rewrite(oldHour, 2, diskMark(mltHardware, 3500, 3600, 1));
    log.writeSegment(today, 11, 0);
    log.setRange(today, 36000, today, 39600);
    // The client has to learn that the log now reaches 11:00 before the marks are updated; this is
    // what puts the open mark's file in an hour that is no longer the last.
    c.UpdateLogRange(false);
    c.UpdateMarks();
    // The second mark is found only if the update goes back to the 10:00 file and does not look at
    // the new hour alone.
    EXPECT_EQ(c.Marks().Count(), 2);
}

TEST_F(MarkListTest, TenThousandMarksLoad)
{
    const QString file = m_dir + QStringLiteral("/big.smk");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Starts run from 0 to 3599 and then begin again, so the file is out of start order and holds
    // equal starts. Ends lie 1 to 7 seconds later, so none is 0 and no record counts as open; i =
    // 3600 gives 0 to 3.
    for (int i = 0; i < 10000; ++i)
        f.write(diskMark(mltHardware, float(i % 3600), float(i % 3600 + 1 + i % 7), i % 5).toRecord());
    // Closing flushes the buffered records to disk before the list reads the file.
    f.close();
    CMarkList l;
    l.impl().ReadMarks(file, 0, false, avclient::ddhNeither);
    l.setMode(avclient::mltHardware);
    ASSERT_EQ(l.Count(), 10000);
    // Equal starts are expected, so neighbours may be equal but must never fall.
    for (int i = 2; i <= 10000; ++i)
        ASSERT_LE(l.IndexStart(i - 1)->fStartTime, l.IndexStart(i)->fStartTime);
}

}  // namespace
