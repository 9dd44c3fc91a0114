// Windows that stay within the screen. A window whose content at a large font is taller or wider
// than the screen's free area (a small station display at 144 dots per inch) gives the difference
// to a scroll area around that content, so its buttons below or beside it stay in reach.
#pragma once

#include <QMargins>
#include <QRect>
#include <QScrollArea>
#include <QSize>

#include <functional>
#include <optional>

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

// The display's own pixels. A desktop scaled by 1.25 or 1.5 has places the program's pixels cannot
// name (at 1.5, one column of the display's in three): a place that must hold to the display's
// pixel (a window given back where the operator left it, a frame that fills the free area to its
// very edge) is reckoned in the display's pixels, and on X11 the window manager is asked to move
// the frame there. Places and sizes of the program's pixels on `screen` turn into the display's as
// Qt turns them (the screen's corner stands where it stands, distances from it scale by the
// screen's ratio, each rounded), and back.
QPoint toDisplay(const QPoint& p, const QScreen* screen);
QSize toDisplay(const QSize& s, const QScreen* screen);
QPoint fromDisplay(const QPoint& p, const QScreen* screen);
// The screen a place of the display lies on (the nearest where it lies on none), and a screen in
// display pixels.
QScreen* screenAtDisplay(const QPoint& p);
// The screen a place of the program's pixels lies on, the nearest where it lies on none (between
// two screens' names, at a scale other than 1).
QScreen* screenNear(const QPoint& p);
QRect displayGeometry(const QScreen* screen);
// `screen`'s free area in display pixels: never a pixel past the window manager's work area.
QRect displayFreeArea(const QScreen* screen);
// The frame the window manager drew around `window`, in display pixels, once it has drawn one
// (X11); none before, or elsewhere.
std::optional<QRect> displayFrame(const QWidget* window);
// The largest inside no larger than `inner` that the window manager gives as asked on `screen`:
// on a desktop scaled by 1.5 Qt asks it to size a window in steps of its own pixel (two display
// pixels), and a size between the steps would come back a display pixel smaller than asked.
QSize grantedSize(const QSize& inner, const QScreen* screen);
// The frame around `window` in display pixels: as the window manager drew it, else its owner's
// (one window manager frames both alike), else the style's guess.
QMargins displayFrameMargins(const QWidget* window);
// The screen `window` stands on: where the display shows its frame once the window manager has
// framed it (Qt's own idea of a window's screen may lag behind a move to another screen), else Qt's.
const QScreen* screenOf(const QWidget* window);
// Asks the window manager to put `window`'s frame's top-left corner at `topLeft` (display pixels),
// and its inside at `size` (display pixels) where given: the place to the pixel, whatever the
// program's pixels can name. False (nothing asked) off X11 or while the window is not framed.
bool requestDisplayFrame(QWidget* window, const QPoint& topLeft, std::optional<QSize> size = std::nullopt);

// Places `window`'s frame centred over `owner`'s and whole within the owner's screen's free area
// (a window manager left to itself may put a box in the screen's corner, far from what it is about,
// or a window on another monitor than its owner's).
void centreOver(QWidget* window, const QWidget* owner);
// Places `window`'s frame with its top-left corner on `owner`'s frame's (frame on frame, title bars
// level), moved in as far as the owner's screen's free area needs. Gives where the frame's corner
// is put.
QPoint atOwnersCorner(QWidget* window, const QWidget* owner);
// Places `window`'s frame centred in its screen's free area (or `screen`'s), and whole within it where
// it fits.
void centreOnScreen(QWidget* window, const QScreen* screen = nullptr);
// Places `window`'s frame in `screen`'s free area (its own screen's where none), with `across` of
// the area's width the frame leaves free to the frame's left and `down` of its height above it.
void placeInFreeArea(QWidget* window, const QScreen* screen, qreal across, qreal down);
// Places `window`'s frame's top-left corner at `point` (display pixels), or its inside's where
// `inside` (the frame then above and left of it by its size), on the screen `point` lies on, moved
// in as far as that screen's free area needs.
void placeAtDisplay(QWidget* window, const QPoint& point, bool inside);
// Places `window` for a show: over its owner's frame where it has a shown owner and no place of
// its own on the owner's screen (`ownPlace`: it was placed, or given a stored place, before), else
// whole in the free area where it stands. A window with an owner opens on the owner's screen.
void placeForShow(QWidget* window, bool ownPlace);
// Moves `window`'s frame (as the window manager draws it, or will) in as far as its screen's free
// area needs; a window that already lies whole in it stays where it is.
void moveInside(QWidget* window);
// Whether the place `window` was given before its frame was drawn is still to be given to the
// frame (the window manager has not reported the frame yet, or the move is still to be asked for).
bool placingOnceFramed(const QWidget* window);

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
