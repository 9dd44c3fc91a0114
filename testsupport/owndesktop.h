// A desktop of the test's own: an X server (Xvfb) on a display number it picks itself and a window
// manager (openbox) on it, so window tests see title bars, frames and placement as a station's
// desktop gives them. Other programs may run X servers at the same time: the display is the one the
// server reports free, never a fixed number. A test may reserve a strip at the screen's bottom as a
// station's panel does (the window manager's margin there): the screen's free area is then smaller
// than the screen, as windows must respect.
#pragma once

#include <QString>

#include <sys/types.h>

namespace testsupport {

class OwnDesktop {
public:
    // Starts the server with one screen of width x height pixels at `dpi` dots per inch and the
    // window manager on it, and waits (with a deadline) until the manager manages the screen. The
    // dots per inch are the desktop's setting as a station's desktop stores it (the resource
    // "Xft.dpi"): the window manager's title bars and every Qt program on the display scale by it,
    // as they do there. Call before any Qt object is made. On failure `problem()` says why and
    // nothing is left running.
    OwnDesktop(int width, int height, int dpi = 96);
    // Stops the window manager and the server, each by its own process id.
    ~OwnDesktop();
    OwnDesktop(const OwnDesktop&) = delete;
    OwnDesktop& operator=(const OwnDesktop&) = delete;

    bool running() const { return m_problem.isEmpty(); }
    // The desktop the program runs on (made by its main), or none.
    static OwnDesktop* current();
    // Reserves `height` pixels at the screen's bottom as a panel would; 0 gives them back. Once the
    // window manager has taken it, waits (with a deadline, running the event loop) until the
    // application's screen reports the free area it leaves. False, with `problem()` saying why,
    // when it does not. Call with a QGuiApplication running.
    bool setBottomPanel(int height);
    QString problem() const { return m_problem; }
    // ":<n>", for DISPLAY.
    QString display() const { return m_display; }
    // What the destructor does, for a program that ends without running its destructors.
    void stop();

private:
    // The window manager's configuration, the system's own with the bottom margin given.
    bool writeManagerConfig(int bottomMargin);

    pid_t m_server = -1;
    pid_t m_manager = -1;
    QString m_display;
    QString m_problem;
    QString m_managerConfig;
};

}  // namespace testsupport
