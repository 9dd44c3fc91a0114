// Automatic logon through GDM and LightDM settings files in a temporary root folder.
#include "capture/options/core/autologonprovider.h"

#include "platform/registry/registrystore.h"
#include "shared/general/settingskeys.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tests build a temporary root folder holding a display manager file and a settings file as the
// case needs, point an AutoLogonProvider at it, and compare what Read and Write report with the
// exact bytes left on disk. The fixture supplies a new folder and clears the stored automatic
// logon key before each test. Input files are written with this helper, which makes missing parent
// folders first, and read back with `get`. A failed assertion in here ends only the helper, not
// the test that called it.
void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray get(const QString& path)
{
    QFile f(path);
    // The marker text lets a comparison tell a file that cannot be opened from one that is empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The commented login keys are bait: a reader that ignored the `#` would report user1 as logged on
// automatically. The `[daemon]` heading must occur only once, because the expected text is built
// with a replace that changes every match.
const QByteArray kGdmConf =
    "# GDM configuration storage\n"
    "#\n"
    "# See /usr/share/gdm/gdm.schemas for a list of available options.\n"
    "\n"
    "[daemon]\n"
    "# Uncomment the line below to force the login screen to use Xorg\n"
    "#WaylandEnable=false\n"
    "\n"
    "# Enabling automatic login\n"
    "#  AutomaticLoginEnable = true\n"
    "#  AutomaticLogin = user1\n"
    "\n"
    "[security]\n"
    "\n"
    "[debug]\n"
    "# Uncomment the line below to turn on debugging\n"
    "#Enable=true\n";

class AutoLogonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = testsupport::makeTempFolder(QStringLiteral("root"));
        // This key lives in the process-wide store and not under `root`, so a new folder alone
        // would not reset it.
        platform::RegistryStore::instance().deleteKey(SettingsKeys::kAutoLogonKey);
    }
    // The text is written as given, so tests can pass a path with or without a newline at its end.
    void manager(const QByteArray& program) { put(root + "/etc/X11/default-display-manager", program); }
    QString root;
};

TEST_F(AutoLogonTest, GdmIsSwitchedOnAndOffKeepingEveryOtherLine)
{
    manager("/usr/sbin/gdm3\n");
    put(root + "/etc/gdm3/daemon.conf", kGdmConf);
    ::chmod(QFile::encodeName(root + "/etc/gdm3/daemon.conf").constData(), 0640);
    AutoLogonProvider p(root);
    AutoLogonProvider::Status s = p.Read();
    EXPECT_TRUE(s.available);
    EXPECT_FALSE(s.enabled);   // the commented lines do not count
    EXPECT_EQ(AutoLogonProvider::StatusText(s), QStringLiteral("This computer is not configured to automatically Logon to the desktop"));
    EXPECT_TRUE(p.ShouldDisplay());

    QString reason;
    // The spaces round the name must be trimmed: both the file and Read are expected to give plain
    // `studio`.
    ASSERT_TRUE(p.Write(true, QStringLiteral("  studio "), &reason)) << reason.toStdString();
    // each missing key goes right below the heading, so the later one comes first
    QByteArray expected = kGdmConf;
    expected.replace("[daemon]\n", "[daemon]\nAutomaticLogin=studio\nAutomaticLoginEnable=true\n");
    EXPECT_EQ(get(root + "/etc/gdm3/daemon.conf"), expected);
    struct stat st {};
    ::stat(QFile::encodeName(root + "/etc/gdm3/daemon.conf").constData(), &st);
    // The file was set to 0640 before the write, and rewriting it must not change that. The mask
    // drops the file type bits that stat also returns.
    EXPECT_EQ(int(st.st_mode & 0777), 0640);
    s = p.Read();
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.user, QStringLiteral("studio"));
    EXPECT_EQ(AutoLogonProvider::StatusText(s), QStringLiteral("This computer will automatically Logon to the desktop as 'studio'"));
    EXPECT_FALSE(p.ShouldDisplay());

    ASSERT_TRUE(p.Write(false, QString(), &reason));
    // Matches only the line Write added, since the commented one has spaces round its equals sign.
    // The user line is expected to stay when logon is switched off.
    expected.replace("AutomaticLoginEnable=true", "AutomaticLoginEnable=false");
    EXPECT_EQ(get(root + "/etc/gdm3/daemon.conf"), expected);
    EXPECT_FALSE(p.Read().enabled);
    QDir dir(root + "/etc/gdm3");
    // Hidden entries are listed as well, so a temporary or spare copy left beside the settings
    // file would fail here.
    EXPECT_EQ(dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"daemon.conf"});
}

