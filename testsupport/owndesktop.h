// A desktop of the test's own: an X server (Xvfb) on a display number it picks itself and a window
// manager (openbox) on it, so window tests see title bars, frames and placement as a station's
// desktop gives them. Other programs may run X servers at the same time: the display is the one the
// server reports free, never a fixed number. The desktop may have two screens side by side (two
// monitors of one display, as a station's second monitor gives them). A test may put a panel at a
// screen's bottom or top as a station's desktop does (a dock window whose strip the window manager
// keeps free): the free area is then smaller than the screen, as windows must respect.
#pragma once

#include <QRect>
#include <QString>

#include <sys/types.h>

#include <cstdint>

struct xcb_connection_t;

namespace testsupport {

class OwnDesktop {
public:
    // Starts the server with `screens` screens of width x height pixels side by side (the first,
    // on the left, the primary one) at `dpi` dots per inch and the window manager on it, and waits
    // (with a deadline) until the manager manages the desktop. The dots per inch are the desktop's
    // setting as a station's desktop stores it (the resource "Xft.dpi"): the window manager's title
    // bars and every Qt program on the display scale by it, as they do there. Call before any Qt
    // object is made. On failure `problem()` says why and nothing is left running.
    OwnDesktop(int width, int height, int dpi = 96, int screens = 1);
    // Stops the window manager and the server, each by its own process id.
    ~OwnDesktop();
    OwnDesktop(const OwnDesktop&) = delete;
    OwnDesktop& operator=(const OwnDesktop&) = delete;

    bool running() const { return m_problem.isEmpty(); }
    // The desktop the program runs on (made by its main), or none.
    static OwnDesktop* current();
    enum class Edge { Bottom, Top };
    // A panel of `height` display pixels along the `edge` of screen `screen` (0 the left one), in
    // place of any panel before; 0 takes the panel away. Waits (with a deadline) until the window
    // manager's work area leaves its strip free and, on one screen, until the application's screen
    // reports it too (running the event loop). False, with `problem()` saying why, when it does not.
    // Call with a QGuiApplication running.
    bool setPanel(int height, Edge edge = Edge::Bottom, int screen = 0);
    bool setBottomPanel(int height) { return setPanel(height, Edge::Bottom, 0); }
    int screenCount() const { return m_screens; }
    // Screen `index` in display pixels.
    QRect screenRect(int index) const;
    // The window manager's work area (_NET_WORKAREA of the desktop on show) in display pixels; an
    // empty one when it has none.
    QRect workArea() const;
    QString problem() const { return m_problem; }
    // ":<n>", for DISPLAY.
    QString display() const { return m_display; }
    // What the destructor does, for a program that ends without running its destructors.
    void stop();

private:
    // The window manager's configuration: the system's own, without margins of its own.
    bool writeManagerConfig();
    // The screens as monitors of the one display (RandR monitors, as a station's graphics gives
    // two of its outputs).
    bool defineMonitors();

    int m_width = 0;
    int m_height = 0;
    int m_screens = 1;
    xcb_connection_t* m_x = nullptr;   // the desktop's own: its panel lives on it
    std::uint32_t m_panel = 0;
    pid_t m_server = -1;
    pid_t m_manager = -1;
    QString m_display;
    QString m_problem;
    QString m_managerConfig;
};

}  // namespace testsupport
