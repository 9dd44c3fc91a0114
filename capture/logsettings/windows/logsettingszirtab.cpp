// The "ZIR" tab of the log settings dialog.
#include "capture/logsettings/windows/logsettingszirtab.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// Offers the ZIR service settings of one log and, nested inside them, those for passing through to
// an external server. Load fills the controls and Collect reads them back. Two ticks govern what
// can be edited: zirEnableClicked sets the outer fields and then calls passThruClicked for the
// inner ones. The connections made here run these on every change of a tick and report the
// activity through Touch, which stays quiet while the work is loading.
LogSettingsZirTab::LogSettingsZirTab(LogSettingsWork& work, QWidget* parent) : LogSettingsTab(work, parent)
{
    setObjectName(QStringLiteral("tabZIR"));
    auto* v = new QVBoxLayout(this);
    auto* server = new QGroupBox(this);
    server->setObjectName(QStringLiteral("fraDLSServerInfo"));
    auto* g = new QGridLayout(server);
    chkZIREnable = new QCheckBox(QStringLiteral("Enable ZIR Logging"), server);
    chkZIREnable->setObjectName(QStringLiteral("chkZIREnable"));
    txtServiceName = new QLineEdit(server);
    txtServiceName->setObjectName(QStringLiteral("txtServiceName"));
    txtServicePass = new QLineEdit(server);
    txtServicePass->setObjectName(QStringLiteral("txtServicePass"));
    txtServicePass->setEchoMode(QLineEdit::Password);
    auto* ext = new QGroupBox(server);
    ext->setObjectName(QStringLiteral("fraZIRExt"));
    auto* e = new QGridLayout(ext);
    chkPassThru = new QCheckBox(QStringLiteral("Pass ZIR through to external server"), ext);
    chkPassThru->setObjectName(QStringLiteral("chkPassThru"));
    txtIPAddr = new QLineEdit(ext);
    txtIPAddr->setObjectName(QStringLiteral("txtIPAddr"));
    txtBounceServiceName = new QLineEdit(ext);
    txtBounceServiceName->setObjectName(QStringLiteral("txtBounceServiceName"));
    txtBounceServicePass = new QLineEdit(ext);
    txtBounceServicePass->setObjectName(QStringLiteral("txtBounceServicePass"));
    txtBounceServicePass->setEchoMode(QLineEdit::Password);
    g->addWidget(chkZIREnable, 0, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Service Name:"), server), 1, 0);
    g->addWidget(txtServiceName, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Service Password:"), server), 2, 0);
    g->addWidget(txtServicePass, 2, 1);
    e->addWidget(chkPassThru, 0, 0, 1, 2);
    e->addWidget(new QLabel(QStringLiteral("IP Address"), ext), 1, 0);
    e->addWidget(txtIPAddr, 1, 1);
    e->addWidget(new QLabel(QStringLiteral("Service Name"), ext), 2, 0);
    e->addWidget(txtBounceServiceName, 2, 1);
    e->addWidget(new QLabel(QStringLiteral("Service Password"), ext), 3, 0);
    e->addWidget(txtBounceServicePass, 3, 1);
    g->addWidget(ext, 3, 0, 1, 2);
    v->addWidget(server);
    v->addStretch();
    connect(chkZIREnable, &QCheckBox::toggled, this, [this] {
        zirEnableClicked();
        Work().Touch();
    });
    connect(chkPassThru, &QCheckBox::toggled, this, [this] {
        passThruClicked();
        Work().Touch();
    });
    connect(txtBounceServiceName, &QLineEdit::textChanged, this, [this] { Work().Touch(); });
    connect(txtBounceServicePass, &QLineEdit::textChanged, this, [this] { Work().Touch(); });
}

// The texts go in first and the ticks after them, so the slots that the ticks set off find the
// fields already filled.
void LogSettingsZirTab::Load(const LogSettingsValues& v)
{
    txtServiceName->setText(v.serviceName);
    txtServicePass->setText(v.servicePass);
    txtIPAddr->setText(v.ipAddr);
    txtBounceServiceName->setText(v.bounceServiceName);
    txtBounceServicePass->setText(v.bounceServicePass);
    chkPassThru->setChecked(v.passThru);
    chkZIREnable->setChecked(v.zirEnable);
    // New check boxes start unticked, so loading an unticked option emits no signal; this call
    // greys the fields in that case.
    zirEnableClicked();
}

// Takes the texts of greyed-out fields too, so switching the service or the pass-through off does
// not lose its names and passwords.
void LogSettingsZirTab::Collect(LogSettingsValues& v) const
{
    v.zirEnable = chkZIREnable->isChecked();
    v.serviceName = txtServiceName->text();
    v.servicePass = txtServicePass->text();
    v.passThru = chkPassThru->isChecked();
    v.ipAddr = txtIPAddr->text();
    v.bounceServiceName = txtBounceServiceName->text();
    v.bounceServicePass = txtBounceServicePass->text();
}

void LogSettingsZirTab::LogRenamed(const QString& oldName, const QString& newName)
{
    // The comparison is exact and case-sensitive. After a rename from "FM1" to "FM2", a service
    // called "FM1" becomes "FM2", while "FM1 text" or "fm1" stays as it is. This also works while
    // the field is greyed out.
    if (txtServiceName->text() == oldName)
        txtServiceName->setText(newName);
}

void LogSettingsZirTab::zirEnableClicked()
{
    const bool on = chkZIREnable->isChecked();
    txtServiceName->setEnabled(on);
    txtServicePass->setEnabled(on);
    // Must come before passThruClicked, which reads this box's enabled state.
    chkPassThru->setEnabled(on);
    passThruClicked();
}

void LogSettingsZirTab::passThruClicked()
{
    // The tick alone is not enough: with the service off, the box keeps its tick but is disabled,
    // and the three server fields must be greyed with it.
    const bool on = chkPassThru->isChecked() && chkPassThru->isEnabled();
    txtIPAddr->setEnabled(on);
    txtBounceServiceName->setEnabled(on);
    txtBounceServicePass->setEnabled(on);
}
