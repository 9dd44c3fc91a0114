// Windows within the screen's free area.
#include "platform/widgetry/windows/screenfit.h"

#include "platform/widgetry/screenarea.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtMath>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>
#include <utility>

namespace ScreenFit {

namespace {

// The display's connection where the program runs on X11; none elsewhere.
xcb_connection_t* x11Connection()
{
    const auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    return connection && !xcb_connection_has_error(connection) ? connection : nullptr;
}

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// A window property of 32-bit numbers (empty where it is not set).
QList<quint32> cardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name)
{
    QList<quint32> values;
    if (name == XCB_ATOM_NONE)
        return values;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, XCB_ATOM_CARDINAL, 0, 1024), nullptr);
    if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32) {
        const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
        values = QList<quint32>(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// The window manager's work area of the desktop on show, in the display's own pixels, as the
// desktop standard's root window properties give it (_NET_WORKAREA, one rectangle a desktop, and
// _NET_CURRENT_DESKTOP); none where the program does not run on X11 or no window manager says.
std::optional<QRect> workArea()
{
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    static const xcb_atom_t workAreaAtom = atomNamed(connection, "_NET_WORKAREA");
    static const xcb_atom_t currentAtom = atomNamed(connection, "_NET_CURRENT_DESKTOP");
    const QList<quint32> areas = cardinals(connection, root, workAreaAtom);
    const QList<quint32> current = cardinals(connection, root, currentAtom);
    qsizetype desktop = current.isEmpty() ? 0 : qsizetype(current.first());
    if (4 * desktop + 4 > areas.size())
        desktop = 0;
    if (areas.size() < 4)
        return std::nullopt;
    const QRect area(int(areas[4 * desktop]), int(areas[4 * desktop + 1]), int(areas[4 * desktop + 2]),
                     int(areas[4 * desktop + 3]));
    return area.isEmpty() ? std::nullopt : std::optional<QRect>(area);
}

// The frame the window manager drew around `window`, as it tells it on the window
// (_NET_FRAME_EXTENTS, display pixels), in the program's pixels rounded up: Qt rounds each side
// to the nearest, and a frame counted a pixel short at a scale of 1.5 would reach past the area.
std::optional<QMargins> frameExtents(const QWidget* window)
{
    xcb_connection_t* connection = x11Connection();
    const QWindow* handle = window->windowHandle();
    if (!connection || !handle || !handle->handle())
        return std::nullopt;
    static const xcb_atom_t extentsAtom = atomNamed(connection, "_NET_FRAME_EXTENTS");
    const QList<quint32> e = cardinals(connection, xcb_window_t(handle->winId()), extentsAtom);
    if (e.size() < 4)
        return std::nullopt;
    const qreal ratio = handle->devicePixelRatio();
    auto up = [ratio](quint32 pixels) { return qCeil(pixels / ratio - 1e-6); };
    return QMargins(up(e[0]), up(e[2]), up(e[1]), up(e[3]));   // left, right, top, bottom on the wire
}

// The frame a shown window has now (none before the window manager has framed it), as its window
// reads it from the manager: a widget's own idea of its frame may still be the one it had before
// the manager framed it.
QMargins measuredFrame(const QWidget* window)
{
    if (const QWindow* handle = window->windowHandle()) {
        const QMargins qt = handle->frameMargins();
        if (qt.isNull())
            return qt;   // not framed yet
        return frameExtents(window).value_or(qt);
    }
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                    frame.bottom() - inner.bottom());
}

bool framed(const QWidget* window)
{
    return window->isVisible() && !measuredFrame(window).isNull();
}

}  // namespace

QRect freeArea(const QScreen* screen)
{
    if (!screen)
        return {};
    const std::optional<QRect> work = workArea();
    if (!work)
        return screen->availableGeometry();
    // Into the program's pixels as Qt scales a screen's places: the screen's corner stands where it
    // stands on the display, distances from it shrink by the screen's ratio. Each edge is rounded
    // inwards, so a frame that fills the area in the program's pixels (a desktop scaled by 1.5 has
    // a pixel of its own for each two thirds of the display's) never reaches a display pixel past it.
    const QRect whole = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    constexpr qreal kExact = 1e-6;
    auto inwards = [ratio](int from, int to, int origin) {
        const int first = origin + qCeil((from - origin) / ratio - kExact);
        const int end = origin + qFloor((to - origin) / ratio + kExact);
        return std::pair<int, int>(first, qMax(first, end));
    };
    const auto [left, right] = inwards(work->left(), work->left() + work->width(), whole.left());
    const auto [top, bottom] = inwards(work->top(), work->top() + work->height(), whole.top());
    return QRect(QPoint(left, top), QSize(right - left, bottom - top)) & whole;
}

