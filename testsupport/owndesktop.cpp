// Xvfb and openbox for the window tests that need a window manager.
#include "testsupport/owndesktop.h"

#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QList>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

constexpr int kStartMs = 20000;   // a loaded machine may take its time to start a server

pid_t spawn(const QList<QByteArray>& args, int stdoutFd = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    QList<char*> argv;
    for (const QByteArray& a : args)
        argv.append(const_cast<char*>(a.constData()));
    argv.append(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

void end(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

bool exited(pid_t pid)
{
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

OwnDesktop* g_current = nullptr;

// The display's resource database holds the desktop's dots per inch, as a desktop's settings
// daemon (or xrdb) leaves it there for every program that starts.
bool setDotsPerInch(const QByteArray& display, int dpi)
{
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const QByteArray resources = "Xft.dpi:\t" + QByteArray::number(dpi) + '\n';
    const xcb_void_cookie_t cookie =
        xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, screen->root, XCB_ATOM_RESOURCE_MANAGER,
                                    XCB_ATOM_STRING, 8, uint32_t(resources.size()), resources.constData());
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    const bool ok = error == nullptr;
    std::free(error);
    xcb_disconnect(connection);
    return ok;
}

}  // namespace

OwnDesktop* OwnDesktop::current()
{
    return g_current;
}

bool OwnDesktop::writeManagerConfig()
{
    // The system's configuration (its theme draws the title bars the tests measure), without
    // margins: what a desktop keeps free is its panels' strips.
    QFile system(QStringLiteral("/etc/xdg/openbox/rc.xml"));
    QString config = system.open(QIODevice::ReadOnly)
                         ? QString::fromUtf8(system.readAll())
                         : QStringLiteral("<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                                          "</openbox_config>\n");
    const QString margins = QStringLiteral("<margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>");
    static const QRegularExpression block(QStringLiteral("<margins>.*</margins>"),
                                          QRegularExpression::DotMatchesEverythingOption |
                                              QRegularExpression::InvertedGreedinessOption);
    if (config.contains(block))
        config.replace(block, margins);
    else
        config.replace(QStringLiteral("</openbox_config>"), margins + QStringLiteral("\n</openbox_config>"));
    QFile out(m_managerConfig);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(config.toUtf8()) >= 0;
}

bool OwnDesktop::defineMonitors()
{
    // The first monitor takes the display's one output (so the output's own monitor, the whole
    // display, is not one more), the others stand beside it.
    for (int i = 0; i < m_screens; ++i) {
        const QRect r = screenRect(i);
        const QByteArray name = (i == 0 ? "*" : "") + QByteArray("SCREEN") + QByteArray::number(i + 1);
        // 96 dots per inch in millimetres, as Xvfb gives its screen.
        const QByteArray geometry = QByteArray::number(r.width()) + '/' + QByteArray::number(r.width() * 254 / 960) + 'x' +
                                    QByteArray::number(r.height()) + '/' + QByteArray::number(r.height() * 254 / 960) + '+' +
                                    QByteArray::number(r.x()) + '+' + QByteArray::number(r.y());
        pid_t xrandr = spawn({"xrandr", "--setmonitor", name, geometry, i == 0 ? "screen" : "none"});
        if (xrandr <= 0)
            return false;
        int status = 0;
        while (::waitpid(xrandr, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return false;
    }
    return true;
}

QRect OwnDesktop::screenRect(int index) const
{
    return QRect(index * m_width, 0, m_width, m_height);
}

namespace {

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

QList<uint32_t> rootCardinals(xcb_connection_t* c, const char* name)
{
    QList<uint32_t> values;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, internAtom(c, name), XCB_ATOM_CARDINAL, 0, 1024), nullptr);
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values = QList<uint32_t>(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

}  // namespace

QRect OwnDesktop::workArea() const
{
    if (!m_x)
        return {};
    const QList<uint32_t> areas = rootCardinals(m_x, "_NET_WORKAREA");
    const QList<uint32_t> current = rootCardinals(m_x, "_NET_CURRENT_DESKTOP");
    const qsizetype d = current.isEmpty() ? 0 : qsizetype(current.first());
    if (areas.size() < 4 * d + 4)
        return {};
    return QRect(int(areas[4 * d]), int(areas[4 * d + 1]), int(areas[4 * d + 2]), int(areas[4 * d + 3]));
}

bool OwnDesktop::setPanel(int height, Edge edge, int screen)
{
    if (!running() || !m_x || screen < 0 || screen >= m_screens)
        return false;
    if (m_panel) {
        xcb_destroy_window(m_x, m_panel);
        m_panel = 0;
    }
    const QRect whole(0, 0, m_width * m_screens, m_height);
    QRect expected = whole;
    if (height > 0) {
        // A dock window along the edge whose strip the window manager keeps free (the desktop
        // standard's partial strut: the edge's depth and the stretch of it the panel covers).
        const QRect on = screenRect(screen);
        const QRect strip = edge == Edge::Bottom ? QRect(on.left(), on.bottom() + 1 - height, on.width(), height)
                                                 : QRect(on.left(), on.top(), on.width(), height);
        const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data;
        m_panel = xcb_generate_id(m_x);
        const uint32_t values[] = {0x4a5a6a};
        xcb_create_window(m_x, XCB_COPY_FROM_PARENT, m_panel, root->root, int16_t(strip.x()), int16_t(strip.y()),
                          uint16_t(strip.width()), uint16_t(strip.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          root->root_visual, XCB_CW_BACK_PIXEL, values);
        // Where it asks to stand, as a panel program places itself (WM_NORMAL_HINTS: the user's
        // and the program's position and size).
        uint32_t hints[18] = {1 | 2 | 4 | 8, uint32_t(strip.x()), uint32_t(strip.y()), uint32_t(strip.width()),
                              uint32_t(strip.height())};
        xcb_change_property(m_x, XCB_PROP_MODE_REPLACE, m_panel, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                            18, hints);
        const xcb_atom_t type = internAtom(m_x, "_NET_WM_WINDOW_TYPE");
        const xcb_atom_t dock = internAtom(m_x, "_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(m_x, XCB_PROP_MODE_REPLACE, m_panel, type, XCB_ATOM_ATOM, 32, 1, &dock);
        uint32_t strut[12] = {};
        if (edge == Edge::Bottom) {
            strut[3] = uint32_t(height);
            strut[10] = uint32_t(on.left());
            strut[11] = uint32_t(on.right());
        } else {
            strut[2] = uint32_t(height);
            strut[8] = uint32_t(on.left());
            strut[9] = uint32_t(on.right());
        }
        xcb_change_property(m_x, XCB_PROP_MODE_REPLACE, m_panel, internAtom(m_x, "_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL, 32, 12, strut);
        xcb_change_property(m_x, XCB_PROP_MODE_REPLACE, m_panel, internAtom(m_x, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL,
                            32, 4, strut);
        xcb_map_window(m_x, m_panel);
        // The work area is the desktop's less the strip along its whole edge.
        if (edge == Edge::Bottom)
            expected.setBottom(whole.bottom() - height);
        else
            expected.setTop(height);
    }
    xcb_flush(m_x);
    const bool kept = pollUntil([this, expected] { return workArea() == expected; }, kStartMs);
    if (!kept) {
        const QRect now = workArea();
        m_problem = QStringLiteral("the window manager's work area is %1,%2 %3 x %4, not %5,%6 %7 x %8")
                        .arg(now.x()).arg(now.y()).arg(now.width()).arg(now.height())
                        .arg(expected.x()).arg(expected.y()).arg(expected.width()).arg(expected.height());
        return false;
    }
    if (m_screens > 1)
        return true;   // Qt keeps each whole screen as its available geometry there
    // The window manager's answer comes as an X event the application handles. The application
    // counts in its own pixels (the desktop's scaled), so the strip is known by the free area's
    // being lower than the screen, or as high.
    const bool taken = pollUntil([height, edge] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return false;
        const QRect area = screen->availableGeometry(), whole = screen->geometry();
        if (height == 0)
            return area == whole;
        return area.width() == whole.width() && area.height() < whole.height() &&
               (edge == Edge::Bottom ? area.top() == whole.top() : area.bottom() == whole.bottom());
    }, kStartMs);
    if (!taken)
        m_problem = QStringLiteral("the application's screen shows no strip of %1 pixels").arg(height);
    return taken;
}

OwnDesktop::OwnDesktop(int width, int height, int dpi, int screens)
    : m_width(width), m_height(height), m_screens(qMax(1, screens))
{
    enterSandbox();
    // The server writes its display number to a pipe once it accepts connections.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        m_problem = QStringLiteral("no pipe for the X server's display number");
        return;
    }
    // The write end must reach the server: dup it without close-on-exec as its own number.
    const int writeFd = ::dup(pipeFds[1]);
    ::close(pipeFds[1]);
    m_server = spawn({"Xvfb", "-displayfd", QByteArray::number(writeFd), "-screen", "0",
                      QByteArray::number(width * m_screens) + 'x' + QByteArray::number(height) + "x24", "-nolisten", "tcp",
                      "-noreset"});
    ::close(writeFd);
    if (m_server <= 0) {
        ::close(pipeFds[0]);
        m_problem = QStringLiteral("Xvfb does not start (xvfb, scripts/install-deps)");
        return;
    }
    QByteArray number;
    QDeadlineTimer deadline(kStartMs);
    while (!number.endsWith('\n') && !deadline.hasExpired()) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, int(qMin<qint64>(deadline.remainingTime(), 200))) > 0) {
            char buffer[32];
            const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            number.append(buffer, got);
        } else if (exited(m_server)) {
            m_server = -1;
            break;
        }
    }
    ::close(pipeFds[0]);
    if (!number.endsWith('\n')) {
        m_problem = QStringLiteral("Xvfb gave no display number");
        stop();
        return;
    }
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    qputenv("DISPLAY", m_display.toLatin1());
    if (!setDotsPerInch(m_display.toLatin1(), dpi)) {
        m_problem = QStringLiteral("the X server took no dots per inch");
        stop();
        return;
    }
    if (m_screens > 1 && !defineMonitors()) {
        m_problem = QStringLiteral("the X server took no monitors (xrandr, scripts/install-deps)");
        stop();
        return;
    }

    // The window manager touches a file of ours once it manages the screen.
    const QString ready = sandboxRoot() + QStringLiteral("/window-manager-ready");
    QFile::remove(ready);
    m_managerConfig = sandboxRoot() + QStringLiteral("/openbox-rc.xml");
    if (!writeManagerConfig()) {
        m_problem = QStringLiteral("cannot write the window manager's configuration");
        stop();
        return;
    }
    m_manager = spawn({"openbox", "--sm-disable", "--config-file", m_managerConfig.toLocal8Bit(), "--startup",
                       "touch '" + ready.toLocal8Bit() + "'"});
    if (m_manager <= 0) {
        m_problem = QStringLiteral("openbox does not start (openbox, scripts/install-deps)");
        stop();
        return;
    }
    deadline = QDeadlineTimer(kStartMs);
    while (!QFile::exists(ready)) {
        if (deadline.hasExpired() || exited(m_manager)) {
            m_problem = QStringLiteral("openbox did not take the screen within %1 s").arg(kStartMs / 1000);
            stop();
            return;
        }
        QThread::msleep(10);   // polling a file another process writes, with the deadline above
    }
    m_x = xcb_connect(m_display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(m_x)) {
        xcb_disconnect(m_x);
        m_x = nullptr;
        m_problem = QStringLiteral("no connection to the desktop's X server");
        stop();
        return;
    }
    g_current = this;
}

OwnDesktop::~OwnDesktop()
{
    if (g_current == this)
        g_current = nullptr;
    stop();
}

void OwnDesktop::stop()
{
    if (m_x) {
        xcb_disconnect(m_x);   // its panel goes with it
        m_x = nullptr;
        m_panel = 0;
    }
    end(m_manager);
    end(m_server);
}

}  // namespace testsupport
