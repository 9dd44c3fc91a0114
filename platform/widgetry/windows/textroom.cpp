// Room for placeholders.
#include "platform/widgetry/windows/textroom.h"

#include <QEvent>
#include <QLineEdit>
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

}  // namespace

void keepPlaceholderWhole(QLineEdit* edit)
{
    fitPlaceholder(edit);
    new PlaceholderWatch(edit);
}

}  // namespace TextRoom
