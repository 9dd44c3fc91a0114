// A desktop of the test's own: an X server (Xvfb) on a display number it picks itself and a window
// manager (openbox) on it, so window tests see title bars, frames and placement as a station's
// desktop gives them. Other programs may run X servers at the same time: the display is the one the
// server reports free, never a fixed number.
#pragma once

#include <QString>

#include <sys/types.h>

namespace testsupport {

class OwnDesktop {
public:
    // Starts the server with one screen of width x height pixels and the window manager on it, and
    // waits (with a deadline) until the manager manages the screen. Call before any Qt object is
    // made. On failure `problem()` says why and nothing is left running.
    OwnDesktop(int width, int height);
    // Stops the window manager and the server, each by its own process id.
    ~OwnDesktop();
    OwnDesktop(const OwnDesktop&) = delete;
    OwnDesktop& operator=(const OwnDesktop&) = delete;

    bool running() const { return m_problem.isEmpty(); }
    QString problem() const { return m_problem; }
    // ":<n>", for DISPLAY.
    QString display() const { return m_display; }
    // What the destructor does, for a program that ends without running its destructors.
    void stop();

private:

    pid_t m_server = -1;
    pid_t m_manager = -1;
    QString m_display;
    QString m_problem;
};

}  // namespace testsupport
