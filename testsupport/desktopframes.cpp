// Windows on the test's own desktop, read over X.
#include "testsupport/desktopframes.h"

#include "testsupport/desktopwindows.h"
#include "testsupport/owndesktop.h"
#include "testsupport/polling.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace testsupport {

namespace {

// Compares what Qt believes about its windows and screens with what the display reports. Window
// questions go through a short-lived DesktopWindows connection, with the widget's native id as the
// link; screen questions go to the current OwnDesktop, and a QScreen is matched to a desktop
// screen by its top left corner.
DesktopWindow windowOf(const QWidget& w)
{
    DesktopWindow d;
    d.id = std::uint32_t(w.winId());
    return d;
}

}  // namespace

void settleDesktop()
{
    // The round trip comes first, so that events it brings in can be handled by the call after it.
    QGuiApplication::sync();
    QCoreApplication::processEvents();
}

bool framedOnDesktop(QWidget& w)
{
    if (!QTest::qWaitForWindowExposed(&w, 20000))
        return false;
    return pollUntil([&w] {
        settleDesktop();
        const QRect frame = w.windowHandle() ? w.windowHandle()->frameGeometry() : w.frameGeometry();
        // The frame's top lies above the content only once Qt has learned of the title bar.
        return frame.top() < w.geometry().top();
    }, 20000);
}

QRect displayFrame(const QWidget& w)
{
    DesktopWindows desktop(qEnvironmentVariable("DISPLAY"));
    return desktop.frame(windowOf(w));
}

bool displayAbove(const QWidget& upper, const QWidget& lower)
{
    DesktopWindows desktop(qEnvironmentVariable("DISPLAY"));
    return desktop.above(windowOf(upper), windowOf(lower));
}

int desktopScreenOf(const QScreen* screen)
{
    const OwnDesktop* desktop = OwnDesktop::current();
    // Only corners are compared, as scaling changes a screen's size in Qt's pixels but not its
    // corner.
    for (int i = 0; desktop && screen && i < desktop->screenCount(); ++i)
        if (desktop->screenRect(i).topLeft() == screen->geometry().topLeft())
            return i;
    return -1;
}

QRect displayFreeArea(int screen)
{
    const OwnDesktop* desktop = OwnDesktop::current();
    if (!desktop || screen < 0)
        return {};
    return desktop->screenRect(screen) & desktop->workArea();
}

QScreen* qtScreen(int index)
{
    for (QScreen* s : QGuiApplication::screens())
        if (desktopScreenOf(s) == index)
            return s;
    return nullptr;
}

QRect displayPixels(const QRect& r, const QScreen* screen)
{
    const QPoint o = screen->geometry().topLeft();
    const qreal f = screen->devicePixelRatio();
    // With a screen corner at x 1024 and a factor of 1.5, a left edge of 1034 and a width of 10
    // give offsets 15 and 30, thus pixels 1039 to 1053.
    const QPoint from(qRound((r.left() - o.x()) * f), qRound((r.top() - o.y()) * f));
    const QPoint to(qRound((r.left() + r.width() - o.x()) * f), qRound((r.top() + r.height() - o.y()) * f));
    // QRect takes an inclusive bottom right corner, hence one pixel less.
    return QRect(o + from, o + to - QPoint(1, 1));
}

}  // namespace testsupport
