// Settings backup: the protected list, expiry on a simulated clock, and the restore round trip.
#include "capture/options/core/cbackup.h"

#include "platform/clock/clock.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/capturefolders.h"
#include "shared/general/settingskeys.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Drives CBackup against a temporary data folder, a temporary backup folder and the process-wide
// settings store, with the clock set by hand so that folder names and ages are exact. The fixture
// ties these together before each test: an environment variable names the data folder, the stored
// Path names the backup folder, and both static handlers are cleared. A CBackup starts from the
// stored values, so tests prepare the store before making one. Backup tests then look at the
// protected list and the copied files, and restore tests compare the store and the data folder
// with their earlier state.
const QString kCapture = SettingsKeys::kCaptureKey;
const QString kBackup = SettingsKeys::kBackupKey;

platform::RegistryStore& store() { return platform::RegistryStore::instance(); }

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so tests check absence with QFileInfo::exists
    // instead.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeText(const QString& path, const QByteArray& bytes)
{
    // Making the parent folders first lets one call build a whole backup folder together with its
    // file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

int modeOf(const QString& path)
{
    struct stat st {};
    // lstat looks at a link itself and not at its target. The mask keeps the setuid, setgid and
    // sticky bits, so an exact 0700 also means that none of them is set, and -1 for a missing path
    // matches no mode.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

class BackupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_data = testsupport::makeTempFolder(QStringLiteral("data"));
        qputenv("ARVO_CAPTURE_DATA", QFile::encodeName(m_data));
        store().deleteKey(kCapture);
        store().setValue(kCapture, QStringLiteral("Version"), 4);
        m_backups = testsupport::makeTempFolder(QStringLiteral("backups"));
        store().setValue(kBackup, QStringLiteral("Path"), m_backups);
        // With the clock's zone and the simulated time both in UTC, the machine's own zone cannot
        // shift a folder name: noon here gives `20260310 120000`.
        platform::Clock::setTimeZone(QTimeZone::utc());
        setNow(QDate(2026, 3, 10), QTime(12, 0, 0));
        CBackup::SetFolderChooser({});
        CBackup::SetNoticeHandler({});
    }
    void TearDown() override
    {
        // The handlers are static and outlive the test. Lambdas set by the restore tests hold
        // references to local variables, so a later call through one left behind would reach
        // objects that are gone.
        CBackup::SetFolderChooser({});
        CBackup::SetNoticeHandler({});
        platform::Clock::setSystem();
        qunsetenv("ARVO_CAPTURE_DATA");
    }
    static void setNow(QDate d, QTime t) { platform::Clock::setSimulated(QDateTime(d, t, QTimeZone::utc())); }
    static QString protectedList()
    {
        return RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, kBackup, QStringLiteral("ProtectedBackups"), QStringLiteral("<none>"));
    }
    QString m_data;
    QString m_backups;
};

TEST_F(BackupTest, LoadsDefaultsAndSavesTheThreeFields)
{
    // Removes the Path that the fixture stored, so that the built-in defaults show.
    store().deleteKey(kBackup);
    {
        CBackup b;
        EXPECT_EQ(b.Path(), m_data + QStringLiteral("/Arvo Backup"));
        EXPECT_EQ(b.SmallestSet(), 3);
        EXPECT_EQ(b.Expiry(), 7);
        b.setPath(m_backups);
        b.setSmallestSet(5);
        b.setExpiry(30);
        EXPECT_FALSE(store().keyExists(kBackup));   // nothing stored before Save
        b.Save();
    }
    CBackup again;
    EXPECT_EQ(again.Path(), m_backups);
    EXPECT_EQ(again.SmallestSet(), 5);
    EXPECT_EQ(again.Expiry(), 30);
    // The type is checked as well, because a number stored as text could still be converted to 5
    // on reading.
    EXPECT_EQ(store().value(kBackup, QStringLiteral("SmallestSet"))->typeId(), QMetaType::Int);
}

