// A desktop's windows over an X connection of the test's own.
#include "testsupport/desktopwindows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace testsupport {

// Finds and steers the windows of other programs over an X connection of its own. A window is
// looked up by process id, and the DesktopWindow found is then handed to the other calls, which
// need its id. State is read from window properties, many of them kept by the window manager;
// moving, activating and closing are requests to the manager, so their effect may come after the
// call has returned. When the connection fails, m_connection is not set and lookups come back
// empty.
DesktopWindows::DesktopWindows(const QString& display)
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), &screenNumber);
    // xcb_connect returns an object even on failure, and that object must still be disconnected.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The display name may select a screen other than the first; its root window is reached by
    // stepping through the list.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(c);
        return;
    }
    // Set only once a root is known, so a connection that is present implies a valid root.
    m_root = screens.data->root;
    m_connection = c;
}

DesktopWindows::~DesktopWindows()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::uint32_t DesktopWindows::atom(const char* name)
{
    // The 0 asks the server to create the atom if it does not exist yet. The reply must be freed
    // by the caller. There is no check of m_connection here, so callers make it first.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const std::uint32_t a = reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

QByteArray DesktopWindows::property(std::uint32_t window, std::uint32_t name, std::uint32_t type)
{
    // The length counts 32-bit units, so up to 262144 bytes are fetched; a longer value would be
    // cut off.
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(m_connection, xcb_get_property(m_connection, 0, window, name, type, 0, 1 << 16), nullptr);
    QByteArray value;
    // A missing property or one of another type gives an empty array, which callers treat as "not
    // set".
    if (reply && reply->type == type)
        value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
}

QList<DesktopWindow> DesktopWindows::of(qint64 pid)
{
    QList<DesktopWindow> found;
    if (!m_connection)
        return found;
    const std::uint32_t clientList = atom("_NET_CLIENT_LIST");
    const std::uint32_t wmPid = atom("_NET_WM_PID");
    const std::uint32_t wmName = atom("_NET_WM_NAME");
    const std::uint32_t utf8 = atom("UTF8_STRING");
    const std::uint32_t wmState = atom("_NET_WM_STATE");
    const std::uint32_t modal = atom("_NET_WM_STATE_MODAL");
    const QByteArray clients = property(m_root, clientList, XCB_ATOM_WINDOW);
    // The list is a packed array of 32-bit window ids; memcpy reads them without relying on the
    // buffer's alignment.
    for (qsizetype at = 0; at + 4 <= clients.size(); at += 4) {
        DesktopWindow w;
        std::memcpy(&w.id, clients.constData() + at, 4);
        const QByteArray owner = property(w.id, wmPid, XCB_ATOM_CARDINAL);
        // A window that does not state its process cannot be matched and is left out.
        if (owner.size() < 4)
            continue;
        std::uint32_t ownerPid = 0;
        std::memcpy(&ownerPid, owner.constData(), 4);
        if (qint64(ownerPid) != pid)
            continue;
        w.pid = pid;
        QByteArray title = property(w.id, wmName, utf8);
        // Older programs set only WM_NAME, so it serves as the fallback for the UTF-8 title.
        if (title.isEmpty())
            title = property(w.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        w.title = QString::fromUtf8(title);
        const QByteArray states = property(w.id, wmState, XCB_ATOM_ATOM);
        for (qsizetype s = 0; s + 4 <= states.size(); s += 4) {
            std::uint32_t state = 0;
            std::memcpy(&state, states.constData() + s, 4);
            w.modal = w.modal || state == modal;
        }
        found << w;
    }
    return found;
}

// The title must match exactly. The first match in the manager's list wins, and with none the
// result is a default DesktopWindow.
DesktopWindow DesktopWindows::titled(qint64 pid, const QString& title)
{
    for (const DesktopWindow& w : of(pid))
        if (w.title == title)
            return w;
    return {};
}

// Data beyond the values given stays zero. The message has room for five 32-bit values, so data
// must not be longer.
void DesktopWindows::askTheWindowManager(const DesktopWindow& window, const char* message,
                                         std::initializer_list<std::uint32_t> data)
{
    if (!m_connection || !window.id)
        return;
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window.id;
    event.type = atom(message);
    int i = 0;
    for (const std::uint32_t value : data)
        event.data.data32[i++] = value;
    // Sent to the root window with the substructure masks, which is where a window manager listens
    // for such requests; event.window names the window meant.
    xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    // Sending only queues the event, and no reply is awaited here that would push it out.
    xcb_flush(m_connection);
}

void DesktopWindows::close(const DesktopWindow& window)
{
    // From a pager or a test (2), not the program itself.
    askTheWindowManager(window, "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, 2});
}

}  // namespace testsupport

namespace testsupport {

QRect DesktopWindows::frame(const DesktopWindow& window)
{
    if (!m_connection || !window.id)
        return {};
    const QByteArray extents = property(window.id, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window.id), nullptr);
    // The manager usually places the window inside its frame, so its own position is relative to
    // that; translating (0, 0) gives the content's corner on the root.
    xcb_translate_coordinates_reply_t* at =
        xcb_translate_coordinates_reply(m_connection, xcb_translate_coordinates(m_connection, window.id, m_root, 0, 0), nullptr);
    QRect frame;
    if (extents.size() >= 16 && geometry && at) {
        std::uint32_t e[4];   // left, right, top, bottom
        std::memcpy(e, extents.constData(), 16);
        // Content at (101, 125) of 400 x 300 with extents 1, 1, 25, 1 gives a frame at (100, 100)
        // of 402 x 326.
        frame = QRect(at->dst_x - int(e[0]), at->dst_y - int(e[2]), geometry->width + int(e[0] + e[1]),
                      geometry->height + int(e[2] + e[3]));
    }
    std::free(geometry);
    std::free(at);
    return frame;
}

bool DesktopWindows::above(const DesktopWindow& upper, const DesktopWindow& lower)
{
    if (!m_connection)
        return false;
    const QByteArray stacking = property(m_root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    // -1 marks a window missing from the list; unless both are found the answer is false, as it is
    // for a window compared with itself.
    qsizetype upperAt = -1, lowerAt = -1;
    for (qsizetype at = 0; at + 4 <= stacking.size(); at += 4) {
        std::uint32_t id = 0;
        std::memcpy(&id, stacking.constData() + at, 4);
        if (id == upper.id)
            upperAt = at;
        if (id == lower.id)
            lowerAt = at;
    }
    return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;   // bottom first
}

}  // namespace testsupport

namespace testsupport {

// The flags announce x and y but no width or height, so the size is left alone. A negative
// coordinate keeps its bits through the unsigned cast.
void DesktopWindows::moveFrame(const DesktopWindow& window, const QPoint& topLeft)
{
    // North-west gravity (the frame's corner is the place given), x and y given, from a pager or
    // the operator rather than the program.
    askTheWindowManager(window, "_NET_MOVERESIZE_WINDOW",
                        {1u | (1u << 8) | (1u << 9) | (2u << 12), std::uint32_t(topLeft.x()), std::uint32_t(topLeft.y())});
}

// Returns 0 when there is no connection or the manager publishes no active window.
std::uint32_t DesktopWindows::active()
{
    if (!m_connection)
        return 0;
    const QByteArray value = property(m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    std::uint32_t id = 0;
    if (value.size() >= 4)
        std::memcpy(&id, value.constData(), 4);
    return id;
}

void DesktopWindows::activate(const DesktopWindow& window)
{
    // From a pager or the operator (2).
    askTheWindowManager(window, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME});
}

bool DesktopWindows::pressKey(const DesktopWindow& window, std::uint32_t keysym, std::uint16_t modifiers)
{
    if (!m_connection || !window.id)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const int first = setup->min_keycode;
    // Keycodes start at 8 or above and end at 255 at most, so the count fits the 8-bit argument.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, xcb_keycode_t(first), std::uint8_t(count)), nullptr);
    if (!mapping)
        return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perCode = mapping->keysyms_per_keycode;
    int code = 0;
    // Looks only at the first keysym of each keycode, the one without modifiers; a shifted symbol
    // has to be asked for by its base key plus modifiers. Zero can mean "not found" because no
    // valid keycode is 0.
    for (int i = 0; i < count && !code; ++i)
        if (perCode > 0 && syms[i * perCode] == keysym)
            code = first + i;
    std::free(mapping);
    if (!code)
        return false;
    // The release follows the press, so the program sees a complete keystroke. Both go straight to
    // the window, whichever one has the focus.
    for (const std::uint8_t type : {std::uint8_t(XCB_KEY_PRESS), std::uint8_t(XCB_KEY_RELEASE)}) {
        xcb_key_press_event_t event {};
        event.response_type = type;
        event.detail = xcb_keycode_t(code);
        event.time = XCB_CURRENT_TIME;
        event.root = m_root;
        event.event = window.id;
        event.child = XCB_NONE;
        event.state = modifiers;
        event.same_screen = 1;
        const std::uint32_t mask = type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
        xcb_send_event(m_connection, 1, window.id, mask, reinterpret_cast<const char*>(&event));
    }
    xcb_flush(m_connection);
    // True means that the events were sent, not that the program has acted on them.
    return true;
}

}  // namespace testsupport
