// Room for placeholders.
#include "platform/widgetry/windows/textroom.h"

#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QWidget>
#include <QStyle>
#include <QStyleOptionFrame>

namespace TextRoom {

namespace {

void fitPlaceholder(QLineEdit* edit)
{
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit);
    // The frame on both sides, the edit's own two-pixel margins and its text margins.
    const QMargins text = edit->textMargins();
    const int width = edit->fontMetrics().horizontalAdvance(edit->placeholderText()) + 2 * opt.lineWidth + 2 * 2 +
                      text.left() + text.right() + 2;
    edit->setMinimumWidth(width);
}

class PlaceholderWatch : public QObject {
public:
    explicit PlaceholderWatch(QLineEdit* edit) : QObject(edit) { edit->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            fitPlaceholder(static_cast<QLineEdit*>(watched));
        return false;
    }
};

class WrappedTextWatch : public QObject {
public:
    explicit WrappedTextWatch(QWidget* window) : QObject(window), m_window(window), m_floorWidth(window->minimumWidth())
    {
        window->installEventFilter(this);
        fit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize ||
                                    event->type() == QEvent::FontChange || event->type() == QEvent::Show))
            fit();
        return false;
    }

private:
    void fit()
    {
        QLayout* layout = m_window->layout();
        if (m_busy || !layout)
            return;
        m_busy = true;
        layout->activate();
        const QSize least = layout->totalMinimumSize();
        const int width = qMax(m_floorWidth, least.width());
        if (width != m_window->minimumWidth())
            m_window->setMinimumWidth(width);
        int height = least.height();
        if (layout->hasHeightForWidth())
            height = qMax(height, layout->totalHeightForWidth(m_window->width()));
        if (height != m_window->minimumHeight())
            m_window->setMinimumHeight(height);
        m_busy = false;
    }

    QWidget* m_window;
    int m_floorWidth;   // a minimum width the window set for itself
    bool m_busy = false;
};

}  // namespace

void keepWrappedTextsWhole(QWidget* window)
{
    new WrappedTextWatch(window);
}

void keepPlaceholderWhole(QLineEdit* edit)
{
    fitPlaceholder(edit);
    new PlaceholderWatch(edit);
}

}  // namespace TextRoom
