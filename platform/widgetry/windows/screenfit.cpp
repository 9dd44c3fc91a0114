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
// (_NET_FRAME_EXTENTS), in display pixels.
std::optional<QMargins> displayExtents(const QWidget* window)
{
    xcb_connection_t* connection = x11Connection();
    const QWindow* handle = window->windowHandle();
    if (!connection || !handle || !handle->handle())
        return std::nullopt;
    static const xcb_atom_t extentsAtom = atomNamed(connection, "_NET_FRAME_EXTENTS");
    const QList<quint32> e = cardinals(connection, xcb_window_t(handle->winId()), extentsAtom);
    if (e.size() < 4)
        return std::nullopt;
    return QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3]));   // left, right, top, bottom on the wire
}

// The same frame in the program's pixels rounded up: Qt rounds each side to the nearest, and a
// frame counted a pixel short at a scale of 1.5 would reach past the area.
std::optional<QMargins> frameExtents(const QWidget* window)
{
    const std::optional<QMargins> e = displayExtents(window);
    if (!e)
        return std::nullopt;
    const qreal ratio = window->windowHandle()->devicePixelRatio();
    auto up = [ratio](int pixels) { return qCeil(pixels / ratio - 1e-6); };
    return QMargins(up(e->left()), up(e->top()), up(e->right()), up(e->bottom()));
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

xcb_window_t rootWindow(xcb_connection_t* connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

constexpr qreal kExact = 1e-6;

// One side of a screen in display pixels. Qt names a screen's size in its own pixels rounded, so
// the display's may be either of two or three lengths: it is the one that reaches the next screen
// along (or the display's edge) where that is one of them, else the shortest (a pixel short of the
// screen's edge rather than a pixel onto the next screen's).
int displayLength(int logical, qreal ratio, int room)
{
    const int shortest = qCeil((logical - 0.5) * ratio - kExact);
    const int longest = qCeil((logical + 0.5) * ratio - kExact) - 1;
    return room >= shortest && room <= longest ? room : qMax(0, shortest);
}

}  // namespace

QPoint toDisplay(const QPoint& p, const QScreen* screen)
{
    if (!screen)
        return p;
    const QPoint o = screen->geometry().topLeft();
    const qreal ratio = screen->devicePixelRatio();
    return o + QPoint(qRound((p.x() - o.x()) * ratio), qRound((p.y() - o.y()) * ratio));
}

QSize toDisplay(const QSize& s, const QScreen* screen)
{
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    return QSize(qRound(s.width() * ratio), qRound(s.height() * ratio));
}

QPoint fromDisplay(const QPoint& p, const QScreen* screen)
{
    if (!screen)
        return p;
    const QPoint o = screen->geometry().topLeft();
    const qreal ratio = screen->devicePixelRatio();
    return o + QPoint(qRound((p.x() - o.x()) / ratio), qRound((p.y() - o.y()) / ratio));
}

QRect displayGeometry(const QScreen* screen)
{
    if (!screen)
        return {};
    const QRect whole = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    if (qFuzzyCompare(ratio, 1.0))
        return whole;
    // How far the screen may reach: to the next screen along each way, or the display's edge.
    QSize room(toDisplay(whole.size(), screen));
    if (xcb_connection_t* connection = x11Connection()) {
        const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        room = QSize(root->width_in_pixels - whole.left(), root->height_in_pixels - whole.top());
    }
    for (const QScreen* other : QGuiApplication::screens()) {
        const QRect g = other->geometry();
        if (g.left() > whole.left() && g.top() < whole.top() + whole.height() && whole.top() < g.top() + g.height())
            room.setWidth(qMin(room.width(), g.left() - whole.left()));
        if (g.top() > whole.top() && g.left() < whole.left() + whole.width() && whole.left() < g.left() + g.width())
            room.setHeight(qMin(room.height(), g.top() - whole.top()));
    }
    return QRect(whole.topLeft(), QSize(displayLength(whole.width(), ratio, room.width()),
                                        displayLength(whole.height(), ratio, room.height())));
}

namespace {

// The screen whose `geometry` holds `p`, else the nearest one to it.
QScreen* nearestScreen(const QPoint& p, const std::function<QRect(const QScreen*)>& geometry)
{
    QScreen* nearest = QGuiApplication::primaryScreen();
    qint64 best = -1;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect g = geometry(screen);
        if (g.contains(p))
            return screen;
        const qint64 dx = qMax(0, qMax(g.left() - p.x(), p.x() - g.right()));
        const qint64 dy = qMax(0, qMax(g.top() - p.y(), p.y() - g.bottom()));
        if (best < 0 || dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            nearest = screen;
        }
    }
    return nearest;
}

}  // namespace

