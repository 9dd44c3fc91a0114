// The options window offscreen: tree and pages, load states, grid editor, administrators, serial
// sources, the test e-mail and Apply through the buttons.
#include "capture/options/windows/frmoptions.h"

#include "capture/options/core/cbackup.h"
#include "shared/general/lockpassword.h"

#include "capture/options/core/tests/optionstesthost.h"
#include "capture/options/windows/frmemailaddress.h"
#include "capture/options/windows/frmserialsource.h"

#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "shared/general/settingskeys.h"
#include "testsupport/polling.h"
#include "testsupport/qtprinters.h"
#include "testsupport/screenshots.h"
#include "testsupport/textfit.h"
#include "testsupport/testsandbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Drives the whole options window through its own controls, on a test host, temporary folders and
// the registry store. A test puts its starting values into the store, the host or the hardware
// table, calls open() and then checks the pages, the working model and what was stored. Dialogs
// opened on the way would wait for a user, so the address and serial dialogs are answered by
// runners, folder and colour choosers by a hook, and message boxes by a handler that says Yes.
const QString kCapture = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture");
const QString kPlugins = QStringLiteral(ARVO_PLUGIN_CASES "/good");

platform::RegistryStore& store() { return platform::RegistryStore::instance(); }

// Host, hooks and caught prompts belong to the fixture, so several windows opened in one test
// share them. That lets a test close one window and see in the next what has outlived it.
class OptionsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        data = testsupport::makeTempFolder(QStringLiteral("data"));
        qputenv("ARVO_CAPTURE_DATA", QFile::encodeName(data));
        // Cleared before the backup path is set, because that path lies under the same key.
        store().deleteKey(kCapture);
        store().setValue(kCapture + QStringLiteral("\\Backup"), QStringLiteral("Path"),
                         testsupport::makeTempFolder(QStringLiteral("backups")));
        HardwareAPI::ResetTable();
        host = std::make_unique<OptionsTestHost>(kPlugins);
        hooks.pluginFolder = kPlugins;
        hooks.autoLogonRoot = testsupport::makeTempFolder(QStringLiteral("root"));
        // Yes instead of OK, so that a question asked on the way is agreed to.
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int, const QString&) {
            boxes << prompt;
            return int(vbYes);
        });
    }
    // The handler, the runners and the environment variable belong to the whole process. Left in
    // place they would reach the next test, with references to variables that are gone.
    void TearDown() override
    {
        MessageBoxes::SetMsgBoxHandler({});
        frmEmailAddress::setRunner({});
        frmSerialSource::setRunner({});
        qunsetenv("ARVO_CAPTURE_DATA");
    }
    // The hooks are handed over here, so a test sets them before it calls this.
    std::unique_ptr<frmOptions> open()
    {
        auto w = std::make_unique<frmOptions>(*host, nullptr, hooks);
        w->show();
        return w;
    }
    QString data;
    std::unique_ptr<OptionsTestHost> host;
    OptionsWindowHooks hooks;
    QStringList boxes;
};

TEST_F(OptionsWindowTest, TreeOfFifteenNodesAndAPicturePerPage)
{
    auto w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Arvo Capture v4 Settings"));
    EXPECT_EQ(frmOptions::TreeKeys().size(), 15);
    EXPECT_EQ(w->CurrentPage(), w->lvwChildNodes);
    testsupport::saveScreenshot(w.get(), QStringLiteral("frmOptions"), QStringLiteral("MYCOMPUTER"));
    // Taken once before the walk, so that a page too large for the window shows up as a changed
    // size.
    const QSize size = w->size();
    for (const QString& key : frmOptions::TreeKeys()) {
        w->SelectPage(key);
        testsupport::settleLayout(w.get());
        EXPECT_EQ(w->size(), size) << "the window changes its size for page " << key.toStdString();
        // Nodes without a page of their own give null here and share the list of child nodes.
        if (QFrame* page = w->Page(key)) {
            EXPECT_EQ(w->CurrentPage(), page) << key.toStdString();
            EXPECT_TRUE(page->isVisible()) << key.toStdString();
        } else {
            EXPECT_EQ(w->CurrentPage(), w->lvwChildNodes) << key.toStdString();
        }
        testsupport::saveScreenshot(w.get(), QStringLiteral("frmOptions"), key);
    }
}

