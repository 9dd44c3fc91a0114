// The options window's Apply: checks in order, refusals that change nothing, and the writes.
#include "capture/options/core/optionsapply.h"

#include "capture/engine/clogrecorder.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/engine/hardware/hardwarecards.h"
#include "capture/options/core/cbackup.h"
#include "capture/options/core/optionsnumbers.h"
#include "capture/options/core/programsettings.h"
#include "optionstesthost.h"

#include "platform/clock/clock.h"
#include "platform/dio/dio.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/networkshares.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/settingskeys.h"
#include "shared/logmodel/clog.h"
#include "testsupport/qtprinters.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

const QString kCapture = SettingsKeys::kCaptureKey;

platform::RegistryStore& store() { return platform::RegistryStore::instance(); }

// Comparing the store's file as raw bytes catches a write to a key the test did not think of. A
// file that cannot be opened gives an empty array.
QByteArray storeBytes()
{
    QFile f(store().fileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives each test its own data and backup folders, a cleared capture key, an empty unit table and
// a stopped clock, then a model loaded from them. Tests change model->values or the stored state,
// call ApplySettings and look at what the host recorded, the store and the table. After changing
// stored state a test must call Load again, since the model shows what it last read.
class ApplyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        data = testsupport::makeTempFolder(QStringLiteral("data"));
        qputenv("ARVO_CAPTURE_DATA", QFile::encodeName(data));
        store().deleteKey(kCapture);
        store().deleteKey(QString::fromLatin1(NetworkShares::kSharesKey));
        backups = testsupport::makeTempFolder(QStringLiteral("backups"));
        // Written before the model loads, as Load takes the backup folder from here into
        // backLocation.
        store().setValue(SettingsKeys::kBackupKey, QStringLiteral("Path"), backups);
        HardwareAPI::ResetTable();
        platform::VirtualDio::removeAll();
        // Simulated time stands still until a test advances it. TearDown restores the system clock
        // because the setting is process-wide and would carry over into later tests.
        platform::Clock::setSimulated(QDateTime(QDate(2026, 3, 10), QTime(9, 0), QTimeZone::utc()));
        host = std::make_unique<OptionsTestHost>(QStringLiteral(ARVO_PLUGIN_CASES "/good"));
        model = std::make_unique<OptionsModel>(*host);
        model->Load();
    }
    void TearDown() override
    {
        platform::Clock::setSystem();
        qunsetenv("ARVO_CAPTURE_DATA");
    }
    // Counts subfolders, one for each backup made. Plain files in the folder are left out, which
    // the backup test relies on when it puts one there.
    int backupCount() const { return int(QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }
    // Runs Apply expecting a refusal that leaves the store and the backups as they were.
    void expectRefused(const char* page, const QString& box)
    {
        // Both snapshots are taken before Apply, so a backup made ahead of a failing check would
        // show up as well as a stray write.
        const QByteArray before = storeBytes();
        const int backupsBefore = backupCount();
        EXPECT_FALSE(model->ApplySettings());
        EXPECT_EQ(storeBytes(), before);
        EXPECT_EQ(backupCount(), backupsBefore);
        // The list is checked first because last() must not be called on an empty one. A failing
        // ASSERT leaves this helper but not the calling test, whose loop then goes on.
        ASSERT_FALSE(host->pages.isEmpty());
        EXPECT_EQ(host->pages.last(), QString::fromLatin1(page));
        ASSERT_FALSE(host->boxes.isEmpty());
        EXPECT_EQ(host->boxes.last(), box);
    }

    QString data, backups;
    // The model is built on this host, so the host is declared first: members are destroyed in
    // reverse order and the model goes before it.
    std::unique_ptr<OptionsTestHost> host;
    std::unique_ptr<OptionsModel> model;
};

TEST_F(ApplyTest, LoadShowsDefaultsAndTheStoredMonitor)
{
    const OptionsPageValues& v = model->values;
    EXPECT_EQ(v.startTime, QStringLiteral("5"));
    EXPECT_EQ(v.logWarnLevel, QStringLiteral("5"));
    EXPECT_EQ(v.sysWarnLevel, QStringLiteral("2"));
    EXPECT_EQ(v.lowDiskShutdown, QStringLiteral("100"));
    EXPECT_EQ(v.lockOutPeriod, QStringLiteral("5"));
    EXPECT_TRUE(v.leaveMonitorUnlocked);
    EXPECT_EQ(v.bufferRatio, QStringLiteral("0.25"));
    EXPECT_EQ(v.gvNumBuffers, QStringLiteral("8"));
    EXPECT_EQ(v.backLocation, backups);
    EXPECT_EQ(v.sampleRate, 44100);
    EXPECT_EQ(v.directoryFolder, data + QStringLiteral("/Directory"));
    ASSERT_EQ(model->monitorEntries.size(), 1);
    EXPECT_EQ(model->monitorEntries[0].text, QStringLiteral("Disable Monitor"));

    // The program's device, when it is gone or plays no 44.1 kHz stereo, selects "Disable Monitor".
    const struct { int stored; QList<int> refusing; int index; } cases[] = {
        {2, {}, 2}, {3, {}, 0}, {2, {1}, 0}, {0, {}, 0},
    };
    // Stored device numbers start at 1 and 0 stands for the disabled entry, while refusing44k
    // counts from 0. With two outputs, 2 selects index 2, 3 is past the end and falls back to 0,
    // and 2 with output 1 refused falls back to 0 as well.
    for (const auto& c : cases) {
        host->settings.setMonitorDevNum(c.stored);
        host->settings.setLockMonitor(true);
        host->outputs = {QStringLiteral("Speakers"), QStringLiteral("Line Out")};
        host->refusing44k = c.refusing;
        model->Load();
        EXPECT_EQ(model->values.monitorIndex, c.index) << c.stored;
        EXPECT_FALSE(model->values.leaveMonitorUnlocked);
    }
    // Looks at the last case, in which neither output is refused, so the second one ends the list
    // under its number counted from 1.
    EXPECT_EQ(model->monitorEntries.last().text, QStringLiteral("2 (Line Out)"));
}

TEST_F(ApplyTest, DiskSpaceLevelsAskAboveTheirLimits)
{
    // Each level has its own limit, and a value exactly on it raises no question: 30, 15 and 5000
    // pass silently, 31, 16 and 5001 ask. The answers are used up one for each question, so the
    // last row needs three.
    const struct { const char* log; const char* sys; const char* shutdown; QList<bool> answers; bool ok; int asked; } cases[] = {
        {"30", "15", "5000", {}, true, 0},
        {"31", "2", "100", {true}, true, 1},
        {"31", "2", "100", {false}, false, 1},
        {"5", "16", "100", {false}, false, 1},
        {"5", "2", "5001", {false}, false, 1},
        {"31", "16", "5001", {true, true, true}, true, 3},
    };
    for (const auto& c : cases) {
        // Boxes pile up in the host. Without the clearing, questions from earlier rows would be
        // counted again.
        host->boxes.clear();
        host->answers = c.answers;
        model->values.logWarnLevel = QString::fromLatin1(c.log);
        model->values.sysWarnLevel = QString::fromLatin1(c.sys);
        model->values.lowDiskShutdown = QString::fromLatin1(c.shutdown);
        // Taken anew for each row, since the rows that are accepted do write to the store. A
        // refused row must leave it exactly as the row before did.
        const QByteArray before = storeBytes();
        EXPECT_EQ(model->ApplySettings(), c.ok) << c.log << " " << c.sys << " " << c.shutdown;
        EXPECT_EQ(host->boxes.filter(QStringLiteral("ask:")).size(), c.asked) << c.log << " " << c.sys;
        if (!c.ok) {
            EXPECT_EQ(storeBytes(), before);
            EXPECT_EQ(host->pages.last(), QStringLiteral("LOGPROC"));
        }
    }
    // The boxes were cleared at the start of the last row, so this is the question for 5001, with
    // the typed number in its text.
    EXPECT_TRUE(host->boxes.contains(QStringLiteral(
        "ask:You have set a high low disk space shutdown level.  Are you sure that you want to stop logging when free "
        "disk space drops below 5001MB?")));
}

TEST_F(ApplyTest, RefusedNumbersShowTheirPage)
{
    // Each row names its field through a pointer to member, so one loop can spoil a different
    // field each time. Two kinds of refusal are told apart: 3000000000, beyond a 32-bit signed
    // integer, is called too large, while 101 gets the range message. 65538 would become 2 if cut
    // to 16 bits and slip into the range 2 to 100, so it has to be judged at its full value.
    const struct { QString OptionsPageValues::*field; const char* text; const char* page; const char* box; } cases[] = {
        {&OptionsPageValues::logWarnLevel, "abc", "LOGPROC", "warn:The Log Diskspace warning level must be at least 1GB!"},
        {&OptionsPageValues::sysWarnLevel, "0", "LOGPROC", "warn:The System Disk space warning level must be at least 1GB!"},
        {&OptionsPageValues::lowDiskShutdown, "99", "LOGPROC", "warn:The Low Disk Space Shutdown level must be at least 100MB!"},
        {&OptionsPageValues::logWarnLevel, "40000", "LOGPROC", "warn:The value 40000 is too large for this setting."},
        {&OptionsPageValues::lockOutPeriod, "99999", "SYSLOCK", "warn:The value 99999 is too large for this setting."},
        {&OptionsPageValues::gvNumBuffers, "3000000000", "CALIBRATION", "warn:The value 3000000000 is too large for this setting."},
        // The calibration within the bounds the program reads it with.
        {&OptionsPageValues::gvNumBuffers, "1", "CALIBRATION", "warn:The number of Glidewave buffers must be from 2 to 100!"},
        {&OptionsPageValues::gvNumBuffers, "101", "CALIBRATION", "warn:The number of Glidewave buffers must be from 2 to 100!"},
        {&OptionsPageValues::gvNumBuffers, "65538", "CALIBRATION", "warn:The number of Glidewave buffers must be from 2 to 100!"},
        {&OptionsPageValues::bufferRatio, "0", "CALIBRATION", "warn:The buffer size must be from 0.01 to 10 seconds!"},
        {&OptionsPageValues::bufferRatio, "abc", "CALIBRATION", "warn:The buffer size must be from 0.01 to 10 seconds!"},
        {&OptionsPageValues::bufferRatio, "10.5", "CALIBRATION", "warn:The buffer size must be from 0.01 to 10 seconds!"},
        {&OptionsPageValues::bufferReturnMultiple, "0", "CALIBRATION",
         "warn:The buffer multiple for writing to disk must be from 1 to 1000!"},
        {&OptionsPageValues::bufferReturnMultiple, "1001", "CALIBRATION",
         "warn:The buffer multiple for writing to disk must be from 1 to 1000!"},
        {&OptionsPageValues::backupExpiry, "9e12", "BACKUP", "warn:The value 9e12 is too large for this setting."},
        {&OptionsPageValues::startTime, "60", "LOGPROC", "warn:The start time must be a number between 0 and 59."},
        {&OptionsPageValues::startTime, "59.5", "LOGPROC", "warn:The start time must be a number between 0 and 59."},
        {&OptionsPageValues::startTime, "-1", "LOGPROC", "warn:The start time must be a number between 0 and 59."},
        {&OptionsPageValues::startTime, "", "LOGPROC", "warn:The start time must be a number between 0 and 59."},
    };
    for (const auto& c : cases) {
        // Reloading puts the field spoiled by the previous row back to its stored value. Otherwise
        // that one could be refused first and the wrong box would be compared.
        model->Load();
        model->values.*c.field = QString::fromLatin1(c.text);
        expectRefused(c.page, QString::fromLatin1(c.box));
    }
    // Fractions are accepted within the bounds: 58.5 passes, but 59.5 in the table above is
    // refused, so the value is compared before its fraction is dropped.
    for (const char* ok : {"0", "59", "30.5", "58.5"}) {
        model->Load();
        model->values.startTime = QString::fromLatin1(ok);
        EXPECT_TRUE(model->ApplySettings()) << ok;
    }
}

TEST_F(ApplyTest, EmailChecksInOrder)
{
    // The rows follow the order of the checks: the server, the 'from' address, its form, then the
    // administrators. With nothing filled in and no administrators, mail counts as unused and no
    // question comes up. Having no administrators is a question and not a refusal, so the same
    // input passes or fails by the answer.
    const struct { const char* server; const char* from; int admins; QList<bool> answers; bool ok; const char* box; } cases[] = {
        {"", "", 0, {}, true, nullptr},
        {"", "a@b.org", 0, {}, false, "warn:You have not specified an email server!"},
        {"mail", "", 1, {}, false, "warn:You have not specified an email address to send mail 'from'!"},
        {"mail", "nope", 1, {}, false, "warn:The Source Email address is not valid!"},
        {"mail", "a@b.org", 0, {false}, false, "ask:You have not specified any Administrators.  Are you sure you want to continue?"},
        {"mail", "a@b.org", 0, {true}, true, "ask:You have not specified any Administrators.  Are you sure you want to continue?"},
        {"mail", "a@b.org", 2, {}, true, nullptr},
    };
    for (const auto& c : cases) {
        host->boxes.clear();
        host->pages.clear();
        host->answers = c.answers;
        model->values.emailServer = QString::fromLatin1(c.server);
        model->values.emailFrom = QString::fromLatin1(c.from);
        model->values.adminCount = c.admins;
        EXPECT_EQ(model->ApplySettings(), c.ok) << c.server << "|" << c.from << "|" << c.admins;
        if (c.box) {
            // The first box is compared, not the last, because the order of the checks is the
            // point. value(0) gives an empty string for an empty list, so a missing box fails the
            // comparison and does not crash.
            EXPECT_EQ(host->boxes.value(0), QString::fromLatin1(c.box));
            EXPECT_EQ(host->pages.value(0), QStringLiteral("EMAIL"));
        }
        // An accepted Apply must also hand the server over to the host's mail settings, not just
        // to the store.
        if (c.ok) {
            EXPECT_EQ(host->email.Server, QString::fromLatin1(c.server));
        }
    }
}

TEST_F(ApplyTest, HardwareUnitsAreCheckedAndWrittenBack)
{
    // Device numbers of an Advantech unit.
    const struct { const char* text; bool ok; } devices[] = {{"FF", true}, {"0", true}, {"100", false}, {"G", false}, {"", false}};
    // Device numbers are read as hexadecimal: FF is 255 and passes, 100 is 256, one past the
    // limit.
    for (const auto& d : devices) {
        model->Load();
        host->boxes.clear();
        model->units[0].SelectCardType(1);
        model->units[0].SetAddressText(QString::fromLatin1(d.text));
        if (d.ok) {
            EXPECT_TRUE(model->ApplySettings()) << d.text;
            EXPECT_EQ(HardwareAPI::Unit(1).CardType, 4);
            EXPECT_EQ(HardwareAPI::Unit(1).CardBaseAddress, QString::fromLatin1(d.text).toInt(nullptr, 16));
            // A card that is not in the machine is a warning and not a refusal, so the unit has
            // been written to the table all the same. No virtual card is added in this test, so
            // each accepted number brings it up.
            EXPECT_TRUE(host->boxes.contains(QStringLiteral(
                "warn:The Advantech card specified for Hardware Unit 1 is not present in this system!")));
        } else {
            expectRefused("HARDWARE1", QStringLiteral("info:You must specify a Device Number from 0 to FF"));
        }
    }

    // The third COM entry of a serial unit.
    model->Load();
    model->units[1].SelectCardType(2);
    // List entries count from 0 and ports from 1, so entry 2 is port 3. For a serial unit the port
    // number is written to CardBaseAddress too, as checked below.
    model->units[1].SetComIndex(2);
    ASSERT_TRUE(model->ApplySettings());
    EXPECT_EQ(HardwareAPI::Unit(2).CardType, 3);
    EXPECT_EQ(HardwareAPI::Unit(2).ComPortNo, 3);
    EXPECT_EQ(HardwareAPI::Unit(2).CardBaseAddress, 3);
    EXPECT_EQ(store().value(HardwareCards::UnitKey(2), QStringLiteral("ComPortNo"))->toInt(), 3);

    // A stored COM port the list cannot show refuses a serial unit.
    HardwareAPI::Unit(3).CardType = 3;
    // Port 7 has no entry in the list, so Load leaves nothing selected. Apply then refuses the
    // unit and keeps the stored port until the user picks one.
    HardwareAPI::Unit(3).ComPortNo = 7;
    model->Load();
    EXPECT_EQ(model->units[2].ComIndex(), -1);
    expectRefused("HARDWARE3", QStringLiteral("info:You must specify a Serial Port to connect to"));
}

TEST_F(ApplyTest, UnknownStoredCardTypesAreKept)
{
    // None of these codes is in the card type list, so the page has no selection and no rows.
    // Apply must take that as leaving the unit alone. Were the empty selection written back, the
    // stored type and the address 0x300 would be lost.
    for (int type : {1, 2, 9}) {
        HardwareAPI::ResetTable();
        HardwareAPI::Unit(1).CardType = type;
        HardwareAPI::Unit(1).CardBaseAddress = 0x300;
        model->Load();
        EXPECT_EQ(model->units[0].CardTypeIndex(), -1);
        EXPECT_EQ(model->units[0].AddressCaption(), QStringLiteral("Not Used"));
        EXPECT_EQ(model->units[0].RowCount(), 0);
        ASSERT_TRUE(model->ApplySettings());
        EXPECT_EQ(HardwareAPI::Unit(1).CardType, type);
        EXPECT_EQ(HardwareAPI::Unit(1).CardBaseAddress, 0x300);
    }
}

TEST_F(ApplyTest, OnlySixteenLinesOfALongGridAreWrittenBack)
{
    platform::VirtualDio::addCard(5, platform::DioFeatures{1, 24, 8});
    for (int n = 1; n <= 24; ++n)
        HardwareAPI::Unit(1).Lines[n].Description = QStringLiteral("stored %1").arg(n);
    model->Load();
    // The address goes in before the type. When the type is chosen the device is already known,
    // and the grid takes its 24 inputs and not the fallback of 16.
    model->units[0].SetAddressText(QStringLiteral("5"));
    model->units[0].SelectCardType(1);
    ASSERT_EQ(model->units[0].RowCount(), 24);
    model->units[0].SetDescription(24, 1, QStringLiteral("Mic live"));   // dragged upwards
    ASSERT_TRUE(model->ApplySettings());
    EXPECT_EQ(HardwareAPI::Unit(1).Lines[16].Description, QStringLiteral("Mic live"));
    EXPECT_EQ(HardwareAPI::Unit(1).Lines[17].Description, QStringLiteral("stored 17"));
    // The rows of this card type start active low, and that default is written back along with the
    // description.
    EXPECT_NE(HardwareAPI::Unit(1).Lines[16].PortActiveLow, 0);
}

TEST_F(ApplyTest, MonitorChangeIsWrittenAndActedOnOnlyWhenItChanged)
{
    host->outputs = {QStringLiteral("Speakers"), QStringLiteral("Line Out")};
    host->settings.setMonitorDevNum(2);
    model->Load();
    ASSERT_EQ(model->values.monitorIndex, 2);
    ASSERT_TRUE(model->ApplySettings());
    // The filter is case-sensitive, so it finds InitialiseMonitor, EnableMonitor and
    // DisableMonitor but not the host's "lock monitor" entries. Applying an unchanged device must
    // not restart a monitor that is in use.
    EXPECT_TRUE(host->calls.filter(QStringLiteral("Monitor")).isEmpty());

    // The list position and the device number are separate values, and a test that changes the
    // selection has to set both.
    model->values.monitorIndex = 0;
    model->values.monitorDevice = 0;
    ASSERT_TRUE(model->ApplySettings());
    EXPECT_EQ(store().value(kCapture, QStringLiteral("MonitorDevNum"))->toInt(), 0);
    EXPECT_EQ(host->calls.filter(QStringLiteral("Monitor")), QStringList{QStringLiteral("DisableMonitor")});

    host->calls.clear();
    model->values.monitorIndex = 1;
    model->values.monitorDevice = 1;
    ASSERT_TRUE(model->ApplySettings());
    // The order counts here: the new device is initialised before the monitor is enabled.
    EXPECT_EQ(host->calls.filter(QStringLiteral("Monitor")),
              (QStringList{QStringLiteral("InitialiseMonitor"), QStringLiteral("EnableMonitor")}));
}

TEST_F(ApplyTest, ANewDirectoryFolderGetsTheFileTheSettingAndTheShare)
{
    // The directory file has to exist in the current folder first, since Apply copies it to the
    // new one. Its content is arbitrary, which shows that this step does not read it as a
    // directory.
    QDir().mkpath(data + QStringLiteral("/Directory"));
    QFile f(data + QStringLiteral("/Directory/default.dir"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("directory");
    f.close();
    // The System folder does not exist yet, so Apply has to make it before copying.
    const QString folder = testsupport::makeTempFolder(QStringLiteral("newdir")) + QStringLiteral("/System");
    model->values.directoryFolder = folder;
    ASSERT_TRUE(model->ApplySettings());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/default.dir")).isFile());
    // The setting holds the path of the file, whereas the share below points at its folder.
    EXPECT_EQ(store().value(kCapture, QStringLiteral("SystemDirectory"))->toString(), folder + QStringLiteral("/default.dir"));
    EXPECT_EQ(NetworkShares::SharePath(QStringLiteral("Arvo Directory")), folder);

    // A copy that fails warns and keeps the directory and its share where they are.
    host->boxes.clear();
    // Removing the present directory file leaves the next copy without a source, which is how the
    // failure is brought about.
    QFile::remove(folder + QStringLiteral("/default.dir"));
    const QString other = testsupport::makeTempFolder(QStringLiteral("other"));
    model->values.directoryFolder = other;
    // A failed copy does not refuse the Apply. It returns true after the warning, and the setting
    // and the share stay together on the old folder, so neither points at a folder without the
    // file.
    ASSERT_TRUE(model->ApplySettings());
    EXPECT_TRUE(host->boxes.value(0).startsWith(QStringLiteral(
        "warn:There was a problem copying the Directory file to the new location.  You should copy it manually.\r\n\r\nSource: ")));
    EXPECT_EQ(store().value(kCapture, QStringLiteral("SystemDirectory"))->toString(), folder + QStringLiteral("/default.dir"));
    EXPECT_EQ(NetworkShares::SharePath(QStringLiteral("Arvo Directory")), folder);
}

TEST_F(ApplyTest, TheSameDirectoryFolderWrittenAnotherWayKeepsItsFile)
{
    QDir().mkpath(data + QStringLiteral("/Directory"));
    QFile f(data + QStringLiteral("/Directory/default.dir"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("directory");
    f.close();
    // A trailing slash, a "./" step and an empty field must each leave the file in place. If
    // another spelling passed for a new folder, the file would be copied onto itself, and a copy
    // that clears its target first would lose the contents.
    for (const QString& folder : {data + QStringLiteral("/Directory/"), data + QStringLiteral("/./Directory"), QString()}) {
        model->values.directoryFolder = folder;
        ASSERT_TRUE(model->ApplySettings());
        QFile check(data + QStringLiteral("/Directory/default.dir"));
        ASSERT_TRUE(check.open(QIODevice::ReadOnly)) << folder.toStdString();
        EXPECT_EQ(check.readAll(), QByteArray("directory")) << folder.toStdString();
    }
    // An empty folder joined with the file name would give a path at the root of the disk, so
    // nothing may have been written there.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/default.dir")));
}

TEST_F(ApplyTest, BackupIsMadeFirstAndItsFolderChangesOnlyWhenMade)
{
    ASSERT_TRUE(model->ApplySettings());
    EXPECT_EQ(backupCount(), 1);

    // A folder that cannot be made: warned, the old one kept.
    QFile blocker(backups + QStringLiteral("/file"));
    // A plain file stands where a folder is needed, so a folder below it cannot be made.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Without this the two backups would be made at the same simulated moment.
    platform::Clock::advance(60000);
    model->values.backLocation = backups + QStringLiteral("/file/below");
    model->values.backupExpiry = QStringLiteral("30");
    // The folder that cannot be made costs a warning, not the Apply. The expiry set in the same
    // pass is stored while the path stays as it was.
    ASSERT_TRUE(model->ApplySettings());
    EXPECT_TRUE(host->boxes.contains(QStringLiteral("warn:Unable to create the new backup folder!")));
    // A newly made CBackup shows what was stored, apart from what the model holds.
    CBackup after;
    EXPECT_EQ(after.Path(), backups);
    EXPECT_EQ(after.Expiry(), 30);

    // A new folder, with the backups moved there.
    const QString moved = testsupport::makeTempFolder(QStringLiteral("moved")) + QStringLiteral("/Backups");
    model->values.backLocation = moved;
    // Agrees to the question this Apply asks, after which the existing backups move along to the
    // new folder.
    host->answers = {true};
    platform::Clock::advance(60000);
    // Read before Apply and raised by one: the backup comes first and still goes to the old
    // folder, so it is among those moved. That is why the old folder ends with none.
    const int made = backupCount() + 1;   // this Apply's backup is made in the old folder first
    ASSERT_TRUE(model->ApplySettings());
    EXPECT_EQ(CBackup().Path(), moved);
    EXPECT_EQ(QDir(moved).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), made);
    EXPECT_EQ(backupCount(), 0);
    EXPECT_TRUE(QFileInfo(backups + QStringLiteral("/file")).exists());   // not a backup: stays

    // A backup that cannot be made goes to the error list; the Apply goes on.
    store().setValue(SettingsKeys::kBackupKey, QStringLiteral("Path"), backups + QStringLiteral("/file/x"));
    // Load takes the impossible path into the page as well, so this Apply does not count as a
    // change of backup folder and the failure comes from making the backup itself.
    model->Load();
    ASSERT_TRUE(model->ApplySettings());
    // A failed backup is reported in the error list, and Apply still returns true. One entry also
    // means that the earlier backups in this test raised no error.
    ASSERT_EQ(host->errors.size(), 1);
    EXPECT_TRUE(host->errors[0].startsWith(QStringLiteral("Settings backup failed: ")));
}

TEST_F(ApplyTest, TwoSerialSourcesAfterFour)
{
    // Sets up four sources both in the store and in the running host, each with its own control,
    // so Apply has something to shrink on either side.
    for (int i = 1; i <= 4; ++i) {
        auto s = std::make_shared<CSerialSource>();
        s->setName(QStringLiteral("Source %1").arg(i));
        s->setPortType(1);
        s->Save(CSerialSource::KeyFor(i));
        s->setSerialControl(host->SerialControl(i));
        host->sources.append(s);
    }
    store().setValue(SettingsKeys::kSerialKey, QStringLiteral("SourceCount"), 4);
    model->Load();
    ASSERT_EQ(model->serialSources.size(), 4);
    model->serialSources.removeAt(0);
    // The first removal has moved the others down to 2, 3, 4, so index 1 is now source 3. Sources
    // 2 and 4 remain, at indexes 0 and 1.
    model->serialSources.removeAt(1);   // keeps sources 2 and 4
    model->serialSources[1]->setName(QStringLiteral("Renamed"));
    host->calls.clear();
    ASSERT_TRUE(model->ApplySettings());
    // The remaining sources are renumbered from 1 as they are saved: the former 2 goes under key 1
    // and the former 4, renamed, under key 2.
    EXPECT_EQ(store().value(CSerialSource::KeyFor(1), QStringLiteral("Name"))->toString(), QStringLiteral("Source 2"));
    EXPECT_EQ(store().value(CSerialSource::KeyFor(2), QStringLiteral("Name"))->toString(), QStringLiteral("Renamed"));
    EXPECT_EQ(store().value(SettingsKeys::kSerialKey, QStringLiteral("SourceCount"))->toInt(), 2);
    // The controls no longer needed are unloaded from the highest number down.
    EXPECT_EQ(host->calls.filter(QStringLiteral("Control")),
              (QStringList{QStringLiteral("UnloadControl 4"), QStringLiteral("UnloadControl 3")}));
    EXPECT_EQ(host->sources.size(), 2);
    // The second source came from number 4 but now runs on control 2. Had it kept its old control,
    // it would point at one that has just been unloaded.
    EXPECT_EQ(host->sources[1]->SerialControl(), host->controls.at(2).get());
    // The keys of dropped sources are not deleted, so SourceCount, and not the presence of a key,
    // says how many sources there are.
    EXPECT_TRUE(store().keyExists(CSerialSource::KeyFor(4)));   // old keys stay
}

// After the units are written back, each log window's silence alarm lines are labelled again, so
// a description typed over an alarm line gives way to the log's own label.
TEST_F(ApplyTest, SilenceAlarmLinesAreLabelledAfterTheUnitsAreWritten)
{
    // Two serial units of eight lines each, with their port counts refreshed so that the lines can
    // be looked up by number.
    for (int unit : {1, 2}) {
        HardwareAPI::Unit(unit).CardType = 3;
        HardwareAPI::Unit(unit).ComPortNo = unit;
        HardwareAPI::RefreshUnitPortCounts(HardwareAPI::Unit(unit), true);
    }
    CLogRecorder recorder;
    recorder.Log()->setlogNum(3);
    recorder.Log()->setSAHWLine(true);
    recorder.Log()->setSDMode(2);
    // Three logs are announced but a recorder is set for log 3 alone. It lives on this test's
    // stack and the host gets its address, so an Apply that reaches it has to run before the test
    // body ends.
    host->logCount = 3;
    host->recorders[3] = &recorder;
    model->Load();
    model->units[0].SetDescription(5, 5, QStringLiteral("Typed over"));
    ASSERT_TRUE(model->ApplySettings());
    EXPECT_EQ(HardwareAPI::ReadHardwareLine(5).Description, QStringLiteral("SA Log 3: Left"));
    EXPECT_EQ(HardwareAPI::ReadHardwareLine(6).Description, QStringLiteral("SA Log 3: Right"));
    // Stored so.
    EXPECT_EQ(store().value(HardwareCards::UnitKey(1), QStringLiteral("Description5"))->toString(),
              QStringLiteral("SA Log 3: Left"));
}

TEST_F(ApplyTest, LogWindowsAreLaidOutAndProgramSettingsStored)
{
    host->logCount = 2;
    model->values.startTime = QStringLiteral("12");
    model->values.checkLowDiskSpace = false;
    // The page's tick box is the reverse of the stored setting: false here is stored as
    // LockMonitor 1.
    model->values.leaveMonitorUnlocked = false;
    model->values.lockOutPeriod = QStringLiteral("15");
    // Mono is stored as one channel, and this change to the input quality is what brings up the
    // restart message checked below.
    model->values.stereo = false;
    ASSERT_TRUE(model->ApplySettings());
    EXPECT_EQ(host->calls.filter(QStringLiteral("LayoutForm")),
              (QStringList{QStringLiteral("LayoutForm 1"), QStringLiteral("LayoutForm 2")}));
    EXPECT_TRUE(host->calls.contains(QStringLiteral("ReloadHardwareManager")));
    EXPECT_EQ(store().value(kCapture, QStringLiteral("LogProcStart"))->toInt(), 12);
    EXPECT_EQ(store().value(kCapture, QStringLiteral("CheckForLowDiskSpace"))->toInt(), 0);
    EXPECT_EQ(store().value(kCapture, QStringLiteral("LockMonitor"))->toInt(), 1);
    EXPECT_EQ(store().value(kCapture, QStringLiteral("LockOutPeriod"))->toInt(), 15);
    EXPECT_EQ(store().value(kCapture + QStringLiteral("\\InputQuality"), QStringLiteral("Channels"))->toInt(), 1);
    EXPECT_TRUE(host->boxes.contains(QStringLiteral("warn:You must re-start Arvo Capture v4 before this change will take effect")));

    // A running rate the list does not offer: no selection, and the stored rate is kept.
    store().setValue(kCapture + QStringLiteral("\\InputQuality"), QStringLiteral("SampleRate"), 32000);
    // The settings object keeps the values it has read, so the new rate in the store does not
    // count as the running one until it is read again.
    host->settings.LoadLocalSettings();   // the program started with it
    host->boxes.clear();
    model->Load();
    // 0 means no rate is selected. Apply must not store it as a rate, and since nothing has
    // changed it must not ask for a restart either. The boxes were cleared above because the first
    // Apply had left that message.
    EXPECT_EQ(model->values.sampleRate, 0);
    ASSERT_TRUE(model->ApplySettings());
    EXPECT_EQ(store().value(kCapture + QStringLiteral("\\InputQuality"), QStringLiteral("SampleRate"))->toInt(), 32000);
    EXPECT_TRUE(host->boxes.filter(QStringLiteral("re-start")).isEmpty());
}

// The pages edit the program's settings, never the store behind them: what Apply takes is what the
// running program holds (and writes back when it closes), the store says the same, and the next
// load of the pages shows it; the running lock and monitor follow.
TEST_F(ApplyTest, ThePagesEditTheProgramsSettings)
{
    model->values.gvNumBuffers = QStringLiteral("20");
    model->values.bufferRatio = QStringLiteral("0.5");
    model->values.bufferReturnMultiple = QStringLiteral("6");
    model->values.lockOutPeriod = QStringLiteral("15");
    model->values.leaveMonitorUnlocked = false;
    model->values.monitorFlashName = false;
    ASSERT_TRUE(model->ApplySettings());
    const ProgramSettings& s = host->settings;
    // First the running settings object is checked, then the store. If just the store had changed,
    // the object's old values would overwrite it when the program closes.
    EXPECT_EQ(s.GVNumBuffers(), 20);
    EXPECT_FLOAT_EQ(s.BufferRatio(), 0.5f);
    EXPECT_EQ(s.BufferReturnMultiple(), 6);
    EXPECT_EQ(s.LockOutPeriod(), 15);
    EXPECT_TRUE(s.LockMonitor());
    EXPECT_FALSE(s.MonitorFlash());
    const QString calibration = kCapture + QStringLiteral("\\Calibration");
    EXPECT_EQ(store().value(calibration, QStringLiteral("GVNumBuffers")), QVariant(20));
    // The ratio is stored as text and the two counts as numbers, while the object holds the ratio
    // as a float.
    EXPECT_EQ(store().value(calibration, QStringLiteral("BufferRatio")), QVariant(QStringLiteral("0.5")));
    EXPECT_EQ(store().value(calibration, QStringLiteral("BufferReturnMultiple")), QVariant(6));
    EXPECT_EQ(store().value(kCapture, QStringLiteral("MonitorFlash")), QVariant(0));
    // Storing the lock settings is not enough: the host has to be told of the new period and of
    // the lock, so that they take effect without a restart.
    EXPECT_TRUE(host->calls.contains(QStringLiteral("lock period 15")));
    EXPECT_TRUE(host->calls.contains(QStringLiteral("lock monitor 1")));
    EXPECT_FALSE(host->monitorFlashName);

    // What a later load of the program reads is what runs now.
    ProgramSettings next;
    // A second settings object, filled from the store alone, takes the place of the next program
    // start. It would show a value written in a form that the reader does not accept.
    next.LoadLocalSettings();
    EXPECT_EQ(next.GVNumBuffers(), 20);
    EXPECT_FLOAT_EQ(next.BufferRatio(), 0.5f);
    EXPECT_EQ(next.BufferReturnMultiple(), 6);
    EXPECT_EQ(next.LockOutPeriod(), 15);

    // Closes the circle: the values go back to the page as the same texts that were typed, so a
    // further Apply without edits would see no change in them.
    model->Load();
    EXPECT_EQ(model->values.gvNumBuffers, QStringLiteral("20"));
    EXPECT_EQ(model->values.bufferRatio, QStringLiteral("0.5"));
    EXPECT_EQ(model->values.bufferReturnMultiple, QStringLiteral("6"));
    EXPECT_EQ(model->values.lockOutPeriod, QStringLiteral("15"));
}

} // namespace
