// The planner's chart checked by its pixels, and editing it with the pointer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <cmath>

#include "capture/logsettings/core/driveinfo.h"
#include "capture/logsettings/core/tests/plannertestlogs.h"
#include "capture/logsettings/windows/plannerchart.h"
#include "capture/logsettings/windows/udiskspacecalc.h"
#include "capture/logsettings/windows/uloglength.h"
#include "platform/widgetry/windows/msgbox.h"
#include "testsupport/screenshots.h"

namespace {
const QColor kGreen(192, 255, 192), kBlue(192, 192, 255), kRed(255, 192, 192);

// The first and last x of a colour's run on a row, or (-1, -1).
std::pair<int, int> run(const QImage& image, int y, const QColor& colour, int from = 0)
{
    int first = -1, last = -1;
    for (int x = from; x < image.width(); ++x) {
        if (image.pixelColor(x, y) == colour) {
            if (first < 0)
                first = x;
            last = x;
        } else if (first >= 0) {
            break;
        }
    }
    return {first, last};
}

class PlannerChartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DriveInfo::setSource({[](const QString& path) { return DriveInfo::WindowsDriveKey(path); },
                              [this](const QString&) { return capacity; }});
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int, const QString&) {
            boxes << prompt;
            return int(vbYes);
        });
        planner.resize(425, 68 + 145 + 4);   // a chart of 421 x 145 pixels
    }
    void TearDown() override
    {
        DriveInfo::resetSource();
        MessageBoxes::SetMsgBoxHandler({});
    }
    QImage chart()
    {
        planner.show();
        planner.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&planner));
        return planner.picSliders()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    double capacity = 75e9;
    uDiskSpaceCalc planner;
    QStringList boxes;
};
}

TEST_F(PlannerChartTest, BarsArePeriodThirdsInProportionToTheCapacity)
{
    auto one = plannerLog(1, QStringLiteral("A"), 60, 150, 240, 64000, 32000, 16000);
    auto two = plannerLog(2, QStringLiteral("B"), 30, 70, 110, 64000, 32000, 16000);
    planner.AddLog(QStringLiteral("C:\\A"), *one);
    planner.AddLog(QStringLiteral("C:\\B"), *two);
    ASSERT_EQ(planner.picSliders()->size(), QSize(421, 145));
    const QImage image = chart();
    testsupport::saveScreenshot(&planner, QStringLiteral("planner"), QStringLiteral("two-logs"));

    const double width = 421;   // 6315 twips
    double left = 0;
    for (int i = 0; i < 2; ++i) {
        const CLog& log = *planner.model().DriveLogs().at(i).Log;
        const double pe = left + log.GetPeriodSize(0, 0) / capacity * width;
        const double se = pe + log.GetPeriodSize(1, 0) / capacity * width;
        const double right = se + log.GetPeriodSize(2, 0) / capacity * width;
        // Each period's colour on a row of its own third, clear of the labels: the block's interior and
        // the fill bands of its frame, whose edges stand 3 px inside the block.
        const auto green = run(image, 10, kGreen, int(left));
        EXPECT_NEAR(green.first - 6, left, 1.0) << i;
        EXPECT_NEAR(green.second + 4, pe, 1.0) << i;
        const auto blue = run(image, 47, kBlue, int(pe));
        EXPECT_NEAR(blue.first - 3, pe, 1.0) << i;
        EXPECT_NEAR(blue.second + 4, se, 1.0) << i;
        const auto red = run(image, 87, kRed, int(se));
        EXPECT_NEAR(red.first - 4, se, 1.0) << i;
        EXPECT_NEAR(red.second + 6, right, 1.0) << i;
        // Nothing of a period's colour outside its own third.
        EXPECT_EQ(run(image, 47, kGreen, int(left)).first, -1) << i;
        EXPECT_EQ(run(image, 10, kRed, int(left)).first, -1) << i;
        // Base fill: light for odd logger numbers, darker for even ones.
        const QColor base = image.pixelColor(int(std::nearbyint(right)) - 8, 140);
        EXPECT_EQ(base, i == 0 ? QColor(220, 220, 220) : QColor(190, 190, 190)) << i;
        // The bars stand one pixel apart on the chart's grey.
        EXPECT_EQ(image.pixelColor(int(std::nearbyint(right)), 60), QColor(128, 128, 128)) << i;
        left = std::nearbyint(right) + 1;
    }
    EXPECT_EQ(image.pixelColor(420, 60), QColor(128, 128, 128));
    EXPECT_FALSE(planner.lblWarning()->isVisible());
}

