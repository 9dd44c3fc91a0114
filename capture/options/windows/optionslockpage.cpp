// The "System Lock" page of the options window.
#include "capture/options/windows/optionslockpage.h"

#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/lockpassword.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Offers the auto-lock period, the choice to leave the monitor unlocked, and a button that sets
// the lock password. The first two travel through Load and Store with the other page values. The
// password does not: setLockPassword gets it from the window's hook and stores it straight away,
// without waiting for Apply.
OptionsLockPage::OptionsLockPage(OptionsPageContext& context, QWidget* parent)
    : OptionsPage(context, QStringLiteral("SYSLOCK"), QStringLiteral("AutoLock Settings:"), parent)
{
    QVBoxLayout* l = Column();
    l->addWidget(paragraph(QStringLiteral("Arvo Capture can be set to disable all controls after a specified period of "
                                          "time.  You must then click on the lock icon in the status bar to re-enable "
                                          "it.  This system prevents accidental setting changes or stopping of logs.")));
    txtLockOutPeriod = new QLineEdit(this);
    // Two characters at most, so the longest whole period is 99 minutes.
    txtLockOutPeriod->setMaxLength(2);
    txtLockOutPeriod->setMaximumWidth(50);
    OptionsBoxes::numericBox(txtLockOutPeriod);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Auto-Lockout Period"), this));
    row->addWidget(txtLockOutPeriod);
    row->addWidget(new QLabel(QStringLiteral("minutes"), this));
    row->addStretch();
    l->addLayout(row);
    l->addWidget(paragraph(QStringLiteral("You can optionally leave the monitoring controls unlocked, even when the rest "
                                          "of the system is secure.  Check the box below to allow this.")));
    chkLockMonitor = new QCheckBox(QStringLiteral("Leave the input monitor unlocked"), this);
    l->addWidget(chkLockMonitor);
    l->addWidget(paragraph(QStringLiteral("The system lock can optionally require the input of a password to switch from "
                                          "a locked state to an unlocked one.  Click the button below to set this "
                                          "password.  In order to turn password protection off, simply enter a blank "
                                          "password.")));
    cmdSetLockPass = new QPushButton(QStringLiteral("Set Lock Password"), this);
    // An empty std::function converts to false, so the button is greyed when no password window
    // was supplied. This is decided once, while the page is built.
    cmdSetLockPass->setEnabled(bool(Context().hooks.changeLockPassword));
    l->addWidget(cmdSetLockPass, 0, Qt::AlignLeft);
    l->addStretch();
    connect(cmdSetLockPass, &QPushButton::clicked, this, &OptionsLockPage::setLockPassword);
}

void OptionsLockPage::Load(const OptionsPageValues& v)
{
    txtLockOutPeriod->setText(v.lockOutPeriod);
    chkLockMonitor->setChecked(v.leaveMonitorUnlocked);
}

void OptionsLockPage::Store(OptionsPageValues& v) const
{
    // The period is passed on as text, just as it stands in the box; nothing is converted or
    // checked here.
    v.lockOutPeriod = txtLockOutPeriod->text();
    v.leaveMonitorUnlocked = chkLockMonitor->isChecked();
}

void OptionsLockPage::setLockPassword()
{
    const auto& change = Context().hooks.changeLockPassword;
    // Calling an empty std::function throws, so the hook is tested here as well as when the button
    // is set up.
    if (!change)
        return;
    const QString tag = change(window());
    // "*" means the password window was cancelled: nothing is stored and no message appears. An
    // empty text is not a cancel and goes on to be stored.
    if (tag != QLatin1String("*")) {
        // Kept only as a salted hash; an empty password switches the protection off at once.
        if (LockPassword::Store(tag))
            MsgBox(QStringLiteral("Your Lock Password has been successfully changed"), vbOKOnly);
        else
            MsgBox(QStringLiteral("The Lock Password could not be stored."), vbOKOnly | vbExclamation);
    }
    // Reached after a cancel too, so the options window becomes the active one again either way.
    window()->activateWindow();
}
