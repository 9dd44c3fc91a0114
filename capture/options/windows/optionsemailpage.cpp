// The "Email Alerts" page of the options window.
#include "capture/options/windows/optionsemailpage.h"

#include "capture/engine/cemailsettings.h"
#include "capture/options/core/testemail.h"
#include "capture/options/windows/frmemailaddress.h"
#include "platform/widgetry/loopwait.h"
#include "platform/widgetry/offloop.h"
#include "platform/widgetry/systeminformation.h"
#include "platform/widgetry/windows/flowlayout.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/capturefolders.h"

#include <QFile>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Edits the mail account used for alerts and the list of administrators who get them, and sends a
// test message. The two account boxes travel through Load() and Store(), but adding, editing or
// removing an administrator changes the host's e-mail settings at once, and RefreshAdminList()
// then rebuilds the list. Under this data role each row keeps its position in those settings,
// counted from 1, by which editing and removing find their entry. testEmail() takes the boxes as
// they stand, stored or not, has a worker write the message files and then starts the sending
// program.
constexpr int kTagRole = Qt::UserRole + 1;

}  // namespace

OptionsEmailPage::OptionsEmailPage(OptionsPageContext& context, QWidget* parent)
    : OptionsPage(context, QStringLiteral("EMAIL"), QStringLiteral("Send email using this account:"), parent)
{
    QVBoxLayout* l = Column();
    txtEmailServer = new QLineEdit(this);
    txtEmailFrom = new QLineEdit(this);
    // Sends both boxes' key presses through eventFilter(), which drops typed blanks.
    for (QLineEdit* b : {txtEmailServer, txtEmailFrom})
        b->installEventFilter(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("SMTP Server "), this), 0, 0);
    grid->addWidget(txtEmailServer, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Email Address"), this), 1, 0);
    grid->addWidget(txtEmailFrom, 1, 1);
    l->addLayout(grid);
    l->addWidget(heading(QStringLiteral("Send administrative alerts to:")));
    lvwAdminAddress = new QTreeWidget(this);
    lvwAdminAddress->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Email Address")});
    lvwAdminAddress->setRootIsDecorated(false);
    // Integer division: 1590 / 15 makes the name column 106 pixels wide.
    lvwAdminAddress->setColumnWidth(0, 1590 / 15);
    l->addWidget(lvwAdminAddress, 1);
    cmdAddAddr = new QPushButton(QStringLiteral("Add"), this);
    cmdAddAddr->setToolTip(QStringLiteral("Add an address"));
    cmdEditAddress = new QPushButton(QStringLiteral("Edit"), this);
    cmdEditAddress->setToolTip(QStringLiteral("Edit an address"));
    cmdRemoveAdmin = new QPushButton(QStringLiteral("Remove"), this);
    cmdRemoveAdmin->setToolTip(QStringLiteral("Remove the selected address"));
    cmdTestEmail = new QPushButton(QStringLiteral("Send a Test Email"), this);
    // The test e-mail's button at the right, on a line of its own where the page is narrow.
    auto* row = new FlowLayout;
    l->addLayout(row);
    for (QPushButton* b : {cmdAddAddr, cmdEditAddress, cmdRemoveAdmin, cmdTestEmail})
        row->addWidget(b);
    row->setAlignment(cmdTestEmail, Qt::AlignRight);
    connect(cmdAddAddr, &QPushButton::clicked, this, &OptionsEmailPage::addAdmin);
    connect(cmdEditAddress, &QPushButton::clicked, this, &OptionsEmailPage::editAdmin);
    connect(lvwAdminAddress, &QTreeWidget::itemDoubleClicked, this, &OptionsEmailPage::editAdmin);
    // A click on a row makes it current, so the two buttons that act on the current row can be
    // enabled.
    connect(lvwAdminAddress, &QTreeWidget::itemClicked, this, [this] {
        cmdEditAddress->setEnabled(true);
        cmdRemoveAdmin->setEnabled(true);
    });
    connect(cmdRemoveAdmin, &QPushButton::clicked, this, &OptionsEmailPage::removeAdmin);
    connect(cmdTestEmail, &QPushButton::clicked, this, &OptionsEmailPage::testEmail);
}

void OptionsEmailPage::Load(const OptionsPageValues& v)
{
    txtEmailServer->setText(v.emailServer);
    txtEmailFrom->setText(v.emailFrom);
    RefreshAdminList();
    // Counted after the refresh, so the buttons follow the rows just built. Selecting the first
    // row gives Edit and Remove something to act on straight away.
    const bool admins = lvwAdminAddress->topLevelItemCount() > 0;
    cmdEditAddress->setEnabled(admins);
    cmdRemoveAdmin->setEnabled(admins);
    if (admins)
        lvwAdminAddress->setCurrentItem(lvwAdminAddress->topLevelItem(0));
}

void OptionsEmailPage::Store(OptionsPageValues& v) const
{
    v.emailServer = txtEmailServer->text();
    v.emailFrom = txtEmailFrom->text();
    // Just the number of administrators goes out; the entries are already in the host's settings.
    v.adminCount = lvwAdminAddress->topLevelItemCount();
}

// The administrators: the page works on the program's e-mail settings directly.
void OptionsEmailPage::RefreshAdminList()
{
    // Rebuilt from nothing because the tags are positions, which a removal can renumber. Clearing
    // also deletes the current row, so callers must not keep a row pointer across this call.
    lvwAdminAddress->clear();
    const CEmailSettings& email = Host().EmailSettings();
    for (int i = 1; i <= email.AdminAddressCount(); ++i) {
        // Passing the tree to the constructor appends the row and gives the tree ownership of it.
        auto* item = new QTreeWidgetItem(lvwAdminAddress);
        item->setText(0, email.AdminDisplayName(i));
        item->setText(1, email.AdminAddress(i));
        item->setData(0, kTagRole, i);
    }
}