TEST_F(PlannerChartTest, PeriodCornersShowTheKeyAsTheFillBelow)
{
    auto log = plannerLog(1, QStringLiteral("A"), 400, 400, 400, 64000, 0, 0);
    planner.AddLog(QStringLiteral("C:\\A"), *log);
    const QImage image = chart();
    // The production block's frame starts 3 px in: its top-left corner piece "KKKKBB" on its first row.
    EXPECT_EQ(image.pixelColor(3 + 4, 3), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(3 + 1, 3), QColor(220, 220, 220));   // key: the base fill shows
    EXPECT_EQ(image.pixelColor(3 + 1, 3 + 4), QColor(Qt::white));   // "BWWWFF" row
}

// A name strip taller than designed (the names' font at a larger desktop font): the bar's frame goes
// round it, its bottom edge at the chart's bottom under the name, never across the name's letters.
TEST_F(PlannerChartTest, TheBarsFrameGoesRoundANameStripTallerThanDesigned)
{
    auto log = plannerLog(1, QStringLiteral("A"), 60, 150, 240, 64000, 32000, 16000);
    planner.AddLog(QStringLiteral("C:\\A"), *log);
    chart();
    const QColor base(220, 220, 220);
    for (const int strip : {25, 40}) {
        SCOPED_TRACE(strip);
        planner.model().setNameStripPixels(strip);
        const QImage image = planner.picSliders()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int h = image.height();
        const int baseLine = h - strip;   // the bar proper ends where the strip begins
        const int x = 150;                // inside the bar, right of its name
        EXPECT_EQ(image.pixelColor(x, baseLine), QColor(Qt::black));
        for (int y = baseLine + 1; y <= h - 4; ++y)
            EXPECT_EQ(image.pixelColor(x, y), base) << "row " << y;
        // The frame's bottom edge: its outer rows drawn in the bevel's shades.
        for (int y = h - 3; y < h - 1; ++y)
            EXPECT_NE(image.pixelColor(x, y), base) << "the frame's bottom edge, row " << y;
        const QList<PlannerChart::NameMark> names = planner.picSliders()->nameMarks();
        ASSERT_EQ(names.size(), 1);
        EXPECT_GT(names.first().rect.top(), baseLine);
        EXPECT_LT(names.first().rect.bottom(), h - 3);
    }
}

