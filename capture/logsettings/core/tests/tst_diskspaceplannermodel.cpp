// The disk space planner's logic: drives, saving, bar geometry, the hit test, the inline edit,
// dragging and fitting.
#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>

#include "capture/logsettings/core/diskspaceplannermodel.h"
#include "capture/logsettings/core/driveinfo.h"
#include "capture/logsettings/core/tests/plannertestlogs.h"
#include "platform/errors/raisederror.h"

namespace {
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

class PlannerModel : public ::testing::Test {
protected:
    // The drive source is shared by the whole process and its second function holds a pointer to
    // this fixture, so TearDown must reset it before the fixture goes away.
    void SetUp() override
    {
        // Capacities are looked up by drive key on each call, so a test can change the table after
        // SetUp. A key that is not in it gives 0, which the model treats as unknown.
        DriveInfo::setSource({[](const QString& path) { return DriveInfo::WindowsDriveKey(path); },
                              [this](const QString& key) { return capacities.value(key, 0.0); }});
        // Stands in for the user: each prompt is kept for checking and gets the current value of
        // answer.
        model.setQuestionHandler([this](const QString& prompt, const QString&) {
            questions << prompt;
            return answer;
        });
        // Acts as the host that stores the logs. Each one is noted as
        // number:standard/archive/delete, so both the values and the order of saving can be
        // compared.
        QObject::connect(&model, &DiskSpacePlannerModel::SaveLog, [this](CLog& log) {
            saved << QStringLiteral("%1:%2/%3/%4").arg(log.logNum()).arg(log.StandardHours())
                         .arg(log.ArchiveHours()).arg(log.DeleteHours());
        });
    }
    void TearDown() override { DriveInfo::resetSource(); }

    // The three hour values are ends counted from the start, not lengths: 48, 96 and 144 make
    // three periods of 48 hours each.
    void add(const QString& path, qint16 number, qint32 s = 48, qint32 a = 96, qint32 d = 144)
    {
        auto log = plannerLog(number, QStringLiteral("Log %1").arg(number), s, a, d);
        model.AddLog(path, *log);
    }
    // The position counts from 1 among the logs of the shown drive, so it is neither the log
    // number nor the position in the whole model. The reference reaches the model's own data, and
    // changes made through it count.
    CLog& driveLog(int position) { return *model.DriveLogs().at(position - 1).Log; }

    QHash<QString, double> capacities{{QStringLiteral("C:"), 100 * kGiB}, {QStringLiteral("D:"), 50 * kGiB},
                                      {QStringLiteral("E:"), 10 * kGiB}};
    DiskSpacePlannerModel model;
    QStringList questions;
    QStringList saved;
    bool answer = true;
};
}

TEST_F(PlannerModel, DrivesInOrderOfFirstUseAndTheShownDriveStays)
{
    add(QStringLiteral("C:\\Logs\\L1"), 1);
    add(QStringLiteral("C:\\Logs\\L2"), 2);
    add(QStringLiteral("D:\\L3"), 3);
    add(QStringLiteral("E:\\L4"), 4);
    EXPECT_EQ(model.drives(), (QStringList{"C:", "D:", "E:"}));
    // The next log goes to C:, which must not move the view away from D:.
    model.selectDrive(QStringLiteral("D:"));
    add(QStringLiteral("C:\\Logs\\L5"), 5);
    EXPECT_EQ(model.sDrive(), QStringLiteral("D:"));
    EXPECT_EQ(model.DriveLogCount(), 1);
    // An index out of range is held at the nearest end: 99 shows the last drive, E:, and -4 the
    // first, C:.
    model.setDriveIndex(99);
    EXPECT_EQ(model.sDrive(), QStringLiteral("E:"));
    model.setDriveIndex(-4);
    EXPECT_EQ(model.sDrive(), QStringLiteral("C:"));
    EXPECT_EQ(model.DriveLogCount(), 3);
    add(QStringLiteral("c:\\lower"), 6);
    EXPECT_EQ(model.DriveCount(), 4);   // letter case makes another key
}

