// Room for placeholders, typical values and wrapped texts.
#include "platform/widgetry/windows/textroom.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QStyleOptionComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWidget>

#include <functional>

namespace TextRoom {

int widthFor(QLineEdit* edit, const QString& text)
{
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit);
    // The frame on both sides, the edit's own two-pixel margins and its text margins.
    const QMargins margins = edit->textMargins();
    return edit->fontMetrics().horizontalAdvance(text) + 2 * opt.lineWidth + 2 * 2 + margins.left() +
           margins.right() + 2;
}

namespace {

// The width a line of text takes as it is drawn: its glyphs' advances summed, rounded up.
int drawnWidth(const QFontMetrics& metrics, const QString& text)
{
    return metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 10), Qt::AlignLeft | Qt::AlignTop, text).width();
}

}  // namespace

QString elided(const QFontMetrics& metrics, const QString& text, Qt::TextElideMode mode, int room)
{
    // The cut keeps whatever does not pass the room by a whole pixel, so the drawn line can stand
    // one pixel past it: cut again with that much less room until it fits.
    int width = room;
    QString shown = metrics.elidedText(text, mode, width);
    for (int over = drawnWidth(metrics, shown) - room; over > 0 && width > 0; over = drawnWidth(metrics, shown) - room) {
        width -= over;
        shown = metrics.elidedText(text, mode, qMax(0, width));
    }
    return shown;
}

namespace {

void fitPlaceholder(QLineEdit* edit)
{
    edit->setMinimumWidth(widthFor(edit, edit->placeholderText()));
}

// Fits the edit again whenever its font or style changes.
class FontWatch : public QObject {
public:
    FontWatch(QLineEdit* edit, std::function<void(QLineEdit*)> fit) : QObject(edit), m_fit(std::move(fit))
    {
        edit->installEventFilter(this);
        m_fit(edit);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            m_fit(static_cast<QLineEdit*>(watched));
        return false;
    }

private:
    std::function<void(QLineEdit*)> m_fit;
};

void fitEntries(QComboBox* list)
{
    QStyleOptionComboBox opt;
    opt.initFrom(list);
    opt.editable = list->isEditable();
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, list);
    const int around = list->width() - field.width();
    int widest = 0;
    for (int i = 0; i < list->count(); ++i)
        widest = qMax(widest, list->fontMetrics().horizontalAdvance(list->itemText(i)));
    list->setMinimumWidth(qMax(list->minimumSizeHint().width(), widest + 2 + qMax(0, around)));
}

class EntriesWatch : public QObject {
public:
    explicit EntriesWatch(QComboBox* list) : QObject(list) { list->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
            event->type() == QEvent::Resize || event->type() == QEvent::Polish)
            fitEntries(static_cast<QComboBox*>(watched));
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
    new FontWatch(edit, fitPlaceholder);
}

void keepEntriesWhole(QComboBox* list)
{
    new EntriesWatch(list);
}

void keepRoomFor(QLineEdit* edit, const QString& typicalValue)
{
    new FontWatch(edit, [typicalValue](QLineEdit* e) { e->setMinimumWidth(widthFor(e, typicalValue)); });
}

}  // namespace TextRoom