// A period's caption that its block cannot hold stands beside the block in its own column (the
// bar's stretch between the dotted boundaries, in a row the block leaves free), or shorter ("40 h",
// "40"), and never in a neighbour's column nor across a dotted boundary: those lines cross every
// row of the bar.
TEST_F(PlannerChartTest, CaptionsKeepToTheirOwnColumnsAndOffTheDottedBoundaries)
{
    capacity = 64000.0 * 3600 * 421;   // a pixel holds one hour at 64 kB/s
    int beside = 0, shorter = 0;
    for (int production = 1; production <= 40; production += 3) {
        for (const int standard : {4, 12, 30}) {
            planner.ClearLogs();
            auto log = plannerLog(1, QStringLiteral("A"), production, production + standard, production + standard + 60,
                                  64000, 64000, 64000);
            planner.AddLog(QStringLiteral("C:\\A"), *log);
            chart();
            QList<QRect> lines;
            QList<QPair<QRect, QString>> texts;
            for (const QVariant& item : planner.picSliders()->paintedTexts()) {
                const QVariantMap map = item.toMap();
                if (map.value(QStringLiteral("line")) == QStringLiteral("dotted period boundary"))
                    lines << map.value(QStringLiteral("rect")).toRect();
                else if (map.contains(QStringLiteral("text")))
                    texts.append({map.value(QStringLiteral("rect")).toRect(), map.value(QStringLiteral("text")).toString()});
            }
            ASSERT_EQ(lines.size(), 2) << production << " " << standard;
            const PlannedLog& bar = planner.model().DriveLogs().at(0);
            const int columnEnd[3] = {int(bar.ProductionEnd / 15), int(bar.StandardEnd / 15), int(bar.Right / 15)};
            const int third = int((bar.Bottom - bar.Top) / 15 / 3);
            for (const auto& mark : planner.picSliders()->captionMarks(0)) {
                const int columnStart = mark.period == 0 ? 0 : columnEnd[mark.period - 1];
                EXPECT_GE(mark.rect.left(), columnStart) << mark.shown.toStdString() << " left of its column (" << production
                                                         << " h, " << standard << " h)";
                EXPECT_LE(mark.rect.right(), columnEnd[mark.period]) << mark.shown.toStdString() << " right of its column ("
                                                                     << production << " h, " << standard << " h)";
                if (mark.rect.center().y() / third != mark.period)
                    ++beside;
                if (mark.shown != mark.whole && mark.whole.startsWith(mark.shown))
                    ++shorter;
            }
            for (const auto& [rect, text] : texts)
                for (const QRect& line : lines)
                    EXPECT_FALSE(rect.intersects(line))
                        << "\"" << text.toStdString() << "\" over the line at x " << line.x() << " (" << production << " h, "
                        << standard << " h)";
        }
    }
    EXPECT_GT(beside, 0) << "no caption stood beside its block";
    EXPECT_GT(shorter, 0) << "no caption was shortened";
}

TEST_F(PlannerChartTest, OverCapacityLabelIsRedExactlyWhileTheLogsNeedMore)
{
    const double hour = 64000.0 * 3600;
    capacity = hour * 100;
    auto log = plannerLog(1, QStringLiteral("A"), 100, 100, 100, 64000, 0, 0);
    planner.AddLog(QStringLiteral("C:\\A"), *log);
    chart();
    EXPECT_FALSE(planner.lblWarning()->isVisible());
    CLog& copy = *planner.model().DriveLogs().at(0).Log;
    copy.setDeleteHours(101);
    copy.setArchiveHours(101);
    copy.setStandardHours(101);
    planner.model().setViewDays(false);   // any change repaints and rechecks
    EXPECT_TRUE(planner.lblWarning()->isVisible());
    EXPECT_EQ(planner.lblWarning()->palette().color(QPalette::Window), QColor(255, 0, 0));
}

TEST_F(PlannerChartTest, FittingTwentyFiveLogsLeavesTheWarningHidden)
{
    capacity = 500.0 * 1024 * 1024 * 1024;
    std::vector<std::unique_ptr<CLog>> logs;
    for (int i = 1; i <= 25; ++i) {
        logs.push_back(plannerLog(qint16(i), QString::number(i), 500, 900, 2000));
        planner.AddLog(QStringLiteral("C:\\L%1").arg(i), *logs.back());
    }
    chart();
    EXPECT_TRUE(planner.lblWarning()->isVisible());
    planner.txtFitBuffer()->setText(QStringLiteral("1"));
    planner.fitLogs();
    chart();
    EXPECT_FALSE(planner.lblWarning()->isVisible());
    testsupport::saveScreenshot(&planner, QStringLiteral("planner"), QStringLiteral("fitted-25"));
}

TEST_F(PlannerChartTest, DraggingTheProductionEndWithThePointer)
{
    capacity = 64000.0 * 3600 * 421;   // a pixel holds one hour of production
    auto log = plannerLog(1, QStringLiteral("A"), 100, 150, 200, 64000, 32000, 16000);
    planner.AddLog(QStringLiteral("C:\\A"), *log);
    chart();
    QWidget* area = planner.picSliders();
    const int pe = planner.model().DriveLogs().at(0).ProductionEnd / 15;
    EXPECT_EQ(pe, 100);
    QTest::mouseMove(area, QPoint(pe, 60));
    EXPECT_EQ(area->cursor().shape(), Qt::SizeHorCursor);
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(pe, 60));
    QTest::mouseMove(area, QPoint(pe + 40, 60));
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(pe + 40, 60));
    const CLog& copy = *planner.model().DriveLogs().at(0).Log;
    EXPECT_EQ(copy.StandardHours(), 140);
    EXPECT_EQ(copy.ArchiveHours(), 190);   // the later periods keep their lengths
    EXPECT_EQ(copy.DeleteHours(), 240);
    EXPECT_TRUE(planner.DataChanged());
}