TEST_F(PlannerModel, NetworkSharesAreComparedWhole)
{
    // The key of a network path is server and share together, without the folders below.
    EXPECT_EQ(DriveInfo::WindowsDriveKey(QStringLiteral("\\\\srv\\share\\logs\\L1")), QStringLiteral("\\\\srv\\share"));
    EXPECT_EQ(DriveInfo::WindowsDriveKey(QStringLiteral("\\\\srv\\share")), QStringLiteral("\\\\srv\\share"));
    add(QStringLiteral("\\\\srv\\share\\logs\\L1"), 1);
    // The name share2 begins with share, so comparing by prefix would put both logs on the
    // selected drive.
    add(QStringLiteral("\\\\srv\\share2\\L2"), 2);
    model.selectDrive(QStringLiteral("\\\\srv\\share"));
    EXPECT_EQ(model.DriveLogCount(), 1);
}

TEST_F(PlannerModel, SaveHandsEveryNumberedCopyToTheHostInOrder)
{
    add(QStringLiteral("C:\\L1"), 1);
    // Log number 0 is held by the model but left out when saving.
    add(QStringLiteral("C:\\L0"), 0);
    add(QStringLiteral("D:\\L2"), 2, 10, 20, 30);
    model.setDataChanged(true);
    // Saving covers the logs of all drives, not just the shown one, and clears the changed flag.
    model.Save();
    EXPECT_EQ(saved, (QStringList{"1:48/96/144", "2:10/20/30"}));
    EXPECT_FALSE(model.DataChanged());
    EXPECT_THROW(model.Log(4), RaisedError);
    EXPECT_THROW(model.Log(0), RaisedError);
    // Positions count from 1 over all logs, and number 0 takes the second place, so position 3
    // holds log number 2. Positions 0 and 4 lie outside and raise an error.
    EXPECT_EQ(model.Log(3)->logNum(), 2);
}

TEST_F(PlannerModel, SwitchingDrivesWithEditsAsksFirst)
{
    add(QStringLiteral("C:\\L1"), 1);
    add(QStringLiteral("D:\\L2"), 2);
    model.setDataChanged(true);
    // No is an answer to the save question only: nothing reaches the host, and the changes stay
    // pending, which is why the next switch still saves both logs.
    answer = false;
    model.selectDrive(QStringLiteral("C:"));
    EXPECT_EQ(questions, QStringList{"Save Changes?"});
    EXPECT_TRUE(saved.isEmpty());
    answer = true;
    model.selectDrive(QStringLiteral("D:"));
    EXPECT_EQ(saved.size(), 2);
    EXPECT_FALSE(model.DataChanged());
}

TEST_F(PlannerModel, EditableLogAndItsSavedForm)
{
    // Setting 0 is held at 1, whereas the value read back from saved properties below keeps its
    // -1.
    model.setEditableLog(0);
    EXPECT_EQ(model.EditableLog(), 1);
    model.ReadProperties({{QStringLiteral("EditableLog"), -1}});
    EXPECT_EQ(model.EditableLog(), -1);
    // With -1 in place nothing is written, and reading an empty set leaves -1, so the empty form
    // stands for that value.
    EXPECT_TRUE(model.WriteProperties().isEmpty());
    model.ReadProperties({});
    EXPECT_EQ(model.EditableLog(), -1);
}

TEST_F(PlannerModel, BarsAreBytesOverCapacityTimesWidthEachBoundaryRoundedOnItsOwn)
{
    capacities[QStringLiteral("C:")] = 75e9;
    add(QStringLiteral("C:\\L1"), 1, 10, 30, 60);
    add(QStringLiteral("C:\\L2"), 2, 1, 1, 1);   // standard and archive empty
    model.setChartGeometry(6315, 2175);
    const auto& bars = model.DriveLogs();
    const CLog& log = *bars.at(0).Log;
    // Each period's width is rounded by itself and added to the previous boundary. Rounding the
    // summed bytes once could differ by a unit, so the expected values are built the same way.
    // Halves go to the even number in the default rounding mode.
    auto width = [](double bytes) { return std::nearbyint(bytes / 75e9 * 6315); };
    EXPECT_EQ(bars.at(0).Left, 0);
    EXPECT_EQ(bars.at(0).ProductionEnd, width(log.GetPeriodSize(0, 0)));
    EXPECT_EQ(bars.at(0).StandardEnd, bars.at(0).ProductionEnd + width(log.GetPeriodSize(1, 0)));
    EXPECT_EQ(bars.at(0).Right, bars.at(0).StandardEnd + width(log.GetPeriodSize(2, 0)));
    // The lowest 375 twips of the chart stay free, leaving bars 1800 high.
    EXPECT_EQ(bars.at(0).Bottom, 2175 - 375);
    EXPECT_EQ(bars.at(1).Left, bars.at(0).Right + 15);   // one pixel apart
    // Periods without hours get no width at all, so their boundaries fall together.
    EXPECT_EQ(bars.at(1).StandardEnd, bars.at(1).ProductionEnd);
    EXPECT_EQ(bars.at(1).Right, bars.at(1).StandardEnd);
    EXPECT_FALSE(model.overCapacity());
}