QRect freeAreaOf(const QWidget* window)
{
    const QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return freeArea(screen);
}

QMargins frameOf(const QWidget* window)
{
    if (framed(window))
        return measuredFrame(window);
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return {};
    // Its owner's, where that is framed: one window manager draws both alike.
    const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (owner && framed(owner) && !(owner->windowFlags() & Qt::FramelessWindowHint))
        return measuredFrame(owner);
    QStyleOptionTitleBar opt;
    opt.initFrom(window);
    const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, window);
    const int border = window->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, window);
    return QMargins(border, title, border, border);
}

QSize roomFor(const QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QMargins frame = frameOf(window);
    return freeArea(screen).size().shrunkBy(frame).expandedTo(QSize(1, 1));
}

FittingScrollArea::FittingScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
}

QSize FittingScrollArea::sizeHint() const
{
    QWidget* content = widget();
    if (!content)
        return QScrollArea::sizeHint();
    // The whole content, with the frame; no scroll bar where it all shows.
    const int f = 2 * frameWidth();
    return content->sizeHint().expandedTo(content->minimumSizeHint()) + QSize(f, f);
}

QSize FittingScrollArea::minimumSizeHint() const
{
    // A few lines of the content and both scroll bars: what a very small screen can still show.
    const int line = fontMetrics().height();
    const int bars = verticalScrollBar()->sizeHint().width();
    return QSize(8 * line + bars, 4 * line + bars);
}

bool FittingScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    // The content's size hint changed (a font, a page shown): the window learns it.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

namespace {

// Where a frame is placed from: its centre or its top-left corner.
enum class Anchor { Centre, TopLeft };

// Places `window`'s frame with its `anchor` on `point` and whole within `screen`'s free area;
// `fallback` lends its frame while the window has none of its own yet.
// A window's whole frame as the window manager drew it, or the window where it has none yet.
QRect outerFrame(const QWidget* window)
{
    return framed(window) ? window->geometry().marginsAdded(measuredFrame(window)) : window->frameGeometry();
}

QPoint placeFrame(QWidget* window, const QPoint& point, Anchor anchor, const QScreen* screen, const QWidget* fallback)
{
    // Before the window has a frame of its own, the fallback's stands for it: one window manager
    // draws both alike (and a shown fallback without one says the platform draws none).
    const bool isFramed = framed(window);
    const QMargins frame = isFramed || !fallback ? frameOf(window)
                           : fallback->isVisible() ? measuredFrame(fallback)
                                                   : frameOf(fallback);
    const QSize outer = window->size().grownBy(frame);
    QRect placed(point, outer);
    if (anchor == Anchor::Centre)
        placed.moveCenter(point);
    if (screen)
        placed.moveTopLeft(ScreenArea::FramePositionInside(placed, freeArea(screen)));
    // Its inside, where the frame puts it (Qt's own frame of a framed window may be a pixel short).
    window->setGeometry(QRect(placed.topLeft() + QPoint(frame.left(), frame.top()), window->size()));
    return placed.topLeft();
}

}  // namespace

void centreOver(QWidget* window, const QWidget* owner)
{
    if (!window || !owner || !owner->isVisible())
        return;
    placeFrame(window, outerFrame(owner).center(), Anchor::Centre, owner->screen(), owner);
}

QPoint atOwnersCorner(QWidget* window, const QWidget* owner)
{
    if (!window || !owner)
        return window ? window->frameGeometry().topLeft() : QPoint();
    return placeFrame(window, outerFrame(owner).topLeft(), Anchor::TopLeft, owner->screen(), owner);
}

void centreOnScreen(QWidget* window)
{
    if (!window)
        return;
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen)
        placeFrame(window, freeArea(screen).center(), Anchor::Centre, screen, nullptr);
}

void moveInside(QWidget* window)
{
    if (!window || window->isMinimized() || window->isMaximized() || window->isFullScreen())
        return;
    const QPoint at = framed(window) ? outerFrame(window).topLeft()
                                     : window->geometry().topLeft() - QPoint(frameOf(window).left(), frameOf(window).top());
    placeFrame(window, at, Anchor::TopLeft, window->screen(), nullptr);
}