QScreen* screenAtDisplay(const QPoint& p)
{
    return nearestScreen(p, displayGeometry);
}

QScreen* screenNear(const QPoint& p)
{
    return nearestScreen(p, [](const QScreen* screen) { return screen->geometry(); });
}

QRect displayFreeArea(const QScreen* screen)
{
    if (!screen)
        return {};
    const std::optional<QRect> work = workArea();
    if (!work)
        return QRect(toDisplay(screen->availableGeometry().topLeft(), screen),
                     toDisplay(screen->availableGeometry().size(), screen));
    return *work & displayGeometry(screen);
}

namespace {

// The window is on the display, framed by the window manager, as the server tells it now: Qt's own
// idea of its frame may come a moment later.
bool managed(const QWidget* window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window || !window->isVisible() || !window->windowHandle() || !window->windowHandle()->handle() ||
        !displayExtents(window))
        return false;
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, xcb_window_t(window->windowHandle()->winId())), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return viewable;
}

// An X event telling that the window manager changed the frame it draws around `window`
// (_NET_FRAME_EXTENTS, `extents`, set on the window).
bool frameChange(const QByteArray& type, const void* message, const QWidget* window, xcb_atom_t extents)
{
    if (type != "xcb_generic_event_t" || !window->windowHandle() || !window->windowHandle()->handle())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    return property->atom == extents && property->window == xcb_window_t(window->winId());
}

}  // namespace

std::optional<QRect> displayFrame(const QWidget* window)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !managed(window))
        return std::nullopt;
    const std::optional<QMargins> extents = displayExtents(window);
    if (!extents)
        return std::nullopt;
    const xcb_window_t id = xcb_window_t(window->windowHandle()->winId());
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, rootWindow(connection), 0, 0), nullptr);
    std::optional<QRect> frame;
    if (geometry && at)
        frame = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height).marginsAdded(*extents);
    std::free(geometry);
    std::free(at);
    return frame;
}