TEST_F(PlannerModel, OverCapacityComparesBytes)
{
    // One hour takes 57,600,000 bytes, and the drive is made to hold exactly 100 such hours.
    const double hourBytes = 16000.0 * 3600;   // production only
    capacities[QStringLiteral("C:")] = hourBytes * 100;
    // Rates of 0 for the later periods keep them from adding bytes.
    auto log = plannerLog(1, QStringLiteral("A"), 100, 100, 100, 16000, 0, 0);
    model.AddLog(QStringLiteral("C:\\A"), *log);
    EXPECT_FALSE(model.overCapacity());   // exactly the capacity
    // One hour more is enough to exceed the capacity. All three ends rise together so that they
    // stay equal and the later periods stay empty.
    driveLog(1).setStandardHours(101);
    driveLog(1).setArchiveHours(101);
    driveLog(1).setDeleteHours(101);
    EXPECT_TRUE(model.overCapacity());
}

TEST_F(PlannerModel, UnknownCapacityDrawsNothing)
{
    // Z: is not in the capacity table and so has capacity 0. The model must not divide by it: the
    // bar gets no width, the scale no ticks, and the drive does not count as overfull.
    add(QStringLiteral("Z:\\L1"), 1);
    EXPECT_EQ(model.DiskCapacity(), 0.0);
    EXPECT_EQ(model.capacityText(), QStringLiteral("Unknown"));
    EXPECT_EQ(model.DriveLogs().at(0).Right, model.DriveLogs().at(0).Left);
    EXPECT_FALSE(model.overCapacity());
    EXPECT_TRUE(model.scaleTicks(6315).isEmpty());
}

TEST_F(PlannerModel, PeriodLabels)
{
    EXPECT_EQ(model.periodLabel(48), QStringLiteral("48 Hours"));
    // The unit stays in the plural for one as well.
    EXPECT_EQ(model.periodLabel(1), QStringLiteral("1 Hours"));
    model.setViewDays(true);
    // Days are hours divided by 24 with at most two decimals and no trailing zeros: 100 hours are
    // 4.1667 days, shown as 4.17, and 48 are plain 2.
    struct Case { qint32 hours; const char* text; };
    for (const Case& c : {Case{48, "2 Days"}, Case{36, "1.5 Days"}, Case{100, "4.17 Days"}, Case{168, "7 Days"},
                          Case{60, "2.5 Days"}, Case{0, "0 Days"}, Case{24, "1 Days"}})
        EXPECT_EQ(model.periodLabel(c.hours), QString::fromLatin1(c.text)) << c.hours;
}

TEST_F(PlannerModel, ScaleTicks)
{
    // The labels count units of 1024 cubed bytes although they read GB. A tick at 15 of 75 lies at
    // a fifth of the width, 6315 / 5 = 1263, and the closing tick at the right end has no label.
    capacities[QStringLiteral("C:")] = 75 * kGiB;
    add(QStringLiteral("C:\\L1"), 1);
    const auto ticks = model.scaleTicks(6315);
    ASSERT_EQ(ticks.size(), 6);
    const qint32 xs[] = {0, 1263, 2526, 3789, 5052, 6315};
    const char* labels[] = {"0.0 GB", "15.0 GB", "30.0 GB", "45.0 GB", "60.0 GB", ""};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ticks.at(i).x, xs[i]) << i;
        EXPECT_EQ(ticks.at(i).label, QString::fromLatin1(labels[i])) << i;
    }
    const auto narrow = model.scaleTicks(500);   // no tick fits: only the closing one
    ASSERT_EQ(narrow.size(), 1);
    EXPECT_EQ(narrow.at(0).x, 500);
    EXPECT_EQ(model.scaleTicks(57600).size(), 49);
}

