// An event loop for hosts without Qt.
#include "avclient/eventloop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace avclient {

namespace {
// Lets a host with no Qt application of its own receive Qt events: both run functions create the
// application object if there is none, then process events on the calling thread until a time
// limit or a condition ends the loop.
int g_argc = 1;
// QCoreApplication keeps using its arguments after construction, so they have static storage.
char g_name[] = "avclient-host";
char* g_argv[] = {g_name, nullptr};
}  // namespace

void EventLoop::ensure()
{
    if (!QCoreApplication::instance())
        new QCoreApplication(g_argc, g_argv);   // lives as long as the process
}

void EventLoop::runFor(int ms)
{
    ensure();
    QElapsedTimer t;
    t.start();
    // The body runs before the first time check, so runFor(0) still processes events once.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (t.elapsed() < ms)
            QThread::msleep(1);
    } while (t.elapsed() < ms);
}

bool EventLoop::runUntil(const std::function<bool()>& done, int timeoutMs)
{
    ensure();
    QElapsedTimer t;
    t.start();
    while (!done()) {
        // The condition is asked once more at the deadline, so one that has just come true still
        // counts.
        if (t.elapsed() >= timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace avclient