TEST_F(BackupTest, ProtectedListFollowsSmallestSet)
{
    // Each step: the SmallestSet in force, then the list expected after one more backup.
    const struct { int smallest; const char* list; } steps[] = {
        {3, "20260310 120000;;"},
        {3, "20260310 120100;20260310 120000;"},
        {3, "20260310 120200;20260310 120100;20260310 120000"},
        {3, "20260310 120300;20260310 120200;20260310 120100"},
        {5, "20260310 120400;20260310 120300;20260310 120200;20260310 120100;"},
        {3, "20260310 120500;20260310 120400;20260310 120300;20260310 120200;20260310 120100"},
    };
    int minute = 0;
    // The newest name comes first and unused places stay as bare separators, so one backup with a
    // smallest set of 3 gives a name and two semicolons. Raising it to 5 adds places but does not
    // bring back the dropped 12:00 backup. Going back to 3 still leaves five names after the last
    // step, so lowering the number does not shorten the list there.
    for (const auto& step : steps) {
        // Folder names are exact to the second, so each step moves on a minute to get a name of
        // its own.
        setNow(QDate(2026, 3, 10), QTime(12, minute++, 0));
        CBackup b;
        // Set without Save: the backup must use the object's own number and not the stored one,
        // while the list passes from step to step through the store.
        b.setSmallestSet(step.smallest);
        ASSERT_TRUE(b.CreateNewBackup()) << b.LastError().toStdString();
        EXPECT_EQ(protectedList(), QString::fromLatin1(step.list)) << "SmallestSet " << step.smallest;
    }
}

TEST_F(BackupTest, SmallestSetBelowOneStillRecordsTheNewestBackup)
{
    for (int n : {0, -2}) {
        store().deleteValue(kBackup, QStringLiteral("ProtectedBackups"));
        // Seconds 10 and 8 for the two rounds, so that their folders in the shared backup path do
        // not clash.
        setNow(QDate(2026, 3, 10), QTime(13, 0, 10 + n));
        CBackup b;
        b.setSmallestSet(n);
        ASSERT_TRUE(b.CreateNewBackup());
        // The list is the bare name without a separator, as if the smallest set were one.
        EXPECT_EQ(protectedList(), QFileInfo(b.LastBackupFolder()).fileName()) << n;
    }
}

TEST_F(BackupTest, BackupHoldsThePrivateExportAndTheFoldersThatExist)
{
    store().setValue(kCapture + QStringLiteral("\\Email"), QStringLiteral("Password"), QStringLiteral("encoded"));
    writeText(m_data + QStringLiteral("/Remote Access Logs/20260310.log"), "remote line\r\n");
    writeText(m_data + QStringLiteral("/Remote Access Logs/Old/20250101.log"), "older\r\n");
    // A link that leads out of the data folder: the check below expects it to be left out, so that
    // a backup does not take in files from elsewhere.
    QFile::link(QStringLiteral("/etc/passwd"), m_data + QStringLiteral("/Remote Access Logs/link.log"));

    CBackup b;
    const QString exported = store().exportKey(kCapture);   // the list is stored after the export
    ASSERT_TRUE(b.CreateNewBackup()) << b.LastError().toStdString();
    const QString folder = m_backups + QStringLiteral("/20260310 120000");
    EXPECT_EQ(b.LastBackupFolder(), folder);
    const QString reg = folder + QStringLiteral("/ArvoCapture.reg");
    EXPECT_EQ(QString::fromUtf8(readAll(reg)), exported);
    EXPECT_TRUE(readAll(reg).contains("\"Password\"=\"encoded\""));
    // The source files and folders get their modes from the umask, usually more open than this.
    // The owner-only modes must therefore come from the backup itself, down to the nested folder.
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(reg), 0600);
    EXPECT_EQ(readAll(folder + QStringLiteral("/Remote Access Logs/Old/20250101.log")), QByteArray("older\r\n"));
    EXPECT_EQ(modeOf(folder + QStringLiteral("/Remote Access Logs/Old")), 0700);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/Remote Access Logs/20260310.log")), 0600);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Remote Access Logs/link.log")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Directory")));   // none to copy
}

TEST_F(BackupTest, AFailedBackupKeepsTheStoredList)
{
    store().setValue(kBackup, QStringLiteral("ProtectedBackups"), QStringLiteral("a;b;c"));
    writeText(m_backups + QStringLiteral("/plain-file"), "x");
    CBackup b;
    // A plain file in the middle of the path makes the folder impossible to create on any account,
    // root included, so this failure does not hang on access rights.
    b.setPath(m_backups + QStringLiteral("/plain-file/below"));
    EXPECT_FALSE(b.CreateNewBackup());
    EXPECT_FALSE(b.LastError().isEmpty());
    // The list may change only once a backup has succeeded. Updating it earlier would put a failed
    // backup in front and push `c` out, leaving a real backup open to expiry.
    EXPECT_EQ(protectedList(), QStringLiteral("a;b;c"));

    // A missing Path is made.
    b.setPath(m_backups + QStringLiteral("/new/deeper"));
    EXPECT_TRUE(b.CreateNewBackup());
    EXPECT_TRUE(QFileInfo(m_backups + QStringLiteral("/new/deeper/20260310 120000/ArvoCapture.reg")).isFile());
}