TEST_F(PlannerModel, HitTestEdgesWithinTwoPixels)
{
    capacities[QStringLiteral("C:")] = 75e9;
    // Long periods make the bars wide compared with the 30 twips of tolerance, so each point in
    // the table is near one edge at most within its bar.
    add(QStringLiteral("C:\\L1"), 1, 200, 400, 600);
    add(QStringLiteral("C:\\L2"), 2, 200, 400, 600);
    model.setChartGeometry(6315, 2175);
    const PlannedLog a = model.DriveLogs().at(0);
    const PlannedLog b = model.DriveLogs().at(1);
    // Half the bar height, 900, keeps clear of the top and bottom edges, so these points test the
    // vertical edges alone.
    const qint32 mid = a.Bottom / 2;
    struct Case { qint32 x; qint32 y; int position; int code; };
    // Two pixels are 30 twips and the limit itself is excluded: 29 away still hits, 30 does not.
    // The first point is also where the second bar starts, and the earlier bar wins there.
    const Case cases[] = {
        {a.Right + 15, mid, 1, DiskSpacePlannerModel::HitRight},       // 1 px right of the end
        {a.Right + 30, mid, 1, DiskSpacePlannerModel::HitNone},        // exactly 2 px: nothing
        {a.StandardEnd - 29, mid, 1, DiskSpacePlannerModel::HitStandardEnd},
        {a.ProductionEnd + 10, mid, 1, DiskSpacePlannerModel::HitProductionEnd},
        {a.Left + 20, mid, 1, DiskSpacePlannerModel::HitLeft},
        {a.ProductionEnd + 200, 10, 1, DiskSpacePlannerModel::HitTop},
        {a.ProductionEnd + 200, a.Bottom - 10, 1, DiskSpacePlannerModel::HitBottom},
        {a.ProductionEnd + 200, mid, 1, DiskSpacePlannerModel::HitInside},
        {b.Left + 200, mid, 2, DiskSpacePlannerModel::HitInside},
        {b.Right + 5000, mid, 2, DiskSpacePlannerModel::HitNone},      // right of everything: the last bar
        {b.Left + 200, a.Bottom + 100, 2, DiskSpacePlannerModel::HitNone},
    };
    for (const Case& c : cases) {
        const auto hit = model.HitTest(c.x, c.y);
        EXPECT_EQ(hit.position, c.position) << c.x << "," << c.y;
        EXPECT_EQ(int(hit.code), c.code) << c.x << "," << c.y;
    }
}

TEST_F(PlannerModel, InlineEditMovesOnlyThatPeriodsEnd)
{
    add(QStringLiteral("C:\\L1"), 1, 48, 96, 300);
    model.setChartGeometry(6315, 2175);
    int starts = 0, ends = 0;
    QObject::connect(&model, &DiskSpacePlannerModel::PeriodEditStart, [&] { ++starts; });
    QObject::connect(&model, &DiskSpacePlannerModel::PeriodEditEnd, [&] { ++ends; });

    // The editor shows the length of the period, not its end: archive runs from 48 to 96, so the
    // value is 48. The last two arguments are the editor's width and height.
    const auto place = model.OpenPeriodEditor(1, 1, 1770, 705);
    ASSERT_TRUE(place.open);
    EXPECT_FLOAT_EQ(place.value, 48);
    EXPECT_EQ(starts, 1);
    // Enter confirms the edit in advance, so the commit that follows asks no question.
    model.editorEnter();
    model.commitPeriodEdit(72);
    EXPECT_TRUE(questions.isEmpty());
    // The new end is the end of the period before plus the typed length, 48 + 72 = 120. Delete at
    // 300 is still later and needs no push.
    EXPECT_EQ(driveLog(1).ArchiveHours(), 120);
    EXPECT_EQ(driveLog(1).DeleteHours(), 300);
    EXPECT_TRUE(model.DataChanged());
    EXPECT_EQ(ends, 1);

    // The same value: no question, no change, still the end event.
    model.setDataChanged(false);
    model.OpenPeriodEditor(1, 1, 1770, 705);
    // The archive period is already 72 hours long, so even without Enter there is nothing to ask
    // about.
    model.commitPeriodEdit(72);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_FALSE(model.DataChanged());
    EXPECT_EQ(ends, 2);

    // Losing the focus without Enter asks; No keeps the hours.
    answer = false;
    model.OpenPeriodEditor(1, 0, 1770, 705);
    model.commitPeriodEdit(24);
    // The whole list is compared, which also proves that the earlier commits asked nothing.
    EXPECT_EQ(questions, QStringList{"Do you want to Save the changes?"});
    EXPECT_EQ(driveLog(1).StandardHours(), 48);

    // Escape closes without a question or a change.
    model.OpenPeriodEditor(1, 2, 1770, 705);
    model.editorEscape();
    // The commit arriving after Escape must be ignored. The typed 1 differs from the current
    // length of 180 hours, so it would otherwise have asked or changed the log.
    model.commitPeriodEdit(1);
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(driveLog(1).DeleteHours(), 300);
    // One end event for each of the four opened editors, including the refused and the cancelled
    // edit.
    EXPECT_EQ(ends, 4);
}

