#include "platform/widgetry/windows/windowwait.h"

#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

namespace {

// Ends the loop when the watched window has really gone from the screen (a minimised window gets
// a hide event too, yet is still shown).
class HideWatch : public QObject {
public:
    HideWatch(QWidget* window, QEventLoop& loop) : m_window(window), m_loop(loop) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Hide && !m_window->isVisible())
            m_loop.quit();
        return false;
    }

private:
    QWidget* m_window;
    QEventLoop& m_loop;
};

}  // namespace

void WaitUntilHidden(QWidget* window)
{
    if (!window || !window->isVisible())
        return;
    QPointer<QWidget> alive(window);
    QEventLoop loop;
    HideWatch watch(window, loop);
    window->installEventFilter(&watch);
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    if (alive)
        alive->removeEventFilter(&watch);
}
