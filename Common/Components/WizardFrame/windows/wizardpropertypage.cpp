// Design-time pages of the wizard frame.
#include "Common/Components/WizardFrame/windows/wizardpropertypage.h"

#include "Common/Components/WizardFrame/windows/wizardmanager.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>

// The kind decides which controls exist: General makes only the check box, the other two kinds
// only the two line edits, and the remaining pointers stay null. setSelection and apply branch on
// the same m_kind, which keeps them away from a control that was never made.
WizardPropertyPage::WizardPropertyPage(Kind kind, QWidget* parent) : QWidget(parent), m_kind(kind)
{
    auto* form = new QFormLayout(this);
    if (kind == General) {
        setObjectName(QStringLiteral("WizMan_General"));
        // The general page edits ShowWelcome only: the frame has no window title to edit.
        m_chkShowWelcome = new QCheckBox(QStringLiteral("ShowWelcome"), this);
        m_chkShowWelcome->setObjectName(QStringLiteral("chkShowWelcome"));
        form->addRow(m_chkShowWelcome);
        // toggled also fires when setSelection calls setChecked, so m_filling has to hold
        // markChanged back; textEdited below fires for the user's typing but not for setText.
        connect(m_chkShowWelcome, &QCheckBox::toggled, this, &WizardPropertyPage::markChanged);
    } else {
        const bool first = kind == FirstPage;
        setObjectName(first ? QStringLiteral("WizMan_FirstPage") : QStringLiteral("WizMan_LastPage"));
        m_txtText = new QLineEdit(this);
        m_txtText->setObjectName(first ? QStringLiteral("txtWelcomeText") : QStringLiteral("txtFinishText"));
        m_txtHeadline = new QLineEdit(this);
        m_txtHeadline->setObjectName(first ? QStringLiteral("txtWelcomeHeadline") : QStringLiteral("txtFinishHeadline"));
        form->addRow(first ? QStringLiteral("WelcomeText:") : QStringLiteral("FinishText:"), m_txtText);
        form->addRow(first ? QStringLiteral("WelcomeHeadline:") : QStringLiteral("FinishHeadline:"), m_txtHeadline);
        connect(m_txtText, &QLineEdit::textEdited, this, &WizardPropertyPage::markChanged);
        connect(m_txtHeadline, &QLineEdit::textEdited, this, &WizardPropertyPage::markChanged);
    }
}

QString WizardPropertyPage::caption() const
{
    switch (m_kind) {
    case General: return QStringLiteral("General");
    case FirstPage: return QStringLiteral("Welcome Page");
    default: return QStringLiteral("Finish Page");
    }
}

void WizardPropertyPage::setSelection(const QList<WizardManager*>& frames)
{
    // An empty selection clears the frame but leaves the fields and the changed flag as they are;
    // apply then does nothing.
    m_frame = frames.isEmpty() ? nullptr : frames.first();
    if (!m_frame)
        return;
    m_filling = true;   // filling the fields is no edit
    if (m_kind == General) {
        m_chkShowWelcome->setChecked(m_frame->ShowWelcome());
    } else if (m_kind == FirstPage) {
        m_txtText->setText(m_frame->WelcomeText());
        m_txtHeadline->setText(m_frame->WelcomeHeadline());
    } else {
        m_txtText->setText(m_frame->FinishText());
        m_txtHeadline->setText(m_frame->FinishHeadline());
    }
    m_filling = false;
    // The fields now hold the frame's own values, so edits that were not applied are gone and the
    // page counts as unchanged.
    m_changed = false;
}

void WizardPropertyPage::markChanged()
{
    if (m_filling)
        return;
    m_changed = true;
    emit changed();
}

void WizardPropertyPage::apply()
{
    // m_frame is a QPointer, so it is also null when the frame was destroyed after it was
    // selected.
    if (!m_frame)
        return;
    if (m_kind == General) {
        m_frame->setShowWelcome(m_chkShowWelcome->isChecked());
    } else if (m_kind == FirstPage) {
        m_frame->setWelcomeText(m_txtText->text());
        m_frame->setWelcomeHeadline(m_txtHeadline->text());
    } else {
        m_frame->setFinishText(m_txtText->text());
        m_frame->setFinishHeadline(m_txtHeadline->text());
    }
    // Only the flag is reset; changed() is emitted for edits and not for applying them.
    m_changed = false;
}