TEST_F(PlannerModel, InlineEditKeepsTheEndsInOrder)
{
    add(QStringLiteral("C:\\L1"), 1, 48, 96, 144);
    model.OpenPeriodEditor(1, 0, 1770, 705);
    model.editorEnter();
    // A standard end of 200 passes both later ends, 96 and 144. They are lifted to 200 rather than
    // left behind, which empties their periods.
    model.commitPeriodEdit(200);
    EXPECT_EQ(driveLog(1).StandardHours(), 200);
    EXPECT_EQ(driveLog(1).ArchiveHours(), 200);
    EXPECT_EQ(driveLog(1).DeleteHours(), 200);
}

TEST_F(PlannerModel, EditorPlacementStaysInsideTheChart)
{
    // One hour is far narrower than the 1770 wide editor, so centring it would put it left of the
    // chart and the lower limit for x applies.
    add(QStringLiteral("C:\\L1"), 1, 1, 2, 3);
    model.setChartGeometry(6315, 2175);
    const auto place = model.OpenPeriodEditor(1, 0, 1770, 705);
    EXPECT_EQ(place.x, 45);   // 3 px from the left
    const double h = 2175 - 375;
    // The editor is centred in the top third of the bar: 1800 / 3 = 600, and (600 - 705) / 2 =
    // -52.5 rounds to the even -52.
    EXPECT_EQ(place.y, qint32(std::nearbyint((std::nearbyint(h / 3) - 705) / 2)));
    // Position 2 has no log, and in the next line period 3 lies outside 0 to 2. Both leave the
    // editor closed.
    EXPECT_FALSE(model.OpenPeriodEditor(2, 0, 1770, 705).open);
    EXPECT_FALSE(model.OpenPeriodEditor(1, 3, 1770, 705).open);
}

TEST_F(PlannerModel, DraggingTheProductionEndMovesTheLaterPeriods)
{
    // With a width of 6300 this makes ten twips per hour of production, so positions convert to
    // hours easily.
    capacities[QStringLiteral("C:")] = 16000.0 * 3600 * 630;   // 630 hours of production fill the chart
    add(QStringLiteral("C:\\L1"), 1, 100, 200, 300);
    model.setChartGeometry(6300, 2175);
    const PlannedLog bar = model.DriveLogs().at(0);
    EXPECT_EQ(bar.ProductionEnd, 1000);
    // Five twips off the boundary is within reach and still grabs it.
    ASSERT_TRUE(model.press(1, bar.ProductionEnd + 5, 300));
    // 1500 twips are 150 hours. The other two ends move by the same 50 hours, so the later periods
    // keep their lengths.
    model.pointerMove(1500, 300);
    EXPECT_EQ(driveLog(1).StandardHours(), 150);
    EXPECT_EQ(driveLog(1).ArchiveHours(), 250);
    EXPECT_EQ(driveLog(1).DeleteHours(), 350);
    EXPECT_TRUE(model.DataChanged());
    model.pointerMove(1525, 300);   // less than two pixels since the last step: nothing
    EXPECT_EQ(driveLog(1).StandardHours(), 150);
    // A position before the bar would mean negative hours and is ignored, not held at 0.
    model.pointerMove(-100, 300);   // left of the bar's start: unchanged
    EXPECT_EQ(driveLog(1).StandardHours(), 150);
    model.release();
    EXPECT_FALSE(model.dragging());
}

