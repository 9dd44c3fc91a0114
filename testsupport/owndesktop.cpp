// Xvfb and openbox for the window tests that need a window manager.
#include "testsupport/owndesktop.h"

#include "testsupport/testsandbox.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QThread>

#include <cerrno>
#include <csignal>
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

}  // namespace

OwnDesktop::OwnDesktop(int width, int height)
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

    // The window manager touches a file of ours once it manages the screen.
    const QString ready = sandboxRoot() + QStringLiteral("/window-manager-ready");
    QFile::remove(ready);
    m_manager = spawn({"openbox", "--sm-disable", "--startup", "touch '" + ready.toLocal8Bit() + "'"});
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
}

OwnDesktop::~OwnDesktop()
{
    stop();
}

void OwnDesktop::stop()
{
    end(m_manager);
    end(m_server);
}

}  // namespace testsupport