void OptionsEmailPage::addAdmin()
{
    frmEmailAddress dlg(window());
    dlg.run();
    // The dialog leaves "OK" in Tag when the entry is accepted; with anything else the settings
    // stay as they are, and the list is merely rebuilt.
    if (dlg.Tag == QLatin1String("OK"))
        Host().EmailSettings().AddAdminAddress(dlg.txtDisplay->text(), dlg.txtAddress->text());
    RefreshAdminList();
    if (lvwAdminAddress->topLevelItemCount() > 0) {
        // The rebuild dropped the current row, so the first one is selected for the buttons
        // enabled below.
        if (!lvwAdminAddress->currentItem())
            lvwAdminAddress->setCurrentItem(lvwAdminAddress->topLevelItem(0));
        cmdEditAddress->setEnabled(true);
        cmdRemoveAdmin->setEnabled(true);
    }
}

void OptionsEmailPage::editAdmin()
{
    // Reached from the button and from a double click. Without a current row there is no entry to
    // edit.
    QTreeWidgetItem* row = lvwAdminAddress->currentItem();
    if (!row)
        return;
    // The position is read out before the dialog opens, and the same one is used to fill the
    // dialog and to write the changes back.
    const int i = row->data(0, kTagRole).toInt();
    CEmailSettings& email = Host().EmailSettings();
    frmEmailAddress dlg(window());
    dlg.setEntry(email.AdminDisplayName(i), email.AdminAddress(i));
    dlg.run();
    if (dlg.Tag == QLatin1String("OK")) {
        email.setAdminDisplayName(i, dlg.txtDisplay->text());
        email.setAdminAddress(i, dlg.txtAddress->text());
    }
    RefreshAdminList();
}

void OptionsEmailPage::removeAdmin()
{
    QTreeWidgetItem* row = lvwAdminAddress->currentItem();
    if (!row)
        return;
    // The tag is read before the refresh, which deletes the row.
    Host().EmailSettings().RemoveAdminAddress(row->data(0, kTagRole).toInt());
    RefreshAdminList();
    // With the last entry gone, both buttons would have nothing to act on.
    if (lvwAdminAddress->topLevelItemCount() == 0) {
        cmdEditAddress->setEnabled(false);
        cmdRemoveAdmin->setEnabled(false);
    }
}

void OptionsEmailPage::testEmail()
{
    const QString server = txtEmailServer->text();
    const QString from = txtEmailFrom->text();
    const int rows = lvwAdminAddress->topLevelItemCount();
    // Checked before any file is written: a refusal text is shown and ends the test, an empty one
    // lets it go on.
    const QString refusal = TestEmail::Check(server, from, rows);
    if (!refusal.isEmpty()) {
        MsgBox(refusal, vbOKOnly | vbExclamation);
        return;
    }
    // Names and addresses are copied out of the rows here, on the window's thread, since the
    // worker must not touch widgets. The lambda below takes its own copies of them and of the
    // message.
    QList<TestEmail::Admin> admins;
    for (int r = 0; r < rows; ++r)
        admins.append({lvwAdminAddress->topLevelItem(r)->text(0), lvwAdminAddress->topLevelItem(r)->text(1)});
    // The message folder lies in the data folder, which may be on a share: the files are written by
    // a worker while the window waits, the sending program started once they are; one that does
    // not start is said once its start is answered.
    const MailMessage message = TestEmail::Compose(Host().ProgramTitle(), SystemInformation::ComputerName(), from);
    const QString what = QStringLiteral("Writing the test e-mail's message files");
    // Filled in by the wait through the pointer passed below; it is needed when there is no
    // result, to word the reason.
    LoopWait::End end = LoopWait::End::Done;
    const auto written = LoopWait::Result(OffLoop::Look(what,
                                                        [message, admins] {
                                                            return TestEmail::WriteFiles(message, admins,
                                                                                         CaptureFolders::MessageFolder());
                                                        }),
                                          what, Model().folderBound, &end);
    // No result means that the wait ended without the files. The reason goes to the host as an
    // error, in brackets after the general message, and no sending program is started.
    if (!written) {
        const QString notDone = LoopWait::NotDoneText(end, what, Model().folderBound);
        Host().SetError(QStringLiteral("Unable to send the test email (") + notDone + QLatin1Char(')'));
        return;
    }
    // The callbacks come into play after this call: one hands a start error to the host, the other
    // removes a message file. Removal goes to a worker as well, because the folder may be slow,
    // and its result is dropped since nothing waits for it.
    TestEmail::StartAll(
        *written, admins, server, Host().MessageWindowHandle(), Host().EmailSenderProgram(), this,
        [this](const QString& error) { Host().SetError(error); }, &TestEmail::StartDetached,
        [](const QString& file) {
            (void)OffLoop::Look(QStringLiteral("Removing the message file ") + file, [file] { QFile::remove(file); });
        });
}

bool OptionsEmailPage::eventFilter(QObject* watched, QEvent* event)
{
    // A server name or an address holds no blanks.
    if ((watched == txtEmailServer || watched == txtEmailFrom) && event->type() == QEvent::KeyPress)
        return static_cast<QKeyEvent*>(event)->text() == QLatin1String(" ");
    // Returning true above swallows the key press before the box sees it; other keys and events
    // take the normal way through the base page.
    return OptionsPage::eventFilter(watched, event);
}
