// Where a window's frame goes on the screen's free area (the screen less its panels). The rule is
// the same for every window of the programs: the main window refitted to its logs, a box centred
// over its owner, a window the window manager has yet to frame; the windows' helpers measure the
// frame and move the window, this says where.
#pragma once

#include <QPoint>
#include <QRect>

namespace ScreenArea {

// The top-left corner for `frame` (title bar and borders included) so that the whole of it lies in
// `area`: where it stands, moved up or left just enough when it reaches past the area's bottom or
// right, down or right to the area's edge when it starts above or before it. A frame larger than
// the area keeps its top-left corner at the area's. A frame that already lies whole in the area
// stays where it is; an empty area (no screen) leaves every frame where it stands.
QPoint FramePositionInside(const QRect& frame, const QRect& area);

}  // namespace ScreenArea
