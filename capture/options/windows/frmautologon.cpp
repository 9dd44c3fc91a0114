// The automatic logon dialog over the display manager's settings.
#include "capture/options/windows/frmautologon.h"

#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/textroom.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Shows whether the desktop logs a user on by itself and lets that be changed. The constructor
// reads the state once into m_status and fills the controls from it; ok() later compares the
// controls with that snapshot and writes through m_provider only when they differ. The reminder
// box goes its own way and is stored the moment it is toggled. run() shows the dialog modally
// unless a runner has been set; the runner is one static shared by all instances.
std::function<void(frmAutoLogon&)>& runner()
{
    static std::function<void(frmAutoLogon&)> r;
    return r;
}
} // namespace

// Stays in force for later dialogs too, until it is replaced; an empty function brings back the
// modal show.
void frmAutoLogon::setRunner(std::function<void(frmAutoLogon&)> r) { runner() = std::move(r); }

// Asks a temporary provider over the same root, so the question can be put without building the
// dialog.
bool frmAutoLogon::ShouldDisplay(const QString& root)
{
    return AutoLogonProvider(root).ShouldDisplay();
}

frmAutoLogon::frmAutoLogon(QWidget* owner, const QString& root) : QDialog(owner), m_provider(root)
{
    setObjectName(QStringLiteral("frmAutoLogon"));
    setWindowTitle(QStringLiteral("Automatic Logon"));
    Label1 = new QLabel(QStringLiteral("It has been detected that this PC is not setup to automatically logon to the "
                                       "desktop when it starts.  Please enter the details below."), this);
    Label1->setWordWrap(true);
    lblStatus = new QLabel(this);
    lblStatus->setWordWrap(true);
    chkAutomaticLogon = new QCheckBox(QStringLiteral("Automatically Logon"), this);
    fraLogon = new QFrame(this);
    fraLogon->setFrameShape(QFrame::StyledPanel);
    Label2 = new QLabel(QStringLiteral("Username:"), fraLogon);
    txtUsername = new QLineEdit(fraLogon);
    Label3 = new QLabel(QStringLiteral("Password:"), fraLogon);
    txtPassword = new QLineEdit(fraLogon);
    txtPassword->setEchoMode(QLineEdit::Password);
    // Nothing in this class enables or reads the password and domain boxes: Write takes only the
    // switch and the user name, and the placeholders tell the user why.
    txtPassword->setEnabled(false);
    txtPassword->setPlaceholderText(QStringLiteral("Not needed: the desktop logs this user on without one"));
    lblDomainDesc = new QLabel(QStringLiteral("Domain:"), fraLogon);
    txtDomain = new QLineEdit(fraLogon);
    txtDomain->setEnabled(false);
    txtDomain->setPlaceholderText(QStringLiteral("Not used: the user logs on to this computer"));
    TextRoom::keepPlaceholderWhole(txtPassword);
    TextRoom::keepPlaceholderWhole(txtDomain);
    chkShowAgain = new QCheckBox(QStringLiteral("Don't show this window again "), this);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setDefault(true);

    auto* grid = new QGridLayout(fraLogon);
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(txtUsername, 0, 1);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(txtPassword, 1, 1);
    grid->addWidget(lblDomainDesc, 2, 0);
    grid->addWidget(txtDomain, 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(lblStatus);
    layout->addWidget(chkAutomaticLogon);
    layout->addWidget(fraLogon);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(chkShowAgain);
    bottom->addStretch();
    bottom->addWidget(cmdOK);
    layout->addLayout(bottom);
    setMinimumWidth(420);
    TextRoom::keepWrappedTextsWhole(this);   // the status text wraps

    m_status = m_provider.Read();
    lblStatus->setText(AutoLogonProvider::StatusText(m_status));
    chkAutomaticLogon->setChecked(m_status.enabled);
    chkAutomaticLogon->setEnabled(m_status.available);
    // With automatic logon off, the user running the program is offered as a suggestion; if USER
    // is not set the box starts empty.
    txtUsername->setText(m_status.enabled ? m_status.user : qEnvironmentVariable("USER"));
    chkShowAgain->setChecked(AutoLogonProvider::NoReminder() != 0);
    // Called by hand because toggled is not connected yet, and setChecked with an unchanged value
    // would not emit it anyway.
    applyCheckRule();

    connect(chkAutomaticLogon, &QCheckBox::toggled, this, &frmAutoLogon::applyCheckRule);
    // Connected after the box was filled, so loading the stored choice does not write it back. A
    // change made here stays even if the dialog is closed without OK.
    connect(chkShowAgain, &QCheckBox::toggled, this, [](bool on) { AutoLogonProvider::SetNoReminder(on); });
    connect(cmdOK, &QPushButton::clicked, this, &frmAutoLogon::ok);
}

void frmAutoLogon::applyCheckRule()
{
    txtUsername->setEnabled(m_status.available && chkAutomaticLogon->isChecked());
}

void frmAutoLogon::ok()
{
    const bool on = chkAutomaticLogon->isChecked();
    // With "ann" stored and the box ticked, " ann " trims to the same name and nothing is written,
    // while "bob" is. Unticking writes whatever the name is, and a box that was off and stays off
    // writes nothing.
    if (m_status.available && (on != m_status.enabled || (on && txtUsername->text().trimmed() != m_status.user))) {
        QString reason;
        // On failure the dialog stays open with its entries, and m_status still holds the state
        // first read, so the next OK compares and tries again.
        if (!m_provider.Write(on, txtUsername->text().trimmed(), &reason)) {
            MsgBox(QStringLiteral("Automatic Logon cannot be set on this computer: ") + reason, vbOKOnly | vbExclamation);
            return;
        }
    }
    accept();
}

void frmAutoLogon::run()
{
    if (runner()) {
        runner()(*this);
        return;
    }
    exec();
}