TEST_F(PlannerModel, DraggingTheRightEndPastEarlierEndsPushesThem)
{
    capacities[QStringLiteral("C:")] = 16000.0 * 3600 * 630;
    add(QStringLiteral("C:\\L1"), 1, 100, 200, 300);
    model.setChartGeometry(6300, 2175);
    // A copy, so the pointer positions below keep referring to the layout before the drag.
    const PlannedLog bar = model.DriveLogs().at(0);
    ASSERT_TRUE(model.press(1, bar.Right - 10, 300));
    model.pointerMove(bar.StandardEnd + 400, 300);   // a twip holds 0.4 hours of archive
    EXPECT_EQ(driveLog(1).DeleteHours(), 200 + 160);
    // Now 100 twips into the standard period at 0.2 hours each, which puts the archive end at 100
    // + 20 = 120. The delete end comes down with it.
    model.pointerMove(bar.ProductionEnd + 100, 300);   // past the standard end: archive 0, standard follows
    EXPECT_EQ(driveLog(1).DeleteHours(), driveLog(1).ArchiveHours());
    EXPECT_EQ(driveLog(1).ArchiveHours(), 100 + 20);
    // Within production a twip is 0.1 hours, so 500 twips give 50, and all three ends meet there.
    model.pointerMove(500, 300);   // past the production end too
    EXPECT_EQ(driveLog(1).StandardHours(), 50);
    EXPECT_EQ(driveLog(1).ArchiveHours(), 50);
    EXPECT_EQ(driveLog(1).DeleteHours(), 50);
}

TEST_F(PlannerModel, PressTakesTheEarliestBoundaryOfAnEmptyPeriod)
{
    capacities[QStringLiteral("C:")] = 16000.0 * 3600 * 630;
    // The standard period has 100 hours but a rate of 0, so it stores nothing and its end falls on
    // the production end.
    auto noStandard = plannerLog(1, QStringLiteral("A"), 100, 200, 300, 16000, 0, 4000);
    model.AddLog(QStringLiteral("C:\\A"), *noStandard);
    model.setChartGeometry(6300, 2175);
    PlannedLog bar = model.DriveLogs().at(0);
    ASSERT_TRUE(model.press(1, bar.Right, 300));
    model.pointerMove(bar.Right + 600, 300);
    EXPECT_NE(driveLog(1).StandardHours(), 100);   // the production end moved
    model.release();
}

TEST_F(PlannerModel, TheLockStopsDragsAndEditsOfOtherLogs)
{
    capacities[QStringLiteral("C:")] = 16000.0 * 3600 * 630;
    add(QStringLiteral("C:\\L1"), 1, 100, 200, 300);
    add(QStringLiteral("C:\\L2"), 2, 100, 200, 300);
    model.setChartGeometry(6300, 2175);
    model.setEditableLog(2);
    // Log 2 is the editable one, so the lock applies to log 1.
    model.setOtherLogsLocked(true);
    const PlannedLog bar = model.DriveLogs().at(0);
    // The pointer shows no resize shape over a boundary that cannot be dragged.
    EXPECT_EQ(model.pointerMove(bar.ProductionEnd, 300), DiskSpacePlannerModel::Pointer::Unchanged);
    EXPECT_FALSE(model.press(1, bar.ProductionEnd, 300));
    // This call and the one further down both pass 2 and differ only in x. It is x that picks the
    // log which the edit and fit items and the double click then refer to.
    model.press(2, bar.ProductionEnd + 200, 300);
    EXPECT_FALSE(model.editItemEnabled());
    EXPECT_FALSE(model.fitItemEnabled());
    // The arguments are the editor's size, not a position; the log is the one pressed last.
    EXPECT_FALSE(model.doubleClick(1770, 705).open);   // the double click keeps to the lock too
    const PlannedLog other = model.DriveLogs().at(1);
    EXPECT_EQ(model.pointerMove(other.ProductionEnd, 300), DiskSpacePlannerModel::Pointer::SizeWE);
    model.press(2, other.ProductionEnd + 200, 300);
    EXPECT_TRUE(model.editItemEnabled());
    EXPECT_TRUE(model.doubleClick(1770, 705).open);
}

