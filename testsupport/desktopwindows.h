// The windows a desktop's window manager keeps, as a test sees them from outside the program that
// shows them: whose process each is, its title, whether it is modal; and the request to close one
// that its title bar's close button makes. Read over an X connection of the test's own from the
// manager's client list and the windows' properties (the desktop standard's _NET_ names).
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <initializer_list>

struct xcb_connection_t;

namespace testsupport {

struct DesktopWindow {
    std::uint32_t id = 0;
    qint64 pid = 0;
    QString title;
    bool modal = false;
};

class DesktopWindows {
public:
    // display: ":<n>" (OwnDesktop::display()).
    explicit DesktopWindows(const QString& display);
    ~DesktopWindows();
    DesktopWindows(const DesktopWindows&) = delete;
    DesktopWindows& operator=(const DesktopWindows&) = delete;

    bool connected() const { return m_connection != nullptr; }
    // The windows the manager keeps (shown, or minimised) of process pid.
    QList<DesktopWindow> of(qint64 pid);
    // The first one of process pid titled title; id 0 when none.
    DesktopWindow titled(qint64 pid, const QString& title);
    // Asks the window manager to close it, as its close button does.
    void close(const DesktopWindow& window);
    // The frame the window manager draws around it, in display pixels: the window's place on the
    // screen widened by the frame's extents (_NET_FRAME_EXTENTS); empty while it is not framed.
    QRect frame(const DesktopWindow& window);
    // Whether `upper` lies over `lower` in the manager's stacking order (_NET_CLIENT_LIST_STACKING).
    bool above(const DesktopWindow& upper, const DesktopWindow& lower);
    // Asks the window manager to move its frame's top-left corner to `topLeft` (display pixels), as
    // an operator's drag does: the move comes from the manager, not from the program.
    void moveFrame(const DesktopWindow& window, const QPoint& topLeft);
    // The window the window manager has given the focus (_NET_ACTIVE_WINDOW); id 0 when none.
    std::uint32_t active();
    // Asks the window manager to give the window the focus and raise it, as the operator's click does.
    void activate(const DesktopWindow& window);
    // Presses and lets go the key of `keysym` (X's key symbols: 'a' .. 'z', '0' .. '9') with
    // `modifiers` held (X's masks: shift 1, control 4, alt 8) in the window, as the keyboard does
    // where it has the focus. False when the keyboard has no such key.
    bool pressKey(const DesktopWindow& window, std::uint32_t keysym, std::uint16_t modifiers = 0);
    static constexpr std::uint16_t kShift = 1, kControl = 4, kAlt = 8;

private:
    std::uint32_t atom(const char* name);
    // A request to the window manager about `window` (a client message to the root window).
    void askTheWindowManager(const DesktopWindow& window, const char* message, std::initializer_list<std::uint32_t> data);
    QByteArray property(std::uint32_t window, std::uint32_t name, std::uint32_t type);

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
};

}  // namespace testsupport
