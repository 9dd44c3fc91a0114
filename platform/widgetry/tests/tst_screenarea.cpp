// Frames kept on the screen's free area: the whole frame, title bar included, in the area, and a
// frame that lies in it whole never moved.
#include "platform/widgetry/screenarea.h"

#include <gtest/gtest.h>

namespace {

// Runs a table of frames through FramePositionInside and compares the corner it returns. Each axis
// is shifted on its own and by the least that fits: a frame at x 500 and 650 wide would end at
// 1150, so on a screen 1024 wide it moves to 374.
TEST(ScreenArea, TheFrameStaysOnTheScreenAndMovesOnlyToFit)
{
    // A frame ending exactly at the edge still fits: 488 + 280 = 768 stays.
    const QRect screen(0, 0, 1024, 768);
    const struct {
        const char* what;
        QRect frame;
        QRect area;
        // Where the frame is larger than the area, the top wins: 800 high in 768 would start at
        // -32 if aligned to the bottom, so 0 is expected. An empty area leaves the frame where it
        // is.
        QPoint at;
    } cases[] = {
        {"whole on the screen: stays", QRect(30, 40, 650, 280), screen, QPoint(30, 40)},
        {"at the very top: stays", QRect(0, 0, 650, 280), screen, QPoint(0, 0)},
        {"touching the bottom: stays", QRect(5, 488, 650, 280), screen, QPoint(5, 488)},
        {"title bar above the screen: down to its top", QRect(0, -24, 650, 280), screen, QPoint(0, 0)},
        {"far above: down to the top", QRect(0, -160, 650, 280), screen, QPoint(0, 0)},
        {"below the bottom: up just enough", QRect(10, 600, 650, 280), screen, QPoint(10, 488)},
        {"past the right: left just enough", QRect(500, 10, 650, 280), screen, QPoint(374, 10)},
        {"before the left: to the left edge", QRect(-8, 10, 650, 280), screen, QPoint(0, 10)},
        {"taller than the area: its top at the area's", QRect(0, 50, 650, 800), screen, QPoint(0, 0)},
        {"past the right and the bottom: up and left", QRect(413, 330, 716, 445), screen, QPoint(308, 323)},
        {"a free area below a panel at the top", QRect(0, 0, 650, 280), QRect(0, 30, 1024, 738), QPoint(0, 30)},
        {"into a panel at the bottom: up above it", QRect(300, 500, 400, 250), QRect(0, 0, 1024, 688), QPoint(300, 438)},
        {"a tall frame low down: up to end at the bottom", QRect(0, 5000, 650, 8400), QRect(0, 0, 1024, 9000),
         QPoint(0, 600)},
        {"a tall frame that fits: stays", QRect(0, 100, 650, 8400), QRect(0, 0, 1024, 9000), QPoint(0, 100)},
        {"no screen: stays", QRect(-50, -50, 650, 280), QRect(), QPoint(-50, -50)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScreenArea::FramePositionInside(c.frame, c.area), c.at) << c.what;
}

}  // namespace
