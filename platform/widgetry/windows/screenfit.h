// Windows that stay within the screen. A window whose content at a large font is taller or wider
// than the screen's free area (a small station display at 144 dots per inch) gives the difference
// to a scroll area around that content, so its buttons below or beside it stay in reach.
#pragma once

#include <QMargins>
#include <QRect>
#include <QScrollArea>
#include <QSize>

#include <functional>

class QScreen;
class QWidget;

namespace ScreenFit {

// The free area of `screen`, in the program's pixels: the screen within the window manager's work
// area (the desktop less its panels). Every window the programs place keeps its frame in it. On X11
// the work area is read from the desktop itself: Qt's own idea of it holds only while the display
// has one screen (with several it gives each whole screen, panels and all). Without a window
// manager's work area (offscreen, another platform), Qt's available geometry; none without a screen.
QRect freeArea(const QScreen* screen);
// The free area of the screen `window` stands on.
QRect freeAreaOf(const QWidget* window);

// The window manager's frame around `window`: measured once the window has one, else its owner's
// where that has one (one window manager frames both alike), else the title bar and borders the
// style draws for a window (offscreen, or before the program's first window is shown).
QMargins frameOf(const QWidget* window);

// The largest inner size `window` may have with its whole frame in its screen's free area.
QSize roomFor(const QWidget* window);

// A scroll area for the part of a window that may grow beyond the screen: it asks for the whole size
// of its content, so the window is as large as it where the screen allows, and takes any smaller
// size, its content then scrolled. Its content is resized with it (never smaller than the content's
// least size).
class FittingScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit FittingScrollArea(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Places `window`'s frame centred over `owner`'s and whole within the owner's screen's free area
// (a window manager left to itself may put a box in the screen's corner, far from what it is about).
void centreOver(QWidget* window, const QWidget* owner);
// Places `window`'s frame with its top-left corner on `owner`'s frame's (frame on frame, title bars
// level), moved in as far as the owner's screen's free area needs. Gives where the frame's corner
// is put.
QPoint atOwnersCorner(QWidget* window, const QWidget* owner);
// Places `window`'s frame centred in its screen's free area, and whole within it where it fits.
void centreOnScreen(QWidget* window);
// Moves `window`'s frame (as the window manager draws it, or will) in as far as its screen's free
// area needs; a window that already lies whole in it stays where it is.
void moveInside(QWidget* window);

// Tells `changed` (on the event loop, the window's frame already known anew) when the window
// manager changes the frame around `window` where it stands: a window made resizable may gain a
// handle at its bottom, so a frame placed whole before reaches further now. For as long as the
// window lives; nothing off X11.
void watchFrame(QWidget* window, std::function<void()> changed);

// Keeps `window` within its screen's free area: when it is shown, and when its font or layout
// changes, a window larger than roomFor() is made that large (its scroll areas take the
// difference); until it is first shown, and when it is shown or its font changes, it takes its
// size hint as far as the room allows.
void keepOnScreen(QWidget* window);

}  // namespace ScreenFit