TEST_F(PlannerChartTest, DoubleClickOpensTheInlineEditorAndEnterCommits)
{
    capacity = 64000.0 * 3600 * 421;
    auto log = plannerLog(1, QStringLiteral("A"), 100, 150, 200, 64000, 32000, 16000);
    planner.AddLog(QStringLiteral("C:\\A"), *log);
    int starts = 0, ends = 0;
    QObject::connect(&planner, &uDiskSpaceCalc::PeriodEditStart, [&] { ++starts; });
    QObject::connect(&planner, &uDiskSpaceCalc::PeriodEditEnd, [&] { ++ends; });
    chart();
    QWidget* area = planner.picSliders();
    // A double click arrives as a click followed by the double-click event.
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(50, 20));
    QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(50, 20));
    ASSERT_TRUE(planner.periodEditor()->isVisible());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(planner.periodEditor()->txtDays()->text(), QStringLiteral("4"));
    EXPECT_EQ(planner.periodEditor()->txtTime()->text(), QStringLiteral("4"));
    testsupport::saveScreenshot(&planner, QStringLiteral("planner"), QStringLiteral("inline-editor"));
    planner.periodEditor()->txtDays()->setText(QStringLiteral("5"));
    emit planner.periodEditor()->txtDays()->textEdited(QStringLiteral("5"));
    QTest::keyClick(planner.periodEditor()->txtDays(), Qt::Key_Return);
    EXPECT_FALSE(planner.periodEditor()->isVisible());
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(planner.model().DriveLogs().at(0).Log->StandardHours(), 124);
}

TEST_F(PlannerChartTest, LockedOtherLogsGiveNoSizingPointer)
{
    capacity = 64000.0 * 3600 * 421;
    auto one = plannerLog(1, QStringLiteral("A"), 100, 150, 200);
    auto two = plannerLog(2, QStringLiteral("B"), 10, 15, 20);
    planner.AddLog(QStringLiteral("C:\\A"), *one);
    planner.AddLog(QStringLiteral("C:\\B"), *two);
    planner.setEditableLog(2);
    QTest::mouseClick(planner.chkLockLogs(), Qt::LeftButton);
    EXPECT_TRUE(planner.OtherLogsLocked());
    EXPECT_FALSE(planner.txtFitBuffer()->isEnabled());
    chart();
    QWidget* area = planner.picSliders();
    area->setCursor(Qt::ArrowCursor);
    const int pe = planner.model().DriveLogs().at(0).ProductionEnd / 15;
    QTest::mouseMove(area, QPoint(pe, 60));
    EXPECT_EQ(area->cursor().shape(), Qt::ArrowCursor);
    testsupport::saveScreenshot(&planner, QStringLiteral("planner"), QStringLiteral("locked"));
}

TEST_F(PlannerChartTest, ScaleAndLayoutFollowTheControl)
{
    capacity = 75.0 * 1024 * 1024 * 1024;
    auto log = plannerLog(1, QStringLiteral("A"), 1, 2, 3);
    planner.AddLog(QStringLiteral("C:\\A"), *log);
    chart();
    EXPECT_EQ(planner.picDSRScale()->width(), 421);
    planner.resize(planner.width() + 10, planner.height());
    EXPECT_EQ(planner.picDSRScale()->width(), 431);
    EXPECT_EQ(planner.picSliders()->width(), 431);
    const QImage scale = planner.picDSRScale()->grab().toImage();
    // A tick at the left edge and one at every 1263 twips (84 px) for "75 GB" on 6315 twips.
    planner.resize(planner.width() - 10, planner.height());
    const QImage narrow = planner.picDSRScale()->grab().toImage();
    EXPECT_EQ(narrow.pixelColor(0, 12), QColor(Qt::black));
    EXPECT_EQ(narrow.pixelColor(84, 12), QColor(Qt::black));
    EXPECT_EQ(narrow.pixelColor(168, 12), QColor(Qt::black));
    EXPECT_EQ(narrow.pixelColor(420, 12), QColor(Qt::black));
}