TEST_F(OptionsWindowTest, ChildListDoubleClickOpensUnitTwo)
{
    auto w = open();
    w->SelectPage(QStringLiteral("HARDWARE"));
    ASSERT_EQ(w->lvwChildNodes->topLevelItemCount(), 3);
    // Rows count from zero, so Unit 2 is row 1.
    QTreeWidgetItem* unit2 = w->lvwChildNodes->topLevelItem(1);
    EXPECT_EQ(unit2->text(0), QStringLiteral("Unit 2"));
    w->lvwChildNodes->setCurrentItem(unit2);
    // The signal is sent directly, without a mouse, so the current item has to be set by hand
    // first.
    emit w->lvwChildNodes->itemDoubleClicked(unit2, 0);
    // Opening a child moves the tree's selection as well as the page.
    EXPECT_EQ(w->tvwCats->currentItem()->text(0), QStringLiteral("Unit 2"));
    EXPECT_EQ(w->CurrentPage(), w->Page(QStringLiteral("HARDWARE2")));
}

// The values go into the store first, then the host's settings are read again and only then is the
// window opened. In another order the pages would show the defaults.
TEST_F(OptionsWindowTest, LoadStates)
{
    store().setValue(kCapture, QStringLiteral("LockMonitor"), 1);
    store().setValue(kCapture, QStringLiteral("CheckForLowDiskSpace"), 0);
    store().setValue(kCapture, QStringLiteral("MonitorDevNum"), 3);
    store().setValue(kCapture + QStringLiteral("\\InputQuality"), QStringLiteral("Channels"), 1);
    host->settings.LoadGlobalSettings();   // the program started with these
    host->settings.LoadLocalSettings();
    host->monitoring = true;
    auto w = open();
    // Device 3 is stored, but the list has a single row, so the selection rests on "Disable
    // Monitor".
    EXPECT_EQ(w->soundPage->cboMonitorSel->count(), 1);
    EXPECT_EQ(w->soundPage->cboMonitorSel->currentText(), QStringLiteral("Disable Monitor"));
    EXPECT_FALSE(w->soundPage->cboMonitorSel->isEnabled());
    EXPECT_TRUE(w->soundPage->optMono->isChecked());
    // The box shows the opposite of the stored value: LockMonitor is 1 and the box is clear.
    EXPECT_FALSE(w->lockPage->chkLockMonitor->isChecked());
    // With the low disk check off, both warning levels and the warning e-mail are greyed. The
    // shutdown limit does not depend on that check and stays open.
    EXPECT_FALSE(w->logProcPage->txtLogWarnLevel->isEnabled());
    EXPECT_FALSE(w->logProcPage->txtSysWarnLevel->isEnabled());
    EXPECT_FALSE(w->logProcPage->chkDiskSpaceWarnEmail->isEnabled());
    EXPECT_TRUE(w->logProcPage->txtLowDiskShutdown->isEnabled());
    EXPECT_EQ(w->lockPage->txtLockOutPeriod->maxLength(), 2);
    EXPECT_TRUE(w->generalPage->lblAutoLogon->text().startsWith(QStringLiteral("Automatic Logon cannot be set on this computer: ")));
    w->SelectPage(QStringLiteral("LOGPROC"));
    testsupport::saveScreenshot(w.get(), QStringLiteral("frmOptions"), QStringLiteral("LOGPROC-lowdisk-off"));
    // Unlike setChecked, click() also sends the clicked signal, as a user's click would.
    w->logProcPage->chkCheckLowDiskSpace->click();
    EXPECT_TRUE(w->logProcPage->txtLogWarnLevel->isEnabled());

    // Keys typed anywhere count as activity; letters do not reach a number box.
    const int before = host->touched;
    // Both keys count as activity, though only the 5 is taken: the loaded 100 becomes 1005.
    QTest::keyClicks(w->logProcPage->txtLowDiskShutdown, QStringLiteral("x5"));
    EXPECT_EQ(host->touched, before + 2);
    EXPECT_EQ(w->logProcPage->txtLowDiskShutdown->text(), QStringLiteral("1005"));
}

