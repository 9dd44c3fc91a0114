// Small things the setup wizard's pages share.
#include "capture/wizard/windows/wizardpagestyle.h"

#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "capture/wizard/windows/wizardpage.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/systemcolours.h"

#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace WizardPageStyle {

namespace {

// Helpers that change how a page's controls look and behave, and find the log a page works on.
// Select-all works through an event filter on the box, which waits for the event loop before it
// selects. The colour helpers edit a copy of the control's palette and set it back. PageLog asks
// the frame's current page first and the run second.
class SelectAllFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn) {
            // After the focus change, or a mouse click would place the caret over the selection.
            QPointer<QLineEdit> box = qobject_cast<QLineEdit*>(watched);
            // The cast gives null for a watched object that is not a line edit. The box is also
            // the timer's context, so a box deleted before the timer fires drops the call.
            if (box)
                QTimer::singleShot(0, box, [box] {
                    if (box)
                        box->selectAll();
                });
        }
        // False lets the box handle the event itself; true would swallow its focus handling.
        return false;
    }
};

}  // namespace

void SelectAllOnFocus(QLineEdit* box)
{
    // The box is the filter's parent and deletes it. Call once per box, as each call adds another
    // filter.
    box->installEventFilter(new SelectAllFilter(box));
}

void SetBackground(QWidget* control, bool available)
{
    QPalette palette = control->palette();
    const QColor colour = SystemColours::toColour(available ? kWindowBackground : kButtonFace);
    // All three groups get the colour, so a disabled or inactive control shows it too.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, colour);
    control->setPalette(palette);
}

void SetTextColour(QWidget* control, quint32 oleColour)
{
    QPalette palette = control->palette();
    const QColor colour = SystemColours::toColour(oleColour);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, colour);
        palette.setColor(group, QPalette::Text, colour);
    }
    control->setPalette(palette);
}

std::shared_ptr<CLog> PageLog(WizardPageHost& host)
{
    if (const std::shared_ptr<CPage> page = host.Frame()->CurrentPage())
        if (std::shared_ptr<CLog> log = page->UserData().as<CLog>())
            return log;
    // Reached when there is no current page or its user data yields no log. The result is null
    // when the run has no current entry either, so callers must check it.
    const WizardLogEntry* entry = host.Run().currentEntry();
    return entry ? entry->Log : nullptr;
}

void ShowNotice(const WizardNotice& notice)
{
    MsgBox(notice.text, vbOKOnly | notice.icon);
}

}  // namespace WizardPageStyle
