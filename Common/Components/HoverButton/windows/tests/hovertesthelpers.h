// Input as the window system delivers it, an event log of a hover button, and pixel helpers.
#pragma once

#include "Common/Components/HoverButton/windows/hovercommand.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStringList>

namespace hovertest {

// sendEvent delivers before it returns, so handlers have already run when the next test line
// checks their effect. The event goes straight to w without a hit test, which lets a test send
// positions outside the widget.
inline void mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::NoButton,
                  Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
inline void enter(QWidget* w, QPointF pos)
{
    QEnterEvent e(pos, pos, w->mapToGlobal(pos));
    QApplication::sendEvent(w, &e);
}
inline void leave(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}
inline void press(QWidget* w, QPointF pos, Qt::MouseButton b = Qt::LeftButton)
{
    // The pressed button already counts as held during its own press, hence b twice; release
    // passes it as the cause but no longer as held.
    mouse(w, QEvent::MouseButtonPress, pos, b, b);
}
inline void release(QWidget* w, QPointF pos, Qt::MouseButton b = Qt::LeftButton)
{
    mouse(w, QEvent::MouseButtonRelease, pos, b, Qt::NoButton);
}
inline void move(QWidget* w, QPointF pos, Qt::MouseButtons held = Qt::NoButton)
{
    mouse(w, QEvent::MouseMove, pos, Qt::NoButton, held);
}
// A full left click at pos, entering first.
inline void click(QWidget* w, QPointF pos, Qt::MouseButton b = Qt::LeftButton)
{
    // No leave is sent at the end, so the mouse still counts as inside and the caller must send
    // one to end the visit.
    enter(w, pos);
    move(w, pos);
    press(w, pos, b);
    release(w, pos, b);
}

// Records events in the order they are raised. The connected lambdas keep this object's address,
// so a log must not be copied or moved while the button can still emit.
struct EventLog {
    QStringList events;
    explicit EventLog(HoverCommand* b)
    {
        auto mouseLog = [this](const char* name) {
            // The entry holds the button code and x alone: a left press at x 20 reads
            // "MouseDown(1,20)".
            return [this, name](qint16& button, qint16&, float& x, float&) {
                events << QStringLiteral("%1(%2,%3)").arg(QLatin1String(name)).arg(button).arg(double(x));
            };
        };
        QObject::connect(b, &HoverCommand::Click, [this] { events << "Click"; });
        QObject::connect(b, &HoverCommand::MouseLeave, [this] { events << "MouseLeave"; });
        QObject::connect(b, &HoverCommand::MouseDown, mouseLog("MouseDown"));
        QObject::connect(b, &HoverCommand::MouseUp, mouseLog("MouseUp"));
        QObject::connect(b, &HoverCommand::DropMenuClick, [this] { events << "DropMenuClick"; });
        QObject::connect(b, &HoverCommand::DropMenuMouseDown, mouseLog("DropMenuMouseDown"));
        QObject::connect(b, &HoverCommand::DropMenuMouseUp, mouseLog("DropMenuMouseUp"));
    }
};

inline bool near(const QColor& a, const QColor& b, int tolerance = 2)
{
    // Each channel is compared on its own and alpha is ignored: with tolerance 2, red 10 matches
    // 12 but not 13.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace hovertest