TEST_F(OptionsWindowTest, GridEditorTakesEnterAndTheSelectionUpwards)
{
    // Unit 1 is set up before the window loads it, and its page is hardwarePage[0].
    HardwareAPI::Unit(1).CardType = 3;
    HardwareAPI::Unit(1).ComPortNo = 1;
    auto w = open();
    w->SelectPage(QStringLiteral("HARDWARE1"));
    QTableWidget* grid = w->hardwarePage[0]->grdLineProp;
    ASSERT_EQ(grid->rowCount(), 8);
    // The current cell comes first, because setting it would undo a selection made earlier. Grid
    // rows count from zero, so cells 2 to 5 are rows 3 to 6.
    grid->setCurrentCell(5, 1);
    grid->setRangeSelected(QTableWidgetSelectionRange(2, 1, 5, 1), true);   // rows 3 to 6, current row 6
    // The first key goes to the grid, which opens the editor with it. The rest is typed into the
    // editor, and M with ic makes Mic.
    QTest::keyClicks(grid, QStringLiteral("M"));
    ASSERT_TRUE(w->txtInput->isVisible());
    QTest::keyClicks(w->txtInput, QStringLiteral("ic"));
    testsupport::saveScreenshot(w.get(), QStringLiteral("frmOptions"), QStringLiteral("HARDWARE1-editor"));
    QTest::keyClick(w->txtInput, Qt::Key_Return);
    EXPECT_TRUE(w->isVisible());   // Enter went to the editor, not to OK
    EXPECT_EQ(w->result(), 0);
    EXPECT_FALSE(w->txtInput->isVisible());
    for (int r = 3; r <= 6; ++r)
        EXPECT_EQ(grid->item(r - 1, 1)->text(), QStringLiteral("Mic")) << r;
    // Row 2 lies just above the selection and must stay empty.
    EXPECT_EQ(grid->item(1, 1)->text(), QString());
    EXPECT_EQ(HardwareAPI::Unit(1).Lines[3].Description, QString());   // not before Apply

    // Esc leaves the cell as it was.
    grid->setCurrentCell(0, 1);
    // The key opens the editor on row 1 with an x in it, which Esc then throws away.
    QTest::keyClick(grid, Qt::Key_X);
    QTest::keyClick(w->txtInput, Qt::Key_Escape);
    EXPECT_EQ(grid->item(0, 1)->text(), QString());

    QTest::mouseClick(w->cmdApply, Qt::LeftButton);
    EXPECT_EQ(HardwareAPI::Unit(1).Lines[4].Description, QStringLiteral("Mic"));
}

TEST_F(OptionsWindowTest, AdministratorsChangeTheSettingsAtOnce)
{
    host->email.AddAdminAddress(QStringLiteral("Ann"), QStringLiteral("ann@example.org"));
    auto w = open();
    ASSERT_EQ(w->emailPage->lvwAdminAddress->topLevelItemCount(), 1);
    EXPECT_TRUE(w->emailPage->cmdEditAddress->isEnabled());

    // Runs in place of the user while the click below is being handled, so it must be set before
    // the click. Only the name is changed here, and the address keeps what the edit filled in.
    frmEmailAddress::setRunner([](frmEmailAddress& dlg) {
        dlg.txtDisplay->setText(QStringLiteral("Ann Chief"));
        dlg.cmdOK->click();
    });
    w->emailPage->lvwAdminAddress->setCurrentItem(w->emailPage->lvwAdminAddress->topLevelItem(0));
    w->emailPage->cmdEditAddress->click();
    // Administrators are counted from one, while the list's rows start at zero.
    EXPECT_EQ(host->email.AdminDisplayName(1), QStringLiteral("Ann Chief"));

    frmEmailAddress::setRunner([](frmEmailAddress& dlg) {
        dlg.txtDisplay->setText(QStringLiteral("Bob"));
        dlg.txtAddress->setText(QStringLiteral("bob@example.org"));
        dlg.cmdOK->click();
    });
    w->emailPage->cmdAddAddr->click();
    EXPECT_EQ(host->email.AdminAddressCount(), 2);
    w->SelectPage(QStringLiteral("EMAIL"));
    testsupport::saveScreenshot(w.get(), QStringLiteral("frmOptions"), QStringLiteral("EMAIL-admins"));
    w->cmdCancel->click();   // the edits stay in the program's settings
    EXPECT_EQ(host->email.AdminDisplayName(1), QStringLiteral("Ann Chief"));

    // A second window on the same host shows the edits that the cancelled one left behind.
    auto again = open();
    for (int i = 0; i < 2; ++i) {
        // Row 0 both times, as the second administrator moves up once the first is removed.
        again->emailPage->lvwAdminAddress->setCurrentItem(again->emailPage->lvwAdminAddress->topLevelItem(0));
        again->emailPage->cmdRemoveAdmin->click();
    }
    EXPECT_EQ(host->email.AdminAddressCount(), 0);
    EXPECT_FALSE(again->emailPage->cmdEditAddress->isEnabled());
    EXPECT_FALSE(again->emailPage->cmdRemoveAdmin->isEnabled());

    // Adding one again enables both buttons and selects the first row.
    frmEmailAddress::setRunner([](frmEmailAddress& dlg) {
        dlg.txtDisplay->setText(QStringLiteral("Cy"));
        dlg.txtAddress->setText(QStringLiteral("cy@example.org"));
        dlg.cmdOK->click();
    });
    again->emailPage->cmdAddAddr->click();
    EXPECT_TRUE(again->emailPage->cmdEditAddress->isEnabled());
    EXPECT_TRUE(again->emailPage->cmdRemoveAdmin->isEnabled());
    // Checked before its index is taken, because a missing item would only show as -1.
    ASSERT_NE(again->emailPage->lvwAdminAddress->currentItem(), nullptr);
    EXPECT_EQ(again->emailPage->lvwAdminAddress->indexOfTopLevelItem(again->emailPage->lvwAdminAddress->currentItem()), 0);
}