TEST_F(PlannerModel, FitSharesTheUsableBytes)
{
    capacities[QStringLiteral("C:")] = 100 * kGiB;
    for (int i = 1; i <= 3; ++i)
        add(QStringLiteral("C:\\L%1").arg(i), qint16(i), 10, 20, 30);
    model.setChartGeometry(6315, 2175);
    model.setFitMargin(QStringLiteral("4"));
    model.fitLogs();
    EXPECT_EQ(model.fitMargin(), QStringLiteral("4"));
    // A margin of 4 leaves 96 of the 100 units. Each of the three logs gets 32, split evenly over
    // its three periods.
    const double usable = 96 * kGiB;
    for (int i = 1; i <= 3; ++i) {
        const CLog& log = driveLog(i);
        const double share = usable / 3;
        for (int p = 0; p < 3; ++p) {
            const double bytes = log.GetPeriodSize(p, 0);
            // Hours are whole numbers, so the bytes can only come close to the exact share; one
            // percent allows for that.
            EXPECT_NEAR(bytes, share / 3, share / 3 * 0.01) << "log " << i << " period " << p;
        }
    }
    EXPECT_FALSE(model.overCapacity());
    EXPECT_TRUE(model.DataChanged());
}

TEST_F(PlannerModel, FitMarginIsHeldInRange)
{
    capacities[QStringLiteral("C:")] = 100 * kGiB;
    add(QStringLiteral("C:\\L1"), 1);
    // The margin is text. Empty text, words, zero and negative numbers become 1, and 99 is cut to
    // 98 on this drive. The corrected value is what the model then reports.
    struct Case { const char* in; const char* kept; };
    for (const Case& c : {Case{"0", "1"}, Case{"", "1"}, Case{"abc", "1"}, Case{"-3", "1"}, Case{"99", "98"},
                          Case{"12", "12"}}) {
        model.setFitMargin(QString::fromLatin1(c.in));
        model.fitLogs();
        EXPECT_EQ(model.fitMargin(), QString::fromLatin1(c.kept)) << c.in;
    }
    capacities[QStringLiteral("E:")] = 2 * kGiB;   // too small for the usual margin: stays inside the drive
    add(QStringLiteral("E:\\L2"), 2);
    model.selectDrive(QStringLiteral("E:"));
    // The upper limit follows the capacity: 12 was kept on the large drive, but here 5 already
    // drops to 1.
    model.setFitMargin(QStringLiteral("5"));
    model.fitLogs();
    EXPECT_EQ(model.fitMargin(), QStringLiteral("1"));
    // Even this small drive must keep some usable bytes, so the log does not end up with no hours.
    EXPECT_GT(driveLog(1).DeleteHours(), 0);
}

TEST_F(PlannerModel, FitSplitsByTheLaterPeriodsThatStoreSomething)
{
    capacities[QStringLiteral("C:")] = 100 * kGiB;
    // Archive and delete both end at 20, so the archive period is empty although its rate is not
    // 0.
    auto noArchive = plannerLog(1, QStringLiteral("A"), 10, 20, 20, 16000, 16000, 16000);
    model.AddLog(QStringLiteral("C:\\A"), *noArchive);
    model.setChartGeometry(6000, 2175);
    model.fitLogs();
    const CLog& log = driveLog(1);
    EXPECT_EQ(log.DeleteHours(), log.ArchiveHours());   // halves between production and standard
    // Production and standard have the same rate, so equal bytes mean equal hours, give or take
    // one for rounding.
    EXPECT_NEAR(log.StandardHours(), log.ArchiveHours() - log.StandardHours(), 1);
}

TEST_F(PlannerModel, ClearLogsDropsEverythingDrawn)
{
    add(QStringLiteral("C:\\L1"), 1);
    model.ClearLogs();
    EXPECT_EQ(model.LogCount(), 0);
    EXPECT_EQ(model.DriveLogCount(), 0);
    EXPECT_EQ(model.DriveCount(), 0);
    // With no bars left the hit test must report nothing instead of reaching for a last bar.
    EXPECT_EQ(model.HitTest(10, 10).code, DiskSpacePlannerModel::HitNone);
    // Fitting an empty drive changes no log and so must not set the changed flag.
    model.fitLogs();
    EXPECT_FALSE(model.DataChanged());
}

TEST_F(PlannerModel, TwentySixLogsOnOneDriveAllShow)
{
    for (int i = 1; i <= 26; ++i)
        add(QStringLiteral("C:\\L%1").arg(i), qint16(i), 1, 2, 3);
    // The number of bars follows the number of logs, and none is dropped from a crowded drive.
    EXPECT_EQ(model.DriveLogCount(), 26);
}
