// Buffer accounting, the layout rules and the checked deletion of a log folder.
#include "shared/general/bufferaccounting.h"
#include "capture/shell/core/logfolderdeletion.h"
#include "capture/shell/core/logwindowlayout.h"
#include "capture/shell/core/mainwindowplace.h"
#include "platform/errors/raisederror.h"
#include "shared/general/capturefolders.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>

#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(BufferAccounting, AllocThenFreeReturnsToTheStart)
{
    const qint32 n = BufferAccounting::NumBuffers(), total = BufferAccounting::TotalMem();
    BufferAccounting::LogBufferAlloc(705600);
    EXPECT_EQ(BufferAccounting::NumBuffers(), n + 1);
    EXPECT_EQ(BufferAccounting::TotalMem(), total + 705600);
    BufferAccounting::LogBufferFree(705600);
    EXPECT_EQ(BufferAccounting::NumBuffers(), n);
    EXPECT_EQ(BufferAccounting::TotalMem(), total);
    BufferAccounting::LogBufferAlloc(INT32_MAX - total);
    EXPECT_THROW(BufferAccounting::LogBufferAlloc(1), RaisedError);
    EXPECT_EQ(BufferAccounting::TotalMem(), INT32_MAX);
    BufferAccounting::LogBufferFree(INT32_MAX - total);
}

TEST(LogWindowLayout, FittedSizes)
{
    using namespace LogWindowLayout;
    // One log, frame 120 x 900, a large screen.
    Size s = FittedSize(1, 120, 900, 20000);
    EXPECT_EQ(s.width, 120 + 9630);
    EXPECT_EQ(s.height, 900 + 2640);
    // No log still makes room for one band.
    EXPECT_EQ(FittedSize(0, 120, 900, 20000).height, 900 + 2640);
    // Eight logs on a free area 9000 twips high: as high as the area, 240 wider.
    s = FittedSize(8, 120, 900, 9000);
    EXPECT_EQ(s.height, 9000);
    EXPECT_EQ(s.width, 120 + 9630 + 240);
    // Three logs that just fit the area take no scroll bar; a twip more and they do.
    EXPECT_EQ(FittedSize(3, 120, 900, 900 + 3 * 2640).width, 120 + 9630);
    EXPECT_EQ(FittedSize(3, 120, 900, 900 + 3 * 2640 - 1).width, 120 + 9630 + 240);
}

// The main window's place as the operator chose it, told apart from the places the program gave it
// to fit the screen, whatever the window system reports back late, out of order or a pixel off.
TEST(MainWindowPlace, TheProgramsOwnMovesComingBackAreNotAChoice)
{
    struct Step {
        bool program;   // the program gives the place, else the window system reports it
        QPoint place;
    };
    const QPoint home(19, 120), up(19, 0);
    const struct {
        const char* what;
        std::vector<Step> steps;
        std::optional<QPoint> chosen;
        std::optional<QPoint> stored = std::nullopt;   // the frame's corner the store holds
        bool storedInside = false;                     // an earlier version's store: the inside's corner
    } cases[] = {
        {"placed by the window manager", {{false, home}}, home},
        {"moved up for a log window and reported there", {{false, home}, {true, home}, {true, up}, {false, up}}, home},
        {"back home, then the move up answered late", {{false, home}, {true, home}, {true, up}, {false, up}, {true, up},
                                                       {true, home}, {false, home}, {false, up}}, home},
        {"reported a pixel off on a scaled desktop", {{false, home}, {true, home}, {true, up}, {false, QPoint(19, 1)},
                                                      {false, QPoint(18, 2)}}, home},
        {"then dragged by the operator", {{false, home}, {true, home}, {true, up}, {false, up}, {false, QPoint(300, 200)}},
         QPoint(300, 200)},
        {"a drag forgets the program's places", {{false, home}, {true, up}, {false, QPoint(300, 200)}, {false, up}}, up},
        {"nothing reported yet", {{true, up}}, std::nullopt},
        // Where the program last ended with the window: its frame's corner, or (an earlier version's
        // store) its inside's, which puts the frame's corner above and left of it by the frame.
        {"stored, nothing reported yet", {{true, up}}, home, home},
        {"stored by an earlier version", {{true, up}}, home - QPoint(1, 26), home, true},
        {"stored, then its own place reported", {{true, up}, {false, up}}, home, home},
        {"stored, then dragged by the operator", {{true, up}, {false, QPoint(300, 200)}}, QPoint(300, 200), home},
    };
    for (const auto& c : cases) {
        MainWindowPlace place;
        if (c.stored)
            place.storedAt(*c.stored, c.storedInside);
        for (const Step& step : c.steps) {
            if (step.program)
                place.programPlaces(step.place);
            else
                place.reported(step.place);
        }
        EXPECT_EQ(place.chosen(QMargins(1, 26, 1, 4)), c.chosen) << c.what;
    }
}