TEST_F(OptionsWindowTest, TestEmailWithoutTheSendingProgramGoesToTheErrorList)
{
    host->email.AddAdminAddress(QStringLiteral("Ann"), QStringLiteral("ann@example.org"));
    host->email.AddAdminAddress(QStringLiteral("Bob"), QStringLiteral("bob@example.org"));
    auto w = open();
    w->emailPage->cmdTestEmail->click();
    // An empty server is refused with a box before anything is started.
    EXPECT_EQ(boxes, QStringList{QStringLiteral("You must provide an email server!")});
    // One blank is enough to get past the check for an empty server. The two administrators are
    // then tried separately, which gives two errors.
    w->emailPage->txtEmailServer->setText(QStringLiteral(" "));
    w->emailPage->txtEmailFrom->setText(QStringLiteral("logger@example.org"));
    w->emailPage->cmdTestEmail->click();
    // Said as the starts are answered.
    ASSERT_TRUE(testsupport::pollUntil([&] { return host->errors.size() == 2; }, 30000)) << host->errors.size();
    // The answers can come in either order, so they are sorted before the first is taken as Ann's.
    host->errors.sort();
    EXPECT_TRUE(host->errors[0].startsWith(QStringLiteral("Unable to send notification email to Ann <ann@example.org> (")));
}

