// The capture program as built, on a desktop of the test's own with two small monitors (1024 x 768
// each) at 144 dots per inch, its main window dragged by the operator (the window manager) onto the
// second: the windows it opens from its menus, opened with the keyboard as the operator opens them,
// stand on that monitor whole in its free area, as the window manager shows them. ARVO_TEST_HARVESTOR
// names another build's program to run instead (an earlier one, to compare).
#include "capture/shell/app/tests/windowstation.h"

#include <gtest/gtest.h>

namespace {

using namespace windowstation;

// A running station with its main window on the second monitor, in the middle of its free area
// (whole in it, a display pixel off the places the program's own pixels can name).
struct SecondMonitor {
    OwnDesktop desktop{1024, 768, 144, 2};
    std::unique_ptr<Station> station;
    QRect area;

    void startWithTheMainWindowThere()
    {
        ASSERT_TRUE(desktop.running()) << desktop.problem().toStdString();
        station = std::make_unique<Station>(qEnvironmentVariable("ARVO_TEST_HARVESTOR", QStringLiteral(HARVESTOR_PROGRAM)), desktop);
        ASSERT_TRUE(station->seed());
        ASSERT_TRUE(station->start());
        const DesktopWindow main = station->mainWindow();
        ASSERT_NE(main.id, 0u) << "the main window never came up";
        area = station->freeArea(2);
        const QRect frame = station->settledFrame(main);
        const QPoint place = area.topLeft() + QPoint((area.width() - frame.width()) / 2 + 1, (area.height() - frame.height()) / 2 + 1);
        station->windows().moveFrame(main, place);
        ASSERT_TRUE(testsupport::pollUntil([&] { return station->windows().frame(main).topLeft() == place; }, 20000));
    }
    // Where `w` stands once settled, and whether that is whole in the second monitor's free area.
    std::string placeOf(const DesktopWindow& w)
    {
        const QRect frame = station->settledFrame(w);
        return area.contains(frame) ? std::string() : ("\"" + w.title + "\" " + station->describe(frame)).toStdString();
    }
};

}  // namespace

// The update notice from the Help menu, and at the next start (the program's own folder holds a
// newer one): it places itself on its owner's monitor, not on the one it was made on.
TEST(HarvestorWindowPlaces, TheUpdateNoticeOpensOnTheMainWindowsMonitor)
{
    SecondMonitor second;
    second.startWithTheMainWindowThere();
    if (::testing::Test::HasFatalFailure())
        return;
    Station& station = *second.station;
    ASSERT_TRUE(station.writeUpdateNotice());   // after the start looked for one
    const DesktopWindow menu = station.openFromTheMainWindow({{'h', DesktopWindows::kAlt}, {'u', 0}},
                                                             QStringLiteral("Update Information"));
    ASSERT_NE(menu.id, 0u) << "Help, Update Information opened nothing";
    EXPECT_EQ(second.placeOf(menu), "") << "from the menu";
    station.close(menu);
    ASSERT_TRUE(station.stop());

    ASSERT_TRUE(station.start());
    const DesktopWindow atStart = station.waitForWindow(QStringLiteral("Update Information"));
    ASSERT_NE(atStart.id, 0u) << "no update notice at the start";
    EXPECT_EQ(second.placeOf(atStart), "") << "at the start";
    EXPECT_EQ(second.placeOf(station.mainWindow()), "") << "the main window";
}

// Options, over and over in two starts: where it came up depended on the moment the window manager
// answered the program's requests (it stood on the other monitor, its title bar above the screen,
// now and then); every time it stands on the main window's monitor, whole in its free area.
TEST(HarvestorWindowPlaces, OptionsOpensOnTheMainWindowsMonitorEveryTime)
{
    SecondMonitor second;
    QStringList wrong;
    int opened = 0;
    for (int start = 0; start < 2; ++start) {
        if (start == 0) {
            second.startWithTheMainWindowThere();
            if (::testing::Test::HasFatalFailure())
                return;
        } else {
            ASSERT_TRUE(second.station->stop());
            ASSERT_TRUE(second.station->start());   // the main window comes back on the second monitor
        }
        for (int i = 0; i < 20; ++i) {
            const DesktopWindow options = second.station->openFromTheMainWindow({{'s', DesktopWindows::kControl}}, kOptionsTitle);
            if (!options.id)
                continue;
            ++opened;
            if (const std::string place = second.placeOf(options); !place.empty())
                wrong << QString::fromStdString(place);
            second.station->close(options);
        }
    }
    EXPECT_EQ(opened, 40);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.size() << " of " << opened << ":\n" << wrong.join('\n').toStdString();
}
