// The e-mail account page of the setup wizard.
#include "capture/wizard/windows/fraemail.h"

#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "capture/wizard/core/wizardadminchecks.h"
#include "capture/wizard/windows/wizardpagestyle.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// Lets the user enter the SMTP server and sender address, and decides from them whether the wizard
// contains the administrator page. LoadPage copies both values from the run's e-mail settings into
// the text boxes. SavePage hands the typed values to WizardAdminChecks, which reports whether they
// were stored and may supply a notice. Only after a successful store is the page sequence changed,
// based on the same two values.
FraEmail::FraEmail(WizardPageHost& host, QWidget* parent) : WizardPage(host, WizardPageId::Email, parent)
{
    setObjectName(QStringLiteral("fraEmail"));
    auto* layout = new QVBoxLayout(this);
    lblIntro = new QLabel(QStringLiteral("In order for Arvo Capture to send status and alert emails to the Admin list "
                                         "(and Logger managers if you configure them) you must provide details of a "
                                         "mail server and the email address that Arvo sends from.  If you do not "
                                         "enter both fields then no email alerts will be sent."),
                          this);
    lblIntro->setWordWrap(true);
    layout->addWidget(lblIntro);

    fraAccount = new QGroupBox(QStringLiteral("Send email using this account:"), this);
    auto* form = new QFormLayout(fraAccount);
    txtEmailServer = new QLineEdit(fraAccount);
    txtEmailServer->setObjectName(QStringLiteral("txtEmailServer"));
    txtEmailFrom = new QLineEdit(fraAccount);
    txtEmailFrom->setObjectName(QStringLiteral("txtEmailFrom"));
    form->addRow(QStringLiteral("SMTP Server:"), txtEmailServer);
    form->addRow(QStringLiteral("From Address:"), txtEmailFrom);
    lblExample = new QLabel(QStringLiteral("e.g: arvo.capture@yourstation.example"), fraAccount);
    form->addRow(QString(), lblExample);
    layout->addWidget(fraAccount);
    layout->addStretch();

    WizardPageStyle::SelectAllOnFocus(txtEmailServer);
    WizardPageStyle::SelectAllOnFocus(txtEmailFrom);
}

void FraEmail::LoadPage(qint32)
{
    const CEmailSettings& settings = *Run().m_oEmailSettings;
    txtEmailServer->setText(settings.Server);
    txtEmailFrom->setText(settings.FromAddress);
}

void FraEmail::SavePage(qint32 direction, bool& cancel)
{
    const QString server = txtEmailServer->text();
    const QString from = txtEmailFrom->text();
    // The last argument tells the check whether the user is moving forward, so the two directions
    // can be treated differently.
    const auto outcome =
        WizardAdminChecks::SaveEmailAccount(*Run().m_oEmailSettings, server, from, direction == Forward);
    // The notice and the stored flag are independent: a notice may be shown although the values
    // were stored and the user moves on.
    if (outcome.notice)
        WizardPageStyle::ShowNotice(*outcome.notice);
    // Returning here keeps the user on the page and leaves the page sequence as it was.
    if (!outcome.stored) {
        cancel = true;
        return;
    }
    // This runs in both directions, so the administrator page also follows the account when the
    // user goes back.
    WizardFlow::InsertConditionalPage(Host().Frame()->CurrentPage(), WizardAdminChecks::HasEmailAccount(server, from),
                                      WizardPageId::Admin, QStringLiteral("System Administration"),
                                      QStringLiteral("Set your Arvo system's Administrators"));
}