const QScreen* screenOf(const QWidget* window)
{
    if (!window)
        return QGuiApplication::primaryScreen();
    if (const std::optional<QRect> frame = displayFrame(window))
        return screenAtDisplay(frame->center());
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

bool requestDisplayFrame(QWidget* window, const QPoint& topLeft, std::optional<QSize> size)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection || !managed(window))
        return false;
    static const xcb_atom_t moveResize = atomNamed(connection, "_NET_MOVERESIZE_WINDOW");
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window->windowHandle()->winId());
    event.type = moveResize;
    // North-west gravity (the place given is the frame's corner), x and y, the size where given,
    // asked by the program itself.
    event.data.data32[0] = 1u | (1u << 8) | (1u << 9) | (size ? (1u << 10) | (1u << 11) : 0u) | (1u << 12);
    event.data.data32[1] = quint32(topLeft.x());
    event.data.data32[2] = quint32(topLeft.y());
    event.data.data32[3] = size ? quint32(qMax(1, size->width())) : 0u;
    event.data.data32[4] = size ? quint32(qMax(1, size->height())) : 0u;
    xcb_send_event(connection, 0, rootWindow(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
    return true;
}

QRect freeArea(const QScreen* screen)
{
    if (!screen)
        return {};
    if (!workArea())
        return screen->availableGeometry();
    // Into the program's pixels as Qt scales a screen's places: the screen's corner stands where it
    // stands on the display, distances from it shrink by the screen's ratio. Each edge is rounded
    // inwards, so a frame that fills the area in the program's pixels (a desktop scaled by 1.5 has
    // a pixel of its own for each two thirds of the display's) never reaches a display pixel past it.
    const QRect area = displayFreeArea(screen);
    const QPoint origin = screen->geometry().topLeft();
    const qreal ratio = screen->devicePixelRatio();
    auto inwards = [ratio](int from, int to, int origin) {
        const int first = origin + qCeil((from - origin) / ratio - kExact);
        const int end = origin + qFloor((to - origin) / ratio + kExact);
        return std::pair<int, int>(first, qMax(first, end));
    };
    const auto [left, right] = inwards(area.left(), area.left() + area.width(), origin.x());
    const auto [top, bottom] = inwards(area.top(), area.top() + area.height(), origin.y());
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

QRect freeAreaOf(const QWidget* window)
{
    return freeArea(screenOf(window));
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

namespace {

// The frame around `window` in display pixels: told by the window manager once it drew it, else
// that of `lender` (its owner, which one window manager frames alike), else the style's guess.
QMargins displayMargins(const QWidget* window, const QWidget* lender = nullptr)
{
    if (framed(window))
        if (const std::optional<QMargins> e = displayExtents(window))
            return *e;
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return {};
    if (!lender)
        lender = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (lender && framed(lender) && !(lender->windowFlags() & Qt::FramelessWindowHint))
        if (const std::optional<QMargins> e = displayExtents(lender))
            return *e;
    const QMargins guess = frameOf(window);
    const qreal ratio = screenOf(window)->devicePixelRatio();
    auto up = [ratio](int pixels) { return qCeil(pixels * ratio - kExact); };
    return QMargins(up(guess.left()), up(guess.top()), up(guess.right()), up(guess.bottom()));
}

}  // namespace

QSize grantedSize(const QSize& inner, const QScreen* screen)
{
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    const int step = qMax(1, qRound(ratio));
    auto granted = [ratio, step](int length) {
        while (length > 1 && qRound(length * ratio) % step != 0)
            --length;
        return length;
    };
    return QSize(granted(inner.width()), granted(inner.height()));
}

QMargins displayFrameMargins(const QWidget* window)
{
    return window ? displayMargins(window) : QMargins();
}

namespace {

// The largest length of the program's pixels that takes at most `room` display pixels.
int fittingLength(int room, qreal ratio)
{
    int length = qFloor(room / ratio + kExact);
    while (length > 1 && qRound(length * ratio) > room)
        --length;
    return qMax(1, length);
}

}  // namespace

QSize roomFor(const QWidget* window)
{
    const QScreen* screen = screenOf(window);
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (!workArea()) {
        const QMargins frame = frameOf(window);
        return freeArea(screen).size().shrunkBy(frame).expandedTo(QSize(1, 1));
    }
    // Reckoned in display pixels: the inside, as Qt rounds it on the way out, and the frame the
    // window manager draws (or will) fill the area at most to its last pixel.
    const QSize room = displayFreeArea(screen).size().shrunkBy(displayMargins(window));
    const qreal ratio = screen->devicePixelRatio();
    return QSize(fittingLength(room.width(), ratio), fittingLength(room.height(), ratio));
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

// Where a frame is placed from: its centre, its top-left corner, its inside's top-left corner, or a
// share of the free area's room around it.
enum class Anchor { Centre, TopLeft, Inside, Share };

// Where a window's frame is to stand, in display pixels: its `anchor` on `point` (for a share, the
// shares of the room to the frame's left and above it, in thousandths), whole within `screen`'s free
// area where it fits.
struct Placement {
    Anchor anchor = Anchor::TopLeft;
    QPoint point;
    const QScreen* screen = nullptr;

    QRect frameOf(const QSize& inner, const QMargins& margins) const
    {
        const QSize outer = inner.grownBy(margins);
        const QRect area = screen ? displayFreeArea(screen) : QRect();
        QRect placed(point, outer);
        switch (anchor) {
        case Anchor::Centre:
            placed.moveTopLeft(point - QPoint(outer.width() / 2, outer.height() / 2));
            break;
        case Anchor::Inside:
            placed.moveTopLeft(point - QPoint(margins.left(), margins.top()));
            break;
        case Anchor::Share:
            placed.moveTopLeft(area.topLeft() + QPoint((area.width() - outer.width()) * point.x() / 1000,
                                                       (area.height() - outer.height()) * point.y() / 1000));
            break;
        case Anchor::TopLeft:
            break;
        }
        if (screen)
            placed.moveTopLeft(ScreenArea::FramePositionInside(placed, area));
        return placed;
    }
};

// A window's whole frame in display pixels: as the window manager drew it, else where its place in
// the program's pixels puts it.
QRect displayOuterFrame(const QWidget* window)
{
    if (const std::optional<QRect> frame = displayFrame(window))
        return *frame;
    const QScreen* screen = screenOf(window);
    const QRect outer = framed(window) ? window->geometry().marginsAdded(measuredFrame(window)) : window->frameGeometry();
    return QRect(toDisplay(outer.topLeft(), screen), toDisplay(outer.size(), screen));
}

// A window placed before the window manager framed it was placed with a frame guessed (its
// owner's, or the style's): once the frame is drawn, the frame of its real size goes where the
// placement puts it, to the display's pixel. Once, at the first report of the frame; gone when
// the window is hidden.
class FrameFixup : public QObject, public QAbstractNativeEventFilter {
public:
    // `at`: where the window's inside was put, in the program's pixels.
    static void after(QWidget* window, const Placement& placement, const QPoint& at)
    {
        FrameFixup* fixup = of(window);
        if (!fixup)
            fixup = new FrameFixup(window);
        fixup->m_placement = placement;
        fixup->m_at = at;
    }
    static bool pending(const QWidget* window) { return of(window) != nullptr; }
    // Also once the frame is drawn, until the move it needs is asked for.
    static bool unsettled(const QWidget* window) { return unsettledOf(window) != nullptr; }
    // A newer place is given: one on its way to give an earlier place gives nothing.
    static void cancel(const QWidget* window)
    {
        while (FrameFixup* fixup = unsettledOf(window)) {
            fixup->m_done = true;
            fixup->m_settled = true;
            fixup->deleteLater();
        }
    }
    static FrameFixup* unsettledOf(const QWidget* window)
    {
        for (QObject* child : window->findChildren<QObject*>(kName, Qt::FindDirectChildrenOnly))
            if (auto* fixup = dynamic_cast<FrameFixup*>(child); fixup && !fixup->m_settled)
                return fixup;
        return nullptr;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        QWindow* handle = m_window->windowHandle();
        if (watched != m_window && watched != handle)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            // Shown where it was asked to stand, the window hears of no move: its window's
            // exposure says it is mapped.
            watchHandle();
            [[fallthrough]];
        case QEvent::Move:
            // Put elsewhere before its frame was drawn (its own place given by its caller): that
            // place stands.
            if (watched == m_window && !m_done && m_window->geometry().topLeft() != m_at && !managed(m_window)) {
                m_done = true;
                m_settled = true;
                deleteLater();
                break;
            }
            tryFixUp();
            break;
        case QEvent::Resize:
        case QEvent::Expose:
            tryFixUp();
            break;
        case QEvent::Hide:
            m_settled = true;
            deleteLater();
            break;
        default:
            break;
        }
        return false;
    }

    // The window manager tells the frame it drew around the window on the window itself; shown where
    // it was asked to stand, the window may hear of nothing else.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (!m_done && frameChange(type, message, m_window, m_extents))
            QMetaObject::invokeMethod(this, [this] { tryFixUp(); }, Qt::QueuedConnection);
        return false;
    }

    ~FrameFixup() override
    {
        if (qApp)
            qApp->removeNativeEventFilter(this);
    }

private:
    explicit FrameFixup(QWidget* window) : QObject(window), m_window(window)
    {
        setObjectName(kName);
        window->installEventFilter(this);
        watchHandle();
        if (xcb_connection_t* connection = x11Connection()) {
            m_extents = atomNamed(connection, "_NET_FRAME_EXTENTS");
            qApp->installNativeEventFilter(this);
        }
    }
    // Once the window manager has framed the window on the display: after the window has taken what
    // the report says (a handler may resize it).
    void tryFixUp()
    {
        if (m_done || !managed(m_window))
            return;
        m_done = true;
        QMetaObject::invokeMethod(this, [this] { fixUp(); }, Qt::QueuedConnection);
    }
    void watchHandle()
    {
        if (QWindow* handle = m_window->windowHandle(); handle && !m_watchingHandle) {
            handle->installEventFilter(this);
            m_watchingHandle = true;
        }
    }
    // Found by its name: a class without a meta-object of its own is no type to look for. One whose
    // place was given is on its way out.
    static FrameFixup* of(const QWidget* window)
    {
        for (QObject* child : window->findChildren<QObject*>(kName, Qt::FindDirectChildrenOnly))
            if (auto* fixup = dynamic_cast<FrameFixup*>(child); fixup && !fixup->m_done)
                return fixup;
        return nullptr;
    }
    static constexpr QLatin1StringView kName{"ScreenFit::FrameFixup"};

    void fixUp()
    {
        if (m_settled)
            return;   // hidden meanwhile, or a newer place was given
        const std::optional<QRect> frame = displayFrame(m_window);
        if (frame && m_window->isVisible() && !m_window->isMinimized() && !m_window->isMaximized()) {
            const QMargins margins = displayExtents(m_window).value_or(QMargins());
            const QRect wanted = m_placement.frameOf(frame->size().shrunkBy(margins), margins);
            if (wanted.topLeft() != frame->topLeft())
                requestDisplayFrame(m_window, wanted.topLeft());
        }
        m_settled = true;
        deleteLater();
    }

    QWidget* m_window;
    Placement m_placement;
    QPoint m_at;
    bool m_watchingHandle = false;
    bool m_done = false;   // the frame is drawn: its place is given once
    bool m_settled = false;   // given (or given up): nothing more comes from it
    xcb_atom_t m_extents = XCB_ATOM_NONE;
};

// Places `window`'s frame as `placement` says; `lender` lends its frame while the window has none
// of its own yet. The window takes the place in the program's pixels at once (a pixel either way
// at a scale of 1.5); on X11 its frame then goes to the display's pixel the placement gives, now
// where it is framed, else once it is. Gives the frame's corner in the program's pixels.
QPoint placeFrame(QWidget* window, const Placement& placement, const QWidget* lender)
{
    const QScreen* screen = placement.screen ? placement.screen : screenOf(window);
    FrameFixup::cancel(window);
    const QMargins margins = displayMargins(window, lender);
    const QRect placed = placement.frameOf(toDisplay(window->size(), screen), margins);
    // Its inside, where the frame puts it.
    const QPoint inside = fromDisplay(placed.topLeft() + QPoint(margins.left(), margins.top()), screen);
    window->setGeometry(QRect(inside, window->size()));
    if (framed(window))
        requestDisplayFrame(window, placed.topLeft());
    else if (workArea())
        FrameFixup::after(window, placement, inside);
    return fromDisplay(placed.topLeft(), screen);
}

const QWidget* ownerOf(const QWidget* window)
{
    return window && window->parentWidget() ? window->parentWidget()->window() : nullptr;
}

}  // namespace

void centreOver(QWidget* window, const QWidget* owner)
{
    if (!window || !owner || !owner->isVisible())
        return;
    const QRect outer = displayOuterFrame(owner);
    placeFrame(window, Placement{Anchor::Centre, outer.topLeft() + QPoint(outer.width() / 2, outer.height() / 2),
                                 owner->screen()},
               owner);
}

QPoint atOwnersCorner(QWidget* window, const QWidget* owner)
{
    if (!window || !owner)
        return window ? window->frameGeometry().topLeft() : QPoint();
    return placeFrame(window, Placement{Anchor::TopLeft, displayOuterFrame(owner).topLeft(), owner->screen()}, owner);
}

void centreOnScreen(QWidget* window, const QScreen* screen)
{
    placeInFreeArea(window, screen, 0.5, 0.5);
}

void placeInFreeArea(QWidget* window, const QScreen* screen, qreal across, qreal down)
{
    if (!window)
        return;
    if (!screen)
        screen = screenOf(window);
    if (screen)
        placeFrame(window, Placement{Anchor::Share, QPoint(qRound(across * 1000), qRound(down * 1000)), screen}, nullptr);
}

void placeAtDisplay(QWidget* window, const QPoint& point, bool inside)
{
    if (window)
        placeFrame(window, Placement{inside ? Anchor::Inside : Anchor::TopLeft, point, screenAtDisplay(point)}, nullptr);
}

bool placingOnceFramed(const QWidget* window)
{
    return window && FrameFixup::unsettled(window);
}

void moveInside(QWidget* window)
{
    if (!window || window->isMinimized() || window->isMaximized() || window->isFullScreen())
        return;
    // Placed already, with its frame still to come: that placement takes the frame whole into the
    // free area once it is drawn.
    if (!framed(window) && FrameFixup::pending(window))
        return;
    const QScreen* screen = screenOf(window);
    QPoint at;
    if (const std::optional<QRect> frame = displayFrame(window)) {
        at = frame->topLeft();
    } else {
        const QMargins margins = displayMargins(window);
        at = toDisplay(window->geometry().topLeft(), screen) - QPoint(margins.left(), margins.top());
    }
    placeFrame(window, Placement{Anchor::TopLeft, at, screen}, nullptr);
}

void placeForShow(QWidget* window, bool ownPlace)
{
    if (!window || window->isMinimized() || window->isMaximized() || window->isFullScreen())
        return;
    const QWidget* owner = ownerOf(window);
    const bool ownerShown = owner && owner->isVisible() && !owner->isMinimized();
    const QScreen* placedOn = QGuiApplication::screenAt(window->geometry().center());
    if (ownerShown && (!ownPlace || placedOn != owner->screen())) {
        centreOver(window, owner);
    } else if (!ownPlace) {
        centreOnScreen(window, QGuiApplication::primaryScreen());
    } else {
        if (placedOn && placedOn != window->screen())
            window->setScreen(const_cast<QScreen*>(placedOn));
        moveInside(window);
    }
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
            m_placing = !m_busy && m_window->frameGeometry() == m_window->geometry();
            m_ownPlace = m_window->testAttribute(Qt::WA_Moved);
            placeAtShow();
            // Mapped once the show is done.
            QMetaObject::invokeMethod(this, [this] { m_placing = false; }, Qt::QueuedConnection);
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
                m_placing = false;
                fit(false);
            } else if (event->type() == QEvent::Resize && m_placing && !m_busy) {
                // Sized again by its own show (a box takes the size its text wraps to) before it is
                // mapped: placed again at that size.
                placeAtShow();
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
            resizeWhereItStands(wanted);
        m_given = wanted;
        m_busy = false;
    }

    // Placed before the window is mapped, with its frame still to come (a window manager left to
    // itself may put it in a corner, or on another monitor than its owner's): over its owner, or in
    // the free area, whole within it, title bar included. A window given a place of its own keeps
    // it where that lies whole on its owner's screen.
    void placeAtShow()
    {
        if (!m_placing || m_busy)
            return;
        m_busy = true;
        placeForShow(m_window, m_ownPlace);
        m_busy = false;
    }

    // A framed window's size changes where its frame stands (moved in as far as the free area
    // needs), never where the window system last reported it: a report may be older than the place
    // the window was given (a move to another screen is reported back in steps).
    void resizeWhereItStands(const QSize& size)
    {
        if (const std::optional<QRect> frame = displayFrame(m_window)) {
            const QScreen* screen = screenAtDisplay(frame->center());
            const QMargins margins = displayExtents(m_window).value_or(QMargins());
            const QSize inner = toDisplay(size, screen);
            const QRect outer(frame->topLeft(), inner.grownBy(margins));
            if (requestDisplayFrame(m_window, ScreenArea::FramePositionInside(outer, displayFreeArea(screen)), inner))
                return;
        }
        m_window->resize(size);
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
    bool m_placing = false;       // placed in its show, not mapped yet
    bool m_ownPlace = false;      // it had a place of its own when shown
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
        if (frameChange(type, message, m_window, m_extents))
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
