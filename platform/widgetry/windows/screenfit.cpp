// Windows within the screen's free area.
#include "platform/widgetry/windows/screenfit.h"

#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QWidget>

namespace ScreenFit {

QMargins frameOf(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    if (window->isVisible() && frame != inner)
        return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                        frame.bottom() - inner.bottom());
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return {};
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

void centreOver(QWidget* window, const QWidget* owner)
{
    if (!window || !owner || !owner->isVisible())
        return;
    // Before the window has a frame of its own, the owner's stands for it: one window manager
    // draws both alike.
    const bool framed = window->isVisible() && window->frameGeometry() != window->geometry();
    const QMargins frame = framed ? frameOf(window) : frameOf(owner);
    const QSize outer = window->size().grownBy(frame);
    QRect placed(QPoint(0, 0), outer);
    placed.moveCenter(owner->frameGeometry().center());
    if (const QScreen* screen = owner->screen()) {
        const QRect area = screen->availableGeometry();
        placed.moveLeft(qMax(area.left(), qMin(placed.left(), area.left() + area.width() - outer.width())));
        placed.moveTop(qMax(area.top(), qMin(placed.top(), area.top() + area.height() - outer.height())));
    }
    if (framed)
        window->move(placed.topLeft());   // a framed window's move places its frame
    else   // its inside, where the frame will put it
        window->setGeometry(QRect(placed.topLeft() + QPoint(frame.left(), frame.top()), window->size()));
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