TEST_F(PlannerChartTest, NamesUnderTinyBarsStandApartFromEachOtherAndThePadlocks)
{
    // Five logs whose bars are a few pixels wide on a large drive: each name simply put 4 px into its
    // own bar would be written over the next; the other logs are locked, so padlocks follow.
    // Short names fit the strip whole; long ones share it, cut, with the whole name as their tip.
    capacity = 500e9;
    const struct {
        const char* what;
        QStringList names;
        bool cut;
    } cases[] = {
        {"short names", {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three"), QStringLiteral("Four"),
                         QStringLiteral("Five")}, false},
        {"long names", {QStringLiteral("Morning Show Studio"), QStringLiteral("Two"),
                        QStringLiteral("Newsroom Feed Recorder"), QStringLiteral("Four"),
                        QStringLiteral("Overnight Automation Output")}, true},
    };
    for (const auto& c : cases) {
        planner.ClearLogs();
        std::vector<std::unique_ptr<CLog>> logs;
        for (int i = 0; i < c.names.size(); ++i) {
            logs.push_back(plannerLog(qint16(i + 1), c.names[i], 1, 2, 3));
            planner.AddLog(QStringLiteral("C:\\L%1").arg(i), *logs.back());
        }
        planner.setEditableLog(2);
        planner.setOtherLogsLocked(true);
        chart();
        testsupport::saveScreenshot(&planner, QStringLiteral("planner"),
                                    c.cut ? QStringLiteral("tiny-bars-long-names") : QStringLiteral("tiny-bars-locked"));

        const QList<PlannerChart::NameMark> marks = planner.picSliders()->nameMarks();
        ASSERT_EQ(marks.size(), c.names.size()) << c.what;
        QList<QRect> painted;
        for (const auto& m : marks) {
            painted << m.rect;
            if (!m.lock.isEmpty())
                painted << m.lock;
        }
        EXPECT_EQ(painted.size(), c.names.size() * 2 - 1) << c.what;   // every log but the editable one is locked
        const QRect strip = planner.picSliders()->rect();
        for (int i = 0; i < painted.size(); ++i) {
            EXPECT_TRUE(strip.contains(painted[i])) << c.what << " " << i;
            for (int j = i + 1; j < painted.size(); ++j)
                EXPECT_FALSE(painted[i].intersects(painted[j])) << c.what << " " << i << " and " << j;
        }
        EXPECT_EQ(marks[0].rect.left(), 4) << c.what;   // the first name stands 4 px into its bar
        bool anyCut = false;
        for (int i = 0; i < marks.size(); ++i) {
            EXPECT_EQ(marks[i].whole, c.names[i]) << c.what;
            if (marks[i].shown == marks[i].whole)
                continue;
            anyCut = true;
            // Over a cut name the pointer's tip is the whole name.
            const QPoint at = marks[i].rect.center();
            QHelpEvent tip(QEvent::ToolTip, at, planner.picSliders()->mapToGlobal(at));
            QApplication::sendEvent(planner.picSliders(), &tip);
            EXPECT_EQ(QToolTip::text(), marks[i].whole) << c.what;
        }
        EXPECT_EQ(anyCut, c.cut) << c.what;
    }
}