TEST_F(BackupTest, ExpiryCountsCalendarDaysAndSparesWhatIsNotOurs)
{
    store().setValue(kBackup, QStringLiteral("ProtectedBackups"), QStringLiteral("20250101 000000;;"));
    const QString outside = testsupport::makeTempFolder(QStringLiteral("outside"));
    writeText(outside + QStringLiteral("/keep.txt"), "keep");
    // Now is 2026-03-10 12:00, Expiry 7.
    const struct { const char* name; bool folder; bool stays; } cases[] = {
        {"20260303 000000", true, true},    // exactly 7 calendar days
        {"20260302 235959", true, false},   // 8 days
        {"20260309 235900", true, true},
        {"20250101 000000", true, true},    // protected
        {"20260317 120000", true, true},    // 7 days ahead
        {"20260320 120000", true, false},   // far in the future
        {"2026030 1200000", true, true},    // not the name form
        {"2026030a 120000", true, true},
        {"20260101 12000", true, true},
        {"Notes", true, true},
        {"20260101 120000", false, true},   // a file, not a folder
        {"20251399 250000", true, true},    // no date
    };
    for (const auto& c : cases) {
        const QString path = m_backups + QLatin1Char('/') + QLatin1String(c.name);
        if (c.folder)
            writeText(path + QStringLiteral("/ArvoCapture.reg"), "x");
        else
            writeText(path, "x");
    }
    // The name is old enough to expire, so the sweep has a reason to act on this entry. Only the
    // target's content is checked afterwards, not whether the link itself stays.
    ASSERT_TRUE(QFile::link(outside, m_backups + QStringLiteral("/20200101 000000")));

    CBackup b;
    // Age is the difference between dates, in either direction. The backup of 2 March at 23:59:59
    // is only seven and a half days old by the clock but 8 by date, so it goes. 17 March lies 7
    // days ahead and stays, while 20 March lies 10 ahead and goes.
    b.CheckBackupExpiry();
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(m_backups + QLatin1Char('/') + QLatin1String(c.name)), c.stays) << c.name;
    EXPECT_EQ(readAll(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));   // a link is never followed
}

TEST_F(BackupTest, ABackupAtMidnightMinusOneIsADayOldAtMidnight)
{
    writeText(m_backups + QStringLiteral("/20260310 235900/ArvoCapture.reg"), "x");
    setNow(QDate(2026, 3, 10), QTime(23, 59, 59));
    {
        CBackup b;
        // Zero allows no change of date. The backup is 59 seconds old here and stays; one second
        // later, at midnight, it counts as a day old and goes.
        b.setExpiry(0);
        b.CheckBackupExpiry();
    }
    EXPECT_TRUE(QFileInfo::exists(m_backups + QStringLiteral("/20260310 235900")));
    setNow(QDate(2026, 3, 11), QTime(0, 0, 0));
    CBackup b;
    b.setExpiry(0);
    b.CheckBackupExpiry();
    EXPECT_FALSE(QFileInfo::exists(m_backups + QStringLiteral("/20260310 235900")));
}

TEST_F(BackupTest, MissingPathDeletesNothing)
{
    CBackup b;
    b.setPath(m_backups + QStringLiteral("/absent"));
    b.CheckBackupExpiry();
    // The expiry check must not make the missing folder as a side effect, although CreateNewBackup
    // does make one.
    EXPECT_FALSE(QFileInfo::exists(m_backups + QStringLiteral("/absent")));
}