// The test e-mail goes out through the server and sender typed on the page, not the stored ones.
TEST_F(OptionsWindowTest, TestEmailUsesTheTypedServerAndSender)
{
    host->email.Server = QStringLiteral("stored.example.org");
    host->email.FromAddress = QStringLiteral("stored@example.org");
    host->email.AddAdminAddress(QStringLiteral("Ann"), QStringLiteral("ann@example.org"));
    host->email.AddAdminAddress(QStringLiteral("Bob"), QStringLiteral("bob@example.org"));
    // A sending program that records its arguments, one file per started copy.
    const QString bin = testsupport::makeTempFolder(QStringLiteral("sender"));
    host->senderProgram = bin + QStringLiteral("/postrunner");
    {
        QFile script(host->senderProgram);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Each copy writes its arguments one per line to a file with its process number in the
        // name, so two copies do not collide. The file gets its .args ending only when it is
        // complete, so the polling below cannot read half of one.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.$$.tmp\" && mv \"$0.$$.tmp\" \"$0.$$.args\"\n");
        script.close();
        // Without the owner's execute bit the script could not be started.
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    auto w = open();
    EXPECT_EQ(w->emailPage->txtEmailServer->text(), QStringLiteral("stored.example.org"));
    w->emailPage->txtEmailServer->setText(QStringLiteral("typed.example.org:2525"));
    w->emailPage->txtEmailFrom->setText(QStringLiteral("typed@example.org"));
    w->emailPage->cmdTestEmail->click();
    EXPECT_TRUE(host->errors.isEmpty()) << host->errors.join(QLatin1Char('\n')).toStdString();

    QStringList runs;
    // One run per administrator is expected, and the runs finish in their own time.
    ASSERT_TRUE(testsupport::pollUntil([&] {
        runs = QDir(bin).entryList({QStringLiteral("*.args")}, QDir::Files);
        return runs.size() >= 2;
    }, 10000)) << runs.size();
    QStringList to;
    for (const QString& run : runs) {
        QFile f(bin + QLatin1Char('/') + run);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList args = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The number is asserted first, since args[2] is read below.
        ASSERT_EQ(args.size(), 3) << args.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(args[0], QStringLiteral("/server:typed.example.org:2525"));
        ASSERT_TRUE(args[2].startsWith(QStringLiteral("/file:")));
        // Six characters are cut off, the length of "/file:", which leaves the message's path.
        QFile message(args[2].mid(6));
        ASSERT_TRUE(message.open(QIODevice::ReadOnly)) << args[2].toStdString();
        const QByteArray text = message.readAll();
        EXPECT_TRUE(text.contains("<typed@example.org>")) << text.left(400).toStdString();
        EXPECT_FALSE(text.contains("stored@example.org"));
        to << QString::fromLatin1(text).section(QStringLiteral("To: "), 1, 1).section(QStringLiteral("\r\n"), 0, 0);
    }
    // The file names carry process numbers, so their order says nothing about the recipients.
    to.sort();
    EXPECT_EQ(to, (QStringList{QStringLiteral("Ann <ann@example.org>"), QStringLiteral("Bob <bob@example.org>")}));
    // Nothing was stored by the test.
    EXPECT_EQ(host->email.Server, QStringLiteral("stored.example.org"));
    EXPECT_EQ(host->email.FromAddress, QStringLiteral("stored@example.org"));
}

TEST_F(OptionsWindowTest, SerialSourcesAddCancelAndRemove)
{
    auto w = open();
    EXPECT_FALSE(w->serialPage->cmdEditSerial->isEnabled());
    frmSerialSource::setRunner([](frmSerialSource& dlg) { dlg.cmdCancel->click(); });
    emit w->serialPage->cmdAddSerial->Click();
    EXPECT_EQ(w->serialPage->lvwSerial->topLevelItemCount(), 0);
    // The new source was already in the model while the dialog ran, so cancelling has to take it
    // out again.
    EXPECT_TRUE(w->Model().serialSources.isEmpty());

    int n = 0;
    // The counter goes up in the first line and is used again for the port. The first run names
    // "Source 1" and picks entry 2, which the list shows as COM3.
    frmSerialSource::setRunner([&n](frmSerialSource& dlg) {
        dlg.txtName->setText(QStringLiteral("Source %1").arg(++n));
        dlg.cboPortType->setCurrentIndex(0);
        dlg.cboCOM->setCurrentIndex(n + 1);
        dlg.cmdOK->click();
    });
    for (int i = 0; i < 3; ++i)
        emit w->serialPage->cmdAddSerial->Click();
    ASSERT_EQ(w->serialPage->lvwSerial->topLevelItemCount(), 3);
    EXPECT_EQ(w->serialPage->lvwSerial->topLevelItem(0)->text(1), QStringLiteral("COM3"));
    // The redraw after the last add left no current row, and Remove does nothing without one.
    w->serialPage->lvwSerial->setCurrentItem(w->serialPage->lvwSerial->topLevelItem(0));
    emit w->serialPage->cmdRemoveSerial->Click();
    ASSERT_EQ(w->serialPage->lvwSerial->topLevelItemCount(), 2);
    EXPECT_EQ(w->serialPage->lvwSerial->topLevelItem(0)->text(0), QStringLiteral("Source 2"));
    EXPECT_EQ(w->serialPage->lvwSerial->topLevelItem(1)->text(0), QStringLiteral("Source 3"));
    w->SelectPage(QStringLiteral("SERIAL"));
    testsupport::saveScreenshot(w.get(), QStringLiteral("frmOptions"), QStringLiteral("SERIAL-two"));
    // At rest (no pointer over them) the command buttons draw their raised border: a top edge
    // lighter and a bottom edge darker than the face between.
    for (HoverCommand* b : {w->serialPage->cmdAddSerial, w->serialPage->cmdEditSerial, w->serialPage->cmdRemoveSerial, w->backupPage->cmdBackupRestore}) {
        SCOPED_TRACE(b->Caption().toStdString());
        // Drawn into an image, so the colours do not depend on where the pointer is.
        const QImage face = b->renderFace();
        const int x = face.width() / 2;
        // Taken near the left edge at half height, to read the plain face and not the caption.
        const QRgb middle = face.pixel(3, face.height() / 2);
        EXPECT_GT(QColor(face.pixel(x, 0)).lightness(), QColor(middle).lightness());
        EXPECT_LT(QColor(face.pixel(x, face.height() - 1)).lightness(), QColor(middle).lightness());
    }
    QTest::mouseClick(w->cmdOK, Qt::LeftButton);
    EXPECT_EQ(w->result(), int(QDialog::Accepted));
    // Three sources were added and one removed, and only OK brings the count into the store.
    EXPECT_EQ(store().value(kCapture + QStringLiteral("\\Serial"), QStringLiteral("SourceCount"))->toInt(), 2);
}

TEST_F(OptionsWindowTest, ARefusalKeepsTheWindowOnItsPage)
{
    auto w = open();
    // Set directly, as typed letters would be dropped by the number box.
    w->logProcPage->txtLogWarnLevel->setText(QStringLiteral("abc"));
    QTest::mouseClick(w->cmdOK, Qt::LeftButton);
    EXPECT_TRUE(w->isVisible());
    // The window opened on the list of child nodes, so the refusal itself brought up the page with
    // the bad value.
    EXPECT_EQ(w->CurrentPage(), w->Page(QStringLiteral("LOGPROC")));
    // This warning goes through the host and not the message box handler. value(0) gives an empty
    // text if no warning came, so the test fails without reading past the list.
    EXPECT_EQ(host->boxes.value(0), QStringLiteral("warn:The Log Diskspace warning level must be at least 1GB!"));
}

TEST_F(OptionsWindowTest, DirectoryBrowserAnswersThroughTheHook)
{
    ShellDialogs::SetHook([](const ShellDialogRequest& r) {
        ShellDialogAnswer a;
        // Accepted only under the expected title, so a wrong title would leave the folder
        // unchanged.
        a.accepted = r.title == QLatin1String("Select the folder for the System Directory");
        a.path = QStringLiteral("/srv/directory");
        return a;
    });
    auto w = open();
    emit w->directoryPage->cmdDirectoryBrowse->Click();
    EXPECT_EQ(w->directoryPage->lblDirectoryFolder->text(), QStringLiteral("/srv/directory"));
    // TearDown does not take this hook out, so the test does it.
    ShellDialogs::SetHook({});
}

TEST_F(OptionsWindowTest, ColourChooserColoursTheSelectionEitherWay)
{
    HardwareAPI::Unit(2).CardType = 3;
    HardwareAPI::Unit(2).ComPortNo = 2;
    // Starts at a value the chooser is not expected to be given, so a hook that was not called
    // shows up below.
    qint32 offered = -2;
    ShellDialogs::SetHook([&offered](const ShellDialogRequest& r) {
        ShellDialogAnswer a;
        offered = r.colour;
        a.accepted = true;
        // Red sits in the lowest byte here, the reverse of Qt's own order, and has to arrive as
        // QColor(255, 0, 0).
        a.colour = 0x0000FF;   // red
        return a;
    });
    auto w = open();
    w->SelectPage(QStringLiteral("HARDWARE2"));
    QTableWidget* grid = w->hardwarePage[1]->grdLineProp;
    // The current cell is the top of this selection and the bottom of the next one, so both
    // directions of dragging are covered.
    grid->setCurrentCell(4, 2);   // row 5, then dragged down to row 8
    grid->setRangeSelected(QTableWidgetSelectionRange(4, 2, 7, 2), true);
    // A click in column 2 opens the colour chooser, while one in column 3 sets the Y mark without
    // it.
    emit grid->cellClicked(4, 2);
    grid->clearSelection();
    grid->setCurrentCell(2, 3);   // row 3 dragged up to row 1: the L column
    grid->setRangeSelected(QTableWidgetSelectionRange(0, 3, 2, 3), true);
    emit grid->cellClicked(2, 3);
    ShellDialogs::SetHook({});
    EXPECT_EQ(offered, 0);
    // Runs over all eight rows, so a row changed outside its selection fails too.
    for (int r = 1; r <= 8; ++r) {
        EXPECT_EQ(grid->item(r - 1, 2)->background().color() == QColor(255, 0, 0), r >= 5) << r;
        EXPECT_EQ(grid->item(r - 1, 3)->text(), r <= 3 ? QStringLiteral("Y") : QString()) << r;
    }
    testsupport::saveScreenshot(w.get(), QStringLiteral("frmOptions"), QStringLiteral("HARDWARE2-coloured"));
    w->cmdCancel->click();   // nothing reaches the table
    EXPECT_EQ(HardwareAPI::Unit(2).Lines[5].Colour, 0);
}

TEST_F(OptionsWindowTest, RestoreButtonRestoresTheChosenBackup)
{
    store().setValue(kCapture + QStringLiteral("\\Logger1"), QStringLiteral("Name"), QStringLiteral("Before"));
    QString folder;
    {
        // The block ends the backup object before the window opens, and only the folder's name is
        // kept.
        CBackup backup;
        ASSERT_TRUE(backup.CreateNewBackup());
        folder = backup.LastBackupFolder();
    }
    store().setValue(kCapture + QStringLiteral("\\Logger1"), QStringLiteral("Name"), QStringLiteral("After"));
    // Written after the backup was made, so it is missing there. A restore that only wrote values
    // back would leave it in the store.
    store().setValue(kCapture + QStringLiteral("\\Backup"), QStringLiteral("Expiry"), 30);
    QString prompt;
    ShellDialogs::SetHook([&](const ShellDialogRequest& r) {
        prompt = r.title;
        ShellDialogAnswer a;
        a.accepted = true;
        a.path = folder;
        return a;
    });
    auto w = open();
    emit w->backupPage->cmdBackupRestore->Click();
    ShellDialogs::SetHook({});
    EXPECT_EQ(prompt, QStringLiteral("Select the backup to restore from:"));
    EXPECT_EQ(store().value(kCapture + QStringLiteral("\\Logger1"), QStringLiteral("Name"))->toString(), QStringLiteral("Before"));
    // The page keeps showing what it loaded; only the store went back.
    EXPECT_FALSE(store().value(kCapture + QStringLiteral("\\Backup"), QStringLiteral("Expiry")).has_value());
    EXPECT_EQ(w->backupPage->txtBackupExpiry->text(), QStringLiteral("30"));
}

TEST_F(OptionsWindowTest, LockPasswordIsStoredAsAHashAndEmptySwitchesItOff)
{
    // One answer for each click, in this order: "*" stands for a cancelled dialog, a text is the
    // new password and an empty text removes it.
    QStringList answers = {QStringLiteral("*"), QStringLiteral("SECRET"), QString()};
    hooks.changeLockPassword = [&answers](QWidget*) { return answers.takeFirst(); };
    LockPassword::Store(QStringLiteral("OLD"));
    auto w = open();
    ASSERT_TRUE(w->lockPage->cmdSetLockPass->isEnabled());
    w->lockPage->cmdSetLockPass->click();   // cancelled
    EXPECT_TRUE(boxes.isEmpty());
    // Cancelling must leave the old password working.
    EXPECT_TRUE(LockPassword::VerifyAndUpgrade(QStringLiteral("OLD")));
    w->lockPage->cmdSetLockPass->click();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Your Lock Password has been successfully changed")});
    // Read straight from the store, to see the form in which the password is kept.
    const QString stored = store().value(SettingsKeys::kProductKey,
                                         QString::fromLatin1(LockPassword::kValueName))->toString();
    EXPECT_TRUE(LockPassword::IsHash(stored));
    EXPECT_FALSE(stored.contains(QLatin1String("SECRET")));
    EXPECT_TRUE(LockPassword::Matches(QStringLiteral("SECRET"), stored));
    w->lockPage->cmdSetLockPass->click();   // empty: no password any more
    // Removing the password is confirmed with a box as well.
    EXPECT_EQ(boxes.size(), 2);
    EXPECT_FALSE(LockPassword::IsSet());

    // Without this hook there is nothing to ask for a password with, so a window opened now greys
    // the button.
    hooks.changeLockPassword = {};
    auto without = open();
    EXPECT_FALSE(without->lockPage->cmdSetLockPass->isEnabled());
}

} // namespace
