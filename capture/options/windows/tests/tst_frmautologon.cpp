// The automatic logon dialog on a temporary root folder.
#include "capture/options/windows/frmautologon.h"

#include "platform/registry/registrystore.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/settingskeys.h"
#include "testsupport/qtprinters.h"
#include "testsupport/screenshots.h"
#include "testsupport/testsandbox.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs the automatic logon dialog against a temporary root folder, so the display manager files it
// reads and changes are the ones a test has put there. Each test writes its files, then builds the
// dialog, works its controls and checks the outcome through a new AutoLogonProvider, the file
// itself or the caught message boxes. The put helper creates missing parent folders. Its ASSERT
// leaves only the helper, so the calling test runs on after a failed open.
void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class AutoLogonWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = testsupport::makeTempFolder(QStringLiteral("root"));
        // The "don't show again" choice lives in the registry store and not under the root folder,
        // so one test's choice would reach the next without this.
        platform::RegistryStore::instance().deleteKey(SettingsKeys::kAutoLogonKey);
        // Prompts are collected and answered with OK at once. The handler holds this fixture's
        // address, which is why TearDown has to take it out.
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int, const QString&) {
            boxes << prompt;
            return int(vbOK);
        });
    }
    void TearDown() override { MessageBoxes::SetMsgBoxHandler({}); }
    QString root;
    QStringList boxes;
};

TEST_F(AutoLogonWindowTest, SwitchesGdmOnForTheTypedUser)
{
    // This file names the display manager in use, and with gdm3 the settings go to
    // etc/gdm3/daemon.conf.
    put(root + "/etc/X11/default-display-manager", "/usr/sbin/gdm3\n");
    put(root + "/etc/gdm3/daemon.conf", "[daemon]\n");
    EXPECT_TRUE(frmAutoLogon::ShouldDisplay(root));
    frmAutoLogon dlg(nullptr, root);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Automatic Logon"));
    EXPECT_TRUE(dlg.Label1->text().contains(QLatin1String("the desktop")));
    EXPECT_FALSE(dlg.Label1->text().contains(QLatin1String("Novell")));
    EXPECT_FALSE(dlg.chkAutomaticLogon->isChecked());
    EXPECT_FALSE(dlg.txtUsername->isEnabled());
    EXPECT_FALSE(dlg.txtPassword->isEnabled());
    EXPECT_FALSE(dlg.txtDomain->isEnabled());
    EXPECT_FALSE(dlg.txtPassword->placeholderText().isEmpty());
    testsupport::saveScreenshot(&dlg, QStringLiteral("frmAutoLogon"), QStringLiteral("off"));
    dlg.chkAutomaticLogon->setChecked(true);
    EXPECT_TRUE(dlg.txtUsername->isEnabled());
    // No password or domain is ever asked for: both boxes stay disabled and say why.
    EXPECT_FALSE(dlg.txtPassword->isEnabled());
    EXPECT_FALSE(dlg.txtDomain->isEnabled());
    EXPECT_FALSE(dlg.txtDomain->placeholderText().isEmpty());
    // The blanks around the name are trimmed: "  studio " is stored as "studio".
    dlg.txtUsername->setText(QStringLiteral("  studio "));
    QTest::mouseClick(dlg.cmdOK, Qt::LeftButton);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    // A new provider reads the files again, so this checks what reached the disk and not what the
    // dialog remembers.
    const AutoLogonProvider::Status s = AutoLogonProvider(root).Read();
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.user, QStringLiteral("studio"));
    // Once logon is on there is nothing left to offer.
    EXPECT_FALSE(frmAutoLogon::ShouldDisplay(root));
    QFile written(root + "/etc/gdm3/daemon.conf");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("[daemon]\nAutomaticLogin=studio\nAutomaticLoginEnable=true\n"));
}

TEST_F(AutoLogonWindowTest, ARefusedWriteShowsTheReason)
{
    put(root + "/etc/X11/default-display-manager", "/usr/sbin/lightdm\n");
    // A folder under the file's name fails to open even for root, whom permission bits would not
    // stop.
    QDir().mkpath(root + "/etc/lightdm/lightdm.conf");   // a folder: cannot be written
    frmAutoLogon dlg(nullptr, root);
    dlg.show();
    EXPECT_FALSE(dlg.chkAutomaticLogon->isEnabled());   // not even readable
    EXPECT_TRUE(dlg.lblStatus->text().startsWith(QStringLiteral("Automatic Logon cannot be set on this computer: ")));
    testsupport::saveScreenshot(&dlg, QStringLiteral("frmAutoLogon"), QStringLiteral("unavailable"));

    // The folder has to go first, since put cannot open a file where a folder stands.
    QDir(root + "/etc/lightdm/lightdm.conf").removeRecursively();
    put(root + "/etc/lightdm/lightdm.conf", "[Seat:*]\n");
    frmAutoLogon ok(nullptr, root);
    ok.chkAutomaticLogon->setChecked(true);
    // Here the file is readable, so the dialog allows the attempt. The name with an equals sign is
    // refused on OK, and the reason comes in a box instead of the status label.
    ok.txtUsername->setText(QStringLiteral("a=b"));
    QTest::mouseClick(ok.cmdOK, Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Automatic Logon cannot be set on this computer: ")));
}

TEST_F(AutoLogonWindowTest, DontShowAgainIsStoredAtOnce)
{
    put(root + "/etc/X11/default-display-manager", "/usr/sbin/gdm3\n");
    frmAutoLogon dlg(nullptr, root);
    dlg.show();
    dlg.chkShowAgain->setChecked(true);
    dlg.close();   // the close box writes nothing else
    // Read without a root folder, as the choice is kept in the registry store.
    EXPECT_EQ(AutoLogonProvider::NoReminder(), 1);
    EXPECT_FALSE(AutoLogonProvider(root).Read().enabled);
    // Logon is still off, so the stored choice alone keeps the dialog away.
    EXPECT_FALSE(frmAutoLogon::ShouldDisplay(root));
}

} // namespace
