// The DLS pass-through page of the setup wizard.
#include "capture/wizard/windows/fralogzirpass.h"

#include "capture/wizard/core/wizarddlschecks.h"
#include "capture/wizard/windows/wizardpagestyle.h"
#include "shared/logmodel/clog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace WizardPageStyle;

// Edits the address, service name and password of the server to which the current log's DLS texts
// are passed on. The constructor builds the three input rows from a small table that writes into
// the member pointers. LoadPage fills them from the log, and SavePage hands everything to
// WizardDlsChecks::SavePassThru, turning a refusal into a notice and a cancelled page change. The
// page set is not altered here; passThruClicked only switches the fields with the tick.
FraLogZIRPass::FraLogZIRPass(WizardPageHost& host, QWidget* parent) : WizardPage(host, WizardPageId::LogZIRPass, parent)
{
    setObjectName(QStringLiteral("fraLogZIRPass"));
    auto* layout = new QVBoxLayout(this);
    fraPassThru = new QGroupBox(QStringLiteral("DLS Pass through"), this);
    auto* grid = new QGridLayout(fraPassThru);
    auto* about = new QLabel(QStringLiteral("If you wish, Arvo can be a part of the ZIR transmission chain. To do so, "
                                            "you must specify the IP address, Service Name and Password of the ZIR "
                                            "transmitter. Whenever a DLS message is received by Arvo it will be "
                                            "'bounced' on to the transmitter specified below:"),
                             fraPassThru);
    about->setWordWrap(true);
    grid->addWidget(about, 0, 0, 1, 2);
    chkPassThru = new QCheckBox(QStringLiteral("Pass ZIR through to external server"), fraPassThru);
    chkPassThru->setObjectName(QStringLiteral("chkPassThru"));
    grid->addWidget(chkPassThru, 1, 0, 1, 2);
    // Each entry holds the addresses of two member pointers, so the loop can create the widgets
    // and store them in the members. Further fields need an entry here and a place in the lists in
    // passThruClicked.
    const struct {
        QLabel** label;
        QLineEdit** box;
        const char* caption;
        const char* labelName;
        const char* boxName;
    } rows[] = {
        {&lblIPAddr, &txtIPAddr, "IP Address:", "lblIPAddr", "txtIPAddr"},
        {&lblBounceServiceName, &txtBounceServiceName, "Service Name:", "lblBounceServiceName", "txtBounceServiceName"},
        {&lblBounceServicePass, &txtBounceServicePass, "Service Password:", "lblBounceServicePass",
         "txtBounceServicePass"},
    };
    // Grid rows 0 and 1 are taken by the text and the tick box, so the three fields land in rows
    // 2, 3 and 4.
    int r = 2;
    for (const auto& row : rows) {
        *row.label = new QLabel(QString::fromLatin1(row.caption), fraPassThru);
        (*row.label)->setObjectName(QString::fromLatin1(row.labelName));
        *row.box = new QLineEdit(fraPassThru);
        (*row.box)->setObjectName(QString::fromLatin1(row.boxName));
        (*row.label)->setBuddy(*row.box);
        SelectAllOnFocus(*row.box);
        grid->addWidget(*row.label, r, 0);
        grid->addWidget(*row.box, r, 1);
        ++r;
    }
    // Has to follow the loop, because txtBounceServicePass is still null before it.
    txtBounceServicePass->setEchoMode(QLineEdit::Password);
    layout->addWidget(fraPassThru);
    layout->addStretch();

    connect(chkPassThru, &QCheckBox::toggled, this, &FraLogZIRPass::passThruClicked);
    // Also depends on the loop: it dereferences all three labels and boxes. It is called by hand
    // because the unticked starting state sends no signal.
    passThruClicked();
}

void FraLogZIRPass::LoadPage(qint32)
{
    const std::shared_ptr<CLog> log = PageLog(Host());
    if (!log)
        return;
    // May fire passThruClicked before the texts below are set. That does no harm, since the method
    // looks at the tick alone.
    chkPassThru->setChecked(log->ZIRPassThru);
    txtIPAddr->setText(log->ZIRPassIPAddr());
    txtBounceServiceName->setText(log->ZIRPassServiceName);
    txtBounceServicePass->setText(log->ZIRPassServicePassword);
    // Covers the case where the log's state equals the current tick and setChecked therefore sent
    // nothing.
    passThruClicked();
    Host().SetFocusLater(chkPassThru);
}

void FraLogZIRPass::SavePage(qint32, bool& cancel)
{
    const std::shared_ptr<CLog> log = PageLog(Host());
    if (!log)
        return;
    // The values are matched by position: tick, address, service name, password. The last three
    // are all strings, so swapping two would still compile. They are passed even when the tick is
    // off.
    if (auto refusal = WizardDlsChecks::SavePassThru(*log, {chkPassThru->isChecked(), txtIPAddr->text(),
                                                            txtBounceServiceName->text(),
                                                            txtBounceServicePass->text()})) {
        ShowNotice(*refusal);
        // Nothing follows the refusal, so no early return is needed; step added after this block
        // would run for refused input too.
        cancel = true;
    }
}

void FraLogZIRPass::passThruClicked()
{
    // Only the background marks the boxes; their text colour stays.
    const bool on = chkPassThru->isChecked();
    for (QLabel* label : {lblIPAddr, lblBounceServiceName, lblBounceServicePass})
        label->setEnabled(on);
    for (QLineEdit* box : {txtIPAddr, txtBounceServiceName, txtBounceServicePass}) {
        // Disabling leaves the text in place, so clearing and setting the tick again loses
        // nothing.
        box->setEnabled(on);
        SetBackground(box, on);
    }
}