TEST_F(BackupTest, RestoreRoundTripBringsBackTheKeyAndBothFolders)
{
    store().setValue(kCapture + QStringLiteral("\\Logger1"), QStringLiteral("Name"), QStringLiteral("Studio"));
    store().setValue(kCapture + QStringLiteral("\\Email"), QStringLiteral("Server"), QStringLiteral("mail.local"));
    writeText(m_data + QStringLiteral("/Remote Access Logs/a.log"), "first");
    writeText(m_data + QStringLiteral("/Directory/default.dir"), "directory v1");
    QString folder;
    {
        CBackup b;
        ASSERT_TRUE(b.CreateNewBackup());
        folder = b.LastBackupFolder();
    }
    const QByteArray exported = readAll(folder + QStringLiteral("/ArvoCapture.reg"));

    // An added key, a changed value and a deleted value: a restore that merely merged the export
    // into the store would leave `Logger2` behind.
    store().setValue(kCapture + QStringLiteral("\\Logger2"), QStringLiteral("Name"), QStringLiteral("Added"));
    store().setValue(kCapture + QStringLiteral("\\Logger1"), QStringLiteral("Name"), QStringLiteral("Renamed"));
    store().deleteValue(kCapture + QStringLiteral("\\Email"), QStringLiteral("Server"));
    writeText(m_data + QStringLiteral("/Remote Access Logs/a.log"), "changed");
    QDir(m_data + QStringLiteral("/Directory")).removeRecursively();

    QString offered;
    CBackup::SetFolderChooser([&](qint64, const QString& prompt, const QString& start) {
        // Joins both arguments into one text, so a single comparison below covers the prompt and
        // the starting folder.
        offered = prompt + QLatin1Char('|') + start;
        return folder;
    });
    CBackup b;
    ASSERT_TRUE(b.RestoreBackup(0)) << b.LastError().toStdString();
    EXPECT_EQ(offered, QStringLiteral("Select the backup to restore from:|") + m_backups);
    // The whole export is compared, so nothing written after the backup may be left over under the
    // capture key.
    EXPECT_EQ(store().exportKey(kCapture).toUtf8(), exported);
    EXPECT_FALSE(store().keyExists(kCapture + QStringLiteral("\\Logger2")));
    EXPECT_EQ(readAll(m_data + QStringLiteral("/Remote Access Logs/a.log")), QByteArray("first"));
    EXPECT_EQ(readAll(m_data + QStringLiteral("/Directory/default.dir")), QByteArray("directory v1"));
}

TEST_F(BackupTest, RestoreRefusesWhatIsNoBackupAndChangesNothing)
{
    store().setValue(kCapture + QStringLiteral("\\Logger1"), QStringLiteral("Name"), QStringLiteral("Kept"));
    writeText(m_data + QStringLiteral("/Directory/default.dir"), "current");
    // A valid beginning with the right first line and key, so the cases built on it are refused
    // for what follows and not for their heading.
    const QString head = QStringLiteral("Arvo registry 1\n\n[HKEY_LOCAL_MACHINE\\") + kCapture + QStringLiteral("]\n");
    // The binary case gives its length, 16 characters for the first line plus 3 bytes, because a
    // plain C string would end at the zero byte.
    const struct { const char* what; const char* reg; QString text; } cases[] = {
        {"no export", nullptr, {}},
        {"binary export", "bin", QString::fromLatin1(QByteArray("Arvo registry 1\n\0\x01\x02", 19))},
        {"foreign key", "foreign", head + QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Elsewhere]\n\"X\"=\"1\"\n")},
        {"bad value type", "type", head + QStringLiteral("\"X\"=hex:01,02\n")},
        {"another format", "other", QStringLiteral("Windows Registry Editor Version 5.00\r\n")},
    };
    for (const auto& c : cases) {
        const QString folder = testsupport::makeTempFolder(QStringLiteral("notbackup"));
        // Gives a careless restore something to copy: if the folders were copied before the export
        // is checked, `current` would be overwritten.
        writeText(folder + QStringLiteral("/Directory/default.dir"), "from the bad folder");
        if (c.reg)
            writeText(folder + QStringLiteral("/ArvoCapture.reg"), c.text.toLatin1());
        // The bytes of the store's own file are compared, which also covers keys outside the
        // capture key.
        const QByteArray before = readAll(store().fileName());
        QString shown;
        CBackup::SetFolderChooser([&](qint64, const QString&, const QString&) { return folder; });
        CBackup::SetNoticeHandler([&](qint64, const QString& text) { shown = text; });
        CBackup b;
        EXPECT_FALSE(b.RestoreBackup(7)) << c.what;
        EXPECT_EQ(shown, QStringLiteral("The chosen folder holds no settings backup.")) << c.what;
        EXPECT_EQ(readAll(store().fileName()), before) << c.what;
        EXPECT_EQ(readAll(m_data + QStringLiteral("/Directory/default.dir")), QByteArray("current")) << c.what;
    }
}

TEST_F(BackupTest, CancelledChooserRestoresNothing)
{
    const QByteArray before = readAll(store().fileName());
    bool asked = false;
    // An empty answer stands for a cancelled choice. `asked` shows that the chooser really ran, so
    // the refusal does not come from a missing one.
    CBackup::SetFolderChooser([&](qint64, const QString&, const QString&) { asked = true; return QString(); });
    CBackup b;
    EXPECT_FALSE(b.RestoreBackup(0));
    EXPECT_TRUE(asked);
    EXPECT_EQ(readAll(store().fileName()), before);
    CBackup::SetFolderChooser({});
    EXPECT_FALSE(b.RestoreBackup(0));   // no chooser: nothing to choose
}

} // namespace