// A plan of about 650 GB on a 252 GB disk, with a long log name beside a short one: the last bar runs
// past the chart's right edge, and every caption and name stays inside the chart, whole or cut
// with its whole text as its tip; no name runs over the next bar's name or padlock.
TEST_F(PlannerChartTest, OverCapacityKeepsEveryCaptionAndNameInsideTheChart)
{
    capacity = 252.0 * 1000 * 1000 * 1000;
    // 43 GB and 550 GB: the second bar's standard and archive periods lie beyond the chart.
    auto one = plannerLog(1, QStringLiteral("Logger Number 1"), 72, 144, 288, 88200, 44100, 22050);
    auto two = plannerLog(2, QStringLiteral("Two"), 600, 3000, 6000, 88200, 44100, 22050);
    planner.AddLog(QStringLiteral("C:\\One"), *one);
    planner.AddLog(QStringLiteral("C:\\Two"), *two);
    planner.setEditableLog(2);
    planner.setOtherLogsLocked(true);
    // The control as designed, or as large as its window makes it for its tool bar at a larger font.
    planner.resize(QSize(476, 338).expandedTo(planner.minimumSizeHint()));
    chart();
    EXPECT_TRUE(planner.lblWarning()->isVisible());
    // The warning shows on red.
    const QImage bar = planner.grab().toImage();
    const QPoint inWarning = planner.lblWarning()->mapTo(&planner, QPoint(2, 2));
    EXPECT_EQ(bar.pixelColor(inWarning), QColor(255, 0, 0));
    testsupport::saveScreenshot(&planner, QStringLiteral("planner"), QStringLiteral("over-capacity-long-name"));

    PlannerChart* area = planner.picSliders();
    const QRect inside = area->rect();
    QList<QPair<QRect, QString>> painted;
    for (int i = 0; i < planner.model().DriveLogCount(); ++i)
        for (const auto& mark : area->captionMarks(i))
            painted.append({mark.rect, mark.whole});
    for (const auto& mark : area->nameMarks()) {
        painted.append({mark.rect, mark.whole});
        if (!mark.lock.isEmpty())
            painted.append({mark.lock, QStringLiteral("padlock")});
        // A name stays over its own bar's width, cut rather than running on into the next one.
        EXPECT_LE(mark.rect.right(), inside.right()) << mark.whole.toStdString();
    }
    for (int i = 0; i < painted.size(); ++i) {
        EXPECT_TRUE(inside.contains(painted[i].first)) << painted[i].second.toStdString();
        for (int j = i + 1; j < painted.size(); ++j)
            EXPECT_FALSE(painted[i].first.intersects(painted[j].first))
                << painted[i].second.toStdString() << " and " << painted[j].second.toStdString();
    }
}

// A caption whose block only just holds it keeps one pixel clear of the block's bevel: the bevel's
// white and grey columns beside the caption stay as drawn, whatever the block's width.
TEST_F(PlannerChartTest, ACaptionThatJustFitsLeavesTheBlocksBevelWhole)
{
    capacity = 64000.0 * 3600 * 421;   // a pixel holds one hour of production
    const QColor white(Qt::white), grey(132, 132, 132);
    int inside = 0;
    for (int hours = 40; hours <= 90; ++hours) {
        planner.ClearLogs();
        auto log = plannerLog(1, QStringLiteral("A"), hours, hours, hours, 64000, 0, 0);
        planner.AddLog(QStringLiteral("C:\\A"), *log);
        const QImage image = chart();
        const PlannedLog& bar = planner.model().DriveLogs().at(0);
        // The production block as the chart draws it: from Left + 3 px to ProductionEnd.
        const int blockX = int(std::nearbyint(std::nearbyint(bar.Left + 45) / 15));
        const int blockRight = blockX + int(std::nearbyint(std::nearbyint(bar.ProductionEnd - bar.Left - 45) / 15));
        const auto marks = planner.picSliders()->captionMarks(0);
        ASSERT_FALSE(marks.isEmpty()) << hours;
        const QRect caption = marks.first().rect;
        if (caption.center().y() > int((bar.Bottom - bar.Top) / 15 / 3))
            continue;   // beside the block, in the row below it
        ++inside;
        EXPECT_GE(caption.left(), blockX + 4) << hours;
        EXPECT_LE(caption.right(), blockRight - 5) << hours;
        for (int y = caption.top(); y <= caption.bottom(); ++y) {
            EXPECT_EQ(image.pixelColor(blockX + 1, y), white) << hours << " at y " << y;
            EXPECT_EQ(image.pixelColor(blockX + 2, y), white) << hours << " at y " << y;
            EXPECT_EQ(image.pixelColor(blockRight - 3, y), grey) << hours << " at y " << y;
            EXPECT_EQ(image.pixelColor(blockRight - 2, y), grey) << hours << " at y " << y;
        }
    }
    EXPECT_GT(inside, 10);
}
