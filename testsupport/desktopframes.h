// A program's windows on the test's own desktop as the display has them: the frame the window
// manager drew around a window, which window lies in front, each screen's free area (the screen
// within the window manager's work area), all in display pixels, read over X from outside the
// program's own idea of them; and the waits for the window manager's answers, with deadlines.
#pragma once

#include <QRect>

class QScreen;
class QWidget;

namespace testsupport {

// What the window manager has done is known here: the server and the manager have answered every
// request made so far, as far as one round trip can tell.
void settleDesktop();
// `w` shown, framed by the window manager and settled where it stands (false past the deadline).
bool framedOnDesktop(QWidget& w);
// The frame the window manager drew around `w`, in display pixels; empty while it has none.
QRect displayFrame(const QWidget& w);
// Whether `upper` lies in front of `lower`.
bool displayAbove(const QWidget& upper, const QWidget& lower);
// The desktop's screen `screen` stands for (-1: none), and a screen's free area in display pixels.
int desktopScreenOf(const QScreen* screen);
QRect displayFreeArea(int screen);
// The application's screen for the desktop's screen `index`.
QScreen* qtScreen(int index);
// A rectangle in the program's pixels on `screen`, in display pixels (Qt keeps a screen's corner
// where it stands and scales distances from it).
QRect displayPixels(const QRect& r, const QScreen* screen);

}  // namespace testsupport