TEST_F(AutoLogonTest, LightDmSeatSectionCarriesTheUser)
{
    manager("/usr/sbin/lightdm");
    // One CRLF among bare LF lines, no newline at the end and a commented key in another section:
    // the byte comparisons below catch a writer that evens out line endings or edits the wrong
    // line.
    const QByteArray conf = "[LightDM]\r\n#autologin-user=\n[Seat:*]\ngreeter-session=example\nautologin-user=\n[XDMCPServer]\nenabled=false";
    put(root + "/etc/lightdm/lightdm.conf", conf);
    AutoLogonProvider p(root);
    EXPECT_FALSE(p.Read().enabled);
    QString reason;
    ASSERT_TRUE(p.Write(true, QStringLiteral("news"), &reason));
    QByteArray expected = conf;
    // The leading newline in the pattern keeps `#autologin-user=` out of the match, because there
    // a `#` stands before the name.
    expected.replace("\nautologin-user=\n", "\nautologin-user=news\n");
    EXPECT_EQ(get(root + "/etc/lightdm/lightdm.conf"), expected);
    EXPECT_EQ(p.Read().user, QStringLiteral("news"));
    ASSERT_TRUE(p.Write(false, QString(), &reason));
    // Switching off empties the value and keeps the line, which gives back exactly the starting
    // bytes.
    EXPECT_EQ(get(root + "/etc/lightdm/lightdm.conf"), conf);

    // A file without the section gets it at the end.
    put(root + "/etc/lightdm/lightdm.conf", "[LightDM]\nx=1");
    ASSERT_TRUE(p.Write(true, QStringLiteral("news"), &reason));
    // The last line had no newline, so one must be added before the heading, or `x=1` would run
    // into `[Seat:*]`.
    EXPECT_EQ(get(root + "/etc/lightdm/lightdm.conf"), QByteArray("[LightDM]\nx=1\n[Seat:*]\nautologin-user=news\n"));
}

TEST_F(AutoLogonTest, UnavailableSetupsSayWhy)
{
    const struct { const char* what; const char* managerFile; const char* reasonStart; } cases[] = {
        {"no manager", nullptr, "no display manager"},
        {"another manager", "/usr/bin/sddm\n", "the display manager \"sddm\" is not supported"},
    };
    for (const auto& c : cases) {
        // Called by hand to give each case an empty root; otherwise a manager file from one case
        // would still be there in the next.
        SetUp();
        if (c.managerFile)
            manager(c.managerFile);
        AutoLogonProvider p(root);
        const AutoLogonProvider::Status s = p.Read();
        EXPECT_FALSE(s.available) << c.what;
        EXPECT_TRUE(s.reason.startsWith(QLatin1String(c.reasonStart))) << s.reason.toStdString();
        EXPECT_TRUE(AutoLogonProvider::StatusText(s).startsWith(
            QStringLiteral("Automatic Logon cannot be set on this computer: "))) << c.what;
        EXPECT_FALSE(p.ShouldDisplay()) << c.what;
        QString reason;
        EXPECT_FALSE(p.Write(true, QStringLiteral("studio"), &reason)) << c.what;
        // Write must refuse with the very text that Read gave as its reason.
        EXPECT_EQ(reason, s.reason);
    }
}

TEST_F(AutoLogonTest, AFileThatCannotBeWrittenIsReported)
{
    manager("/usr/sbin/gdm3");
    // A folder where the settings file belongs: refused on any account.
    QDir().mkpath(root + "/etc/gdm3/daemon.conf");
    AutoLogonProvider p(root);
    QString reason;
    EXPECT_FALSE(p.Write(true, QStringLiteral("studio"), &reason));
    EXPECT_TRUE(reason.contains(QLatin1String("daemon.conf"))) << reason.toStdString();

    if (::geteuid() != 0) {   // the owner's missing write right holds only for other accounts
        QDir(root + "/etc/gdm3/daemon.conf").removeRecursively();
        put(root + "/etc/gdm3/daemon.conf", kGdmConf);
        ::chmod(QFile::encodeName(root + "/etc/gdm3").constData(), 0555);
        // Mode 0555 on the folder forbids creating or renaming entries in it, although the file
        // itself may still be writable. Write is expected to fail here, so it must depend on
        // changing the folder and not merely on overwriting the file in place.
        EXPECT_FALSE(p.Write(true, QStringLiteral("studio"), &reason));
        EXPECT_TRUE(reason.contains(QLatin1String("daemon.conf"))) << reason.toStdString();
        EXPECT_EQ(get(root + "/etc/gdm3/daemon.conf"), kGdmConf);
        ::chmod(QFile::encodeName(root + "/etc/gdm3").constData(), 0755);
    }
}

TEST_F(AutoLogonTest, UserNamesThatWouldBreakTheFileAreRefused)
{
    manager("/usr/sbin/gdm3");
    put(root + "/etc/gdm3/daemon.conf", kGdmConf);
    AutoLogonProvider p(root);
    // The third name holds a newline, which would put `AutomaticLogin=root` on a line of its own
    // in the settings file.
    for (const char* name : {"", "a b", "x\nAutomaticLogin=root", "a=b", "[daemon]"}) {
        QString reason;
        EXPECT_FALSE(p.Write(true, QString::fromLatin1(name), &reason)) << name;
    }
    // Compared after all the names, so a refusal that had already touched the file would show up
    // too.
    EXPECT_EQ(get(root + "/etc/gdm3/daemon.conf"), kGdmConf);
}

TEST_F(AutoLogonTest, NoReminderSilencesTheStartUpPrompt)
{
    manager("/usr/sbin/gdm3");
    AutoLogonProvider p(root);   // GDM without its file yet: available, off
    EXPECT_TRUE(p.ShouldDisplay());
    // A static call that changes the stored choice, not `p`: the provider made earlier must pick
    // it up at its next ShouldDisplay.
    AutoLogonProvider::SetNoReminder(true);
    EXPECT_EQ(AutoLogonProvider::NoReminder(), 1);
    EXPECT_FALSE(p.ShouldDisplay());
    AutoLogonProvider::SetNoReminder(false);
    EXPECT_TRUE(p.ShouldDisplay());
}

} // namespace
