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

bool OwnDesktop::writeManagerConfig(int bottomMargin)
{
    // The system's configuration (its theme draws the title bars the tests measure), with the
    // margins ours.
    QFile system(QStringLiteral("/etc/xdg/openbox/rc.xml"));
    QString config = system.open(QIODevice::ReadOnly)
                         ? QString::fromUtf8(system.readAll())
                         : QStringLiteral("<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                                          "</openbox_config>\n");
    const QString margins = QStringLiteral("<margins><top>0</top><bottom>%1</bottom><left>0</left><right>0</right></margins>")
                                .arg(bottomMargin);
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

bool OwnDesktop::setBottomPanel(int height)
{
    if (!running())
        return false;
    if (!writeManagerConfig(height)) {
        m_problem = QStringLiteral("cannot write the window manager's configuration");
        return false;
    }
    pid_t reconfigure = spawn({"openbox", "--reconfigure"});
    if (reconfigure <= 0) {
        m_problem = QStringLiteral("openbox --reconfigure does not start");
        return false;
    }
    int status = 0;
    while (::waitpid(reconfigure, &status, 0) < 0 && errno == EINTR) {
    }
    // The window manager's answer comes as an X event the application handles. The application
    // counts in its own pixels (the desktop's scaled), so the strip is known by the free area's
    // being lower than the screen, or as high.
    const bool taken = pollUntil([height] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return false;
        const QRect area = screen->availableGeometry(), whole = screen->geometry();
        return area.top() == whole.top() && area.width() == whole.width() &&
               (height > 0 ? area.height() < whole.height() : area.height() == whole.height());
    }, kStartMs);
    if (!taken)
        m_problem = QStringLiteral("the window manager left no strip of %1 pixels").arg(height);
    return taken;
}

OwnDesktop::OwnDesktop(int width, int height, int dpi)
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
                      QByteArray::number(width) + 'x' + QByteArray::number(height) + "x24", "-nolisten", "tcp",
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

    // The window manager touches a file of ours once it manages the screen.
    const QString ready = sandboxRoot() + QStringLiteral("/window-manager-ready");
    QFile::remove(ready);
    m_managerConfig = sandboxRoot() + QStringLiteral("/openbox-rc.xml");
    if (!writeManagerConfig(0)) {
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
    end(m_manager);
    end(m_server);
}

}  // namespace testsupport