// At the design font 15 twips make a pixel; at a larger font the log window's own pixels set the
// ratio, so the bands meet exactly and the fitted window holds its frame and bands to the pixel.
TEST(LogWindowLayout, LengthsInThePixelsOfTheLogWindows)
{
    using namespace LogWindowLayout;
    const LayoutScale design(641, 176);
    EXPECT_EQ(design.twipsAcross(10), 150);
    EXPECT_EQ(design.twipsDown(10), 150);
    EXPECT_EQ(design.pixelsAcross(9630), 642);
    EXPECT_EQ(design.pixelsDown(2640), 176);
    const struct {
        int width;
        int height;
    } windows[] = {{641, 176}, {801, 220}, {792, 218}, {760, 211}};
    for (const auto& w : windows) {
        const LayoutScale scale(w.width, w.height);
        for (int log : {1, 2, 7, 999})
            EXPECT_EQ(scale.pixelsDown(LogWindowTop(log)), (log - 1) * w.height) << w.height << " log " << log;
        for (int logs : {1, 3, 40}) {
            const int frameW = 4, frameH = 233;
            const Size s = FittedSize(logs, scale.twipsAcross(frameW), scale.twipsDown(frameH), 1e9);
            EXPECT_EQ(scale.pixelsDown(s.height), frameH + logs * w.height) << w.height << " logs " << logs;
            EXPECT_EQ(scale.pixelsAcross(s.width), frameW + w.width + scale.pixelsAcross(15)) << w.width;
        }
        EXPECT_FALSE(NeedsRearrange(0, scale.twipsDown(3 * w.height), 3)) << "an area as tall as its bands";
        EXPECT_TRUE(NeedsRearrange(0, scale.twipsDown(3 * w.height + 1), 3));
    }
}

TEST(LogWindowLayout, ResizeRuleAndStatusPanel)
{
    using namespace LogWindowLayout;
    struct Case {
        qint32 minWidth;
        double inner;
        int logs;
        bool rearrange;
    };
    const Case cases[] = {{0, 2641, 0, true},      {0, 2640, 0, false},    {0, 5281, 2, true}, {0, 5000, 2, false},
                          {10000, 100, 0, false},  {10000, 5279, 2, true}, {10000, 5280, 2, false}};
    for (const Case& c : cases)
        EXPECT_EQ(NeedsRearrange(c.minWidth, c.inner, c.logs), c.rearrange) << c.minWidth << " " << c.inner << " " << c.logs;
    EXPECT_EQ(SecondPanelWidth(10000, 2000, 1080, 720, 15), 10000 - (2000 + 1080 + 720 + 225));
    EXPECT_EQ(SecondPanelWidth(4025, 2000, 1080, 720, 15), 0);
    EXPECT_EQ(SecondPanelWidth(4024, 2000, 1080, 720, 15), -1);
}

QString makeLogFolder(const QString& name)
{
    const QString dir = testsupport::makeTempFolder(name) + QStringLiteral("/") + name;
    QDir().mkpath(dir + QStringLiteral("/20260101/0900"));
    QFile ini(dir + QStringLiteral("/Arvo.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[General]\r\nActive=0\r\n");
    QFile seg(dir + QStringLiteral("/20260101/0900/090000A.wav"));
    seg.open(QIODevice::WriteOnly);
    seg.write("RIFF");
    return dir;
}

TEST(LogFolderDeletion, RefusesWhatIsNoLogFolder)
{
    const QString plain = testsupport::makeTempFolder("plain");
    const QString log = makeLogFolder("log");
    const QString linked = testsupport::makeTempFolder("linked") + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(log, linked));
    struct Case {
        QString path;
        bool refused;
    };
    const Case cases[] = {{QString(), true},
                          {QStringLiteral("   "), true},
                          {QStringLiteral("/"), true},
                          {QStringLiteral("/usr"), true},
                          {QStringLiteral("/etc/"), true},
                          {QDir::homePath(), true},
                          {CaptureFolders::DataFolder(), true},
                          {QStringLiteral("relative/path"), true},
                          {plain, true},                       // no Arvo.ini
                          {linked, true},                      // a link to a log folder
                          {log + QStringLiteral("/missing"), true},
                          {log, false}};
    for (const Case& c : cases)
        EXPECT_EQ(!LogFolderDeletion::Refusal(c.path).isEmpty(), c.refused) << c.path.toStdString();
}

TEST(LogFolderDeletion, DeletesTheLogAndFollowsNoLink)
{
    const QString outside = testsupport::makeTempFolder("outside");
    QFile keep(outside + QStringLiteral("/keep.wav"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    const QString log = makeLogFolder("victim");
    ASSERT_TRUE(QFile::link(outside, log + QStringLiteral("/20260101/elsewhere")));
    QString why;
    EXPECT_TRUE(LogFolderDeletion::Delete(log, &why)) << why.toStdString();
    EXPECT_FALSE(QFileInfo::exists(log));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.wav")));
}

}  // namespace