namespace {

class OnScreen : public QObject {
public:
    explicit OnScreen(QWidget* window) : QObject(window), m_window(window) { window->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            m_frameToCome = true;
            fit(true);
            // Where it is put (centred over its owner, say) with its frame still to come: the
            // whole frame, title bar included, within the free area.
            if (!m_busy && !m_window->isMinimized() && !m_window->isMaximized() && !m_window->isFullScreen() &&
                m_window->frameGeometry() == m_window->geometry())
                keepFrameInside();
            break;
        case QEvent::FontChange:
            fit(true);
            break;
        case QEvent::LayoutRequest:
            // Until it is first shown, the window takes the size its content asks for.
            fit(!m_window->isVisible());
            break;
        case QEvent::ScreenChangeInternal:
            fit(false);
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // The window manager's frame is known now: the room is what it leaves (the guess
            // before may have been smaller). Its place stays the one it was given: a report of the
            // first frame may still carry a place the window manager has not settled.
            if (m_frameToCome && !m_busy && framed(m_window)) {
                m_frameToCome = false;
                fit(false);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    // grow: the window takes its size hint again as far as the room allows (it is shown, or its
    // font changed); otherwise it only gives up what the room lacks.
    void fit(bool grow)
    {
        if (m_busy || m_window->isMinimized() || m_window->isMaximized() || m_window->isFullScreen())
            return;
        m_busy = true;
        // Contents that changed since (pages filled, a scroll area's content grown) have only asked
        // for a new layout so far: their sizes count now, or the window would grow once shown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (QLayout* layout = m_window->layout())
            layout->activate();
        const QSize room = roomFor(m_window);
        QSize wanted = m_window->size();
        // A window still at the size this gave it follows its content (pages built after it was
        // shown, a larger font); one the operator sized keeps that size.
        grow = grow || wanted == m_given;
        if (grow || wanted.width() > room.width() || wanted.height() > room.height())
            wanted = wanted.expandedTo(m_window->sizeHint());
        wanted = wanted.expandedTo(m_window->minimumSize()).boundedTo(room);
        // A window that may not be smaller than its least size is as small as the screen lets it be.
        if (m_window->minimumWidth() > room.width() || m_window->minimumHeight() > room.height())
            m_window->setMinimumSize(m_window->minimumSize().boundedTo(room));
        if (grow)
            wanted = (wanted + lackingAt(wanted)).boundedTo(room);
        if (wanted != m_window->size())
            m_window->resize(wanted);
        m_given = wanted;
        m_busy = false;
    }

    // A window whose frame, as it will be drawn around where the window stands, would reach beyond
    // the free area moves in as far as it must.
    void keepFrameInside()
    {
        const QScreen* screen = m_window->screen();
        if (!screen)
            return;
        const QMargins frame = frameOf(m_window);
        const QRect outer = m_window->geometry().marginsAdded(frame);
        const QPoint at = ScreenArea::FramePositionInside(outer, freeArea(screen));
        if (at != outer.topLeft())
            m_window->setGeometry(QRect(at + QPoint(frame.left(), frame.top()), m_window->size()));
    }

    // What the window's scroll areas would still lack at `size`: a size hint tells the content's
    // height at the content's own width, and wrapped texts take more at the narrower width they
    // get (laid out now at the window's present size; the difference goes to the areas).
    QSize lackingAt(const QSize& size) const
    {
        const QSize delta = size - m_window->size();
        QSize lacking(0, 0);
        for (const FittingScrollArea* area : m_window->findChildren<FittingScrollArea*>()) {
            const QWidget* content = area->widget();
            if (!content || !area->isVisibleTo(m_window))
                continue;
            const int frame = 2 * area->frameWidth();
            const int width = area->width() + delta.width() - frame;
            const int height = area->height() + delta.height() - frame;
            const int need = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
            lacking = lacking.expandedTo(QSize(content->minimumSizeHint().width() - width, need - height));
        }
        return lacking.expandedTo(QSize(0, 0));
    }

    QWidget* m_window;
    QSize m_given;   // the size this last gave the window
    bool m_busy = false;
    bool m_frameToCome = false;   // shown, its frame not yet measured
};

}  // namespace

namespace {

class FrameWatch : public QObject, public QAbstractNativeEventFilter {
public:
    FrameWatch(QWidget* window, std::function<void()> changed) : QObject(window), m_window(window), m_changed(std::move(changed))
    {
        if (xcb_connection_t* connection = x11Connection()) {
            m_extents = atomNamed(connection, "_NET_FRAME_EXTENTS");
            qApp->installNativeEventFilter(this);
        }
    }
    ~FrameWatch() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || !m_window->windowHandle() || !m_window->windowHandle()->handle())
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (property->atom == m_extents && property->window == xcb_window_t(m_window->winId()))
            QMetaObject::invokeMethod(this, [this] { m_changed(); }, Qt::QueuedConnection);
        return false;
    }

private:
    QWidget* m_window;
    std::function<void()> m_changed;
    xcb_atom_t m_extents = XCB_ATOM_NONE;
};

}  // namespace

void watchFrame(QWidget* window, std::function<void()> changed)
{
    if (window)
        new FrameWatch(window, std::move(changed));
}

void keepOnScreen(QWidget* window)
{
    new OnScreen(window);
}

}  // namespace ScreenFit
