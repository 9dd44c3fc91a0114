// The frame every options page stands on, and the number boxes of the pages.
#include "capture/options/windows/optionspage.h"

#include "platform/widgetry/generalutilities.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// Gives each page a named frame with a vertical column, headed by a bold caption unless that is
// empty; derived pages add their controls through Column. The context is kept by reference and
// must outlive the page. The number boxes are ordinary line edits with a key filter attached by
// numericBox.
OptionsPage::OptionsPage(OptionsPageContext& context, const QString& key, const QString& caption, QWidget* parent)
    : QFrame(parent), m_context(context), m_key(key)
{
    setObjectName(QStringLiteral("fraOptSet_") + key);
    setProperty("Tag", key);
    auto* layout = new QVBoxLayout(this);
    if (!caption.isEmpty())
        layout->addWidget(heading(caption));
}

QVBoxLayout* OptionsPage::Column() const
{
    // The cast relies on the constructor's QVBoxLayout still being the page's layout.
    return static_cast<QVBoxLayout*>(layout());
}

QLabel* OptionsPage::paragraph(const QString& text)
{
    auto* l = new QLabel(text, this);
    l->setWordWrap(true);
    return l;
}

QLabel* OptionsPage::heading(const QString& text)
{
    // Escaped so that characters such as < in the text are shown and not read as markup.
    return new QLabel(QStringLiteral("<b>") + text.toHtmlEscaped() + QStringLiteral("</b>"), this);
}

namespace OptionsBoxes {

namespace {

class NumericKeys : public QObject {
public:
    NumericKeys(QLineEdit* box, const QString& extra) : QObject(box), m_extra(extra) { box->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const QString t = static_cast<QKeyEvent*>(event)->text();
            // Keys without printable text, such as Backspace, are left alone.
            if (!t.isEmpty() && t.at(0).isPrint()) {
                const QChar c = t.at(0);
                return GeneralUtilities::FilterNumericKey(c.unicode(), 1) == 0 && !m_extra.contains(c);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_extra;
};

}  // namespace

void numericBox(QLineEdit* box, const QString& extra)
{
    // The box is the filter's parent and deletes it.
    new NumericKeys(box, extra);
}

}  // namespace OptionsBoxes
