// Frames kept on the screen's free area.
#include "platform/widgetry/screenarea.h"

#include <algorithm>

namespace ScreenArea {

QPoint FramePositionInside(const QRect& frame, const QRect& area)
{
    if (area.isEmpty())
        return frame.topLeft();
    // QRect's right() is left + width - 1, hence the sum: area 0 wide 1920, frame 800 at 1500
    // gives 1120.
    const int left = std::min(frame.left(), area.left() + area.width() - frame.width());
    const int top = std::min(frame.top(), area.top() + area.height() - frame.height());
    // Applied last, so the area's top-left wins for an oversized frame.
    return QPoint(std::max(left, area.left()), std::max(top, area.top()));
}

}  // namespace ScreenArea
