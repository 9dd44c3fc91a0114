// Windows within the screen's free area.
#include "platform/widgetry/windows/screenfit.h"

#include "platform/widgetry/screenarea.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace ScreenFit {

namespace {

// The frame a shown window has now (none before the window manager has framed it), as its window
// reads it from the manager: a widget's own idea of its frame may still be the one it had before
// the manager framed it.
QMargins measuredFrame(const QWidget* window)
{
    if (const QWindow* handle = window->windowHandle())
        return handle->frameMargins();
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
    return screen->availableGeometry().size().shrunkBy(frame).expandedTo(QSize(1, 1));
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
void placeFrame(QWidget* window, const QPoint& point, Anchor anchor, const QScreen* screen, const QWidget* fallback)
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
        placed.moveTopLeft(ScreenArea::FramePositionInside(placed, screen->availableGeometry()));
    if (isFramed)
        window->move(placed.topLeft());   // a framed window's move places its frame
    else   // its inside, where the frame will put it
        window->setGeometry(QRect(placed.topLeft() + QPoint(frame.left(), frame.top()), window->size()));
}

}  // namespace

void centreOver(QWidget* window, const QWidget* owner)
{
    if (!window || !owner || !owner->isVisible())
        return;
    placeFrame(window, owner->frameGeometry().center(), Anchor::Centre, owner->screen(), owner);
}

void atOwnersCorner(QWidget* window, const QWidget* owner)
{
    if (!window || !owner)
        return;
    placeFrame(window, owner->frameGeometry().topLeft(), Anchor::TopLeft, owner->screen(), owner);
}

void centreOnScreen(QWidget* window)
{
    if (!window)
        return;
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen)
        placeFrame(window, screen->availableGeometry().center(), Anchor::Centre, screen, nullptr);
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
        const QPoint at = ScreenArea::FramePositionInside(outer, screen->availableGeometry());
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
};

}  // namespace

void keepOnScreen(QWidget* window)
{
    new OnScreen(window);
}

}  // namespace ScreenFit
