// The "General" page of the options window.
#include "capture/options/windows/optionsgeneralpage.h"

#include "capture/options/core/autologonprovider.h"
#include "capture/options/windows/frmautologon.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Shows the automatic logon status with a button to change it, and two boxes for when the setup
// wizard is used. Load and Store carry just the two boxes through the page values. The logon
// status stays outside them: ShowAutoLogonStatus reads it on each Load and again once the logon
// dialog has closed.
OptionsGeneralPage::OptionsGeneralPage(OptionsPageContext& context, QWidget* parent)
    : OptionsPage(context, QStringLiteral("GENERAL"), QStringLiteral("Automatic Logon Settings:"), parent)
{
    lblAutoLogon = paragraph(QString());
    cmdAutoLogon = new QPushButton(QStringLiteral("Change"), this);
    chkAddLogWizard = new QCheckBox(QStringLiteral("when adding a log"), this);
    chkEditLogWizard = new QCheckBox(QStringLiteral("when editing a log"), this);
    QVBoxLayout* l = Column();
    auto* row = new QHBoxLayout;
    row->addWidget(lblAutoLogon, 1);
    row->addWidget(cmdAutoLogon);
    l->addLayout(row);
    l->addWidget(heading(QStringLiteral("Use the Setup Wizard:")));
    l->addWidget(chkAddLogWizard);
    l->addWidget(chkEditLogWizard);
    l->addStretch();
    connect(cmdAutoLogon, &QPushButton::clicked, this, [this] {
        frmAutoLogon dlg(window(), Context().hooks.autoLogonRoot);
        dlg.chkShowAgain->hide();
        dlg.run();
        // Runs however the dialog ended, so the label is reread and OK enabled even if nothing was
        // changed there.
        ShowAutoLogonStatus();
        Context().cmdOK->setEnabled(true);
    });
}

void OptionsGeneralPage::Load(const OptionsPageValues& v)
{
    chkAddLogWizard->setChecked(v.addLogWizard);
    chkEditLogWizard->setChecked(v.editLogWizard);
    ShowAutoLogonStatus();
}

void OptionsGeneralPage::Store(OptionsPageValues& v) const
{
    v.addLogWizard = chkAddLogWizard->isChecked();
    v.editLogWizard = chkEditLogWizard->isChecked();
}

void OptionsGeneralPage::ShowAutoLogonStatus()
{
    // A new provider reads the settings each time, so no earlier status is kept on the page.
    lblAutoLogon->setText(AutoLogonProvider::StatusText(AutoLogonProvider(Context().hooks.autoLogonRoot).Read()));
}
