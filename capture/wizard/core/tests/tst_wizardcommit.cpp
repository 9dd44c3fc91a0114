// The commit of a finished setup wizard run, on the test's own store and folders.
#include "capture/wizard/core/wizardcommit.h"
#include "capture/options/core/directoryfileedits.h"

#include "capture/engine/clogrecorder.h"
#include "capture/options/core/cbackup.h"
#include "capture/options/core/programsettings.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/networkshares.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/capturefolders.h"
#include "shared/general/settingskeys.h"
#include "shared/logtypes/carvodirectory.h"
#include "shared/logtypes/carvodirentry.h"
#include "shared/logtypes/carvodirentrylist.h"
#include "testsupport/qtprinters.h"
#include "testsupport/stallhere.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace {

// Commits finished setup wizard runs against the process's registry store and temporary folders,
// then reads the results back from where they landed: store keys, the log folders' Arvo.ini files,
// the directory file and the recorded shares. The fixture clears the store and data paths and
// supplies helpers that build a run. A test alters that run, hands it with the program settings to
// a WizardCommit and checks the return value, the failures and the warning text. Two tests freeze
// a disk to show that the commit waits with the event loop turning.
const QString kCapture = SettingsKeys::kCaptureKey;

platform::RegistryStore& store() { return platform::RegistryStore::instance(); }

// A missing value comes back as an invalid QVariant, so a test can tell "not stored" from a stored
// 0; toInt() would give 0 for both.
QVariant stored(const QString& key, const QString& name)
{
    return store().value(key, name).value_or(QVariant());
}

// Unit keys count from 1 while m_HardwareCards counts from 0, so unitKey(3) is where
// m_HardwareCards[2] belongs.
QString unitKey(int u) { return kCapture + QStringLiteral("\\HardwareCards\\") + QString::number(u); }

// Reads the Arvo.ini in the log's own folder and not the store, so a test can see that a value
// reached the file as well.
QString iniValue(const QString& folder, const QString& key)
{
    return RegistryAccess::ReadIniString(QStringLiteral("General"), key, QString(), folder + QStringLiteral("/Arvo.ini"));
}

class WizardCommitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_data = testsupport::makeTempFolder(QStringLiteral("data"));
        // The variable belongs to the whole process and TearDown leaves it set; SetUp points it at
        // the current test's folder again.
        qputenv("ARVO_CAPTURE_DATA", QFile::encodeName(m_data));
        m_logs = testsupport::makeTempFolder(QStringLiteral("logs"));
        // The store is one instance for the process. Without these two deletions a LogCount,
        // Logger1 key or share left by an earlier test would break the checks that expect them to
        // be absent.
        store().deleteKey(kCapture);
        store().deleteKey(QString::fromLatin1(NetworkShares::kSharesKey));
        m_boxes.clear();
        // Answers a message box with OK, so that no test waits for a user. The handler holds this
        // fixture's address and must be taken out before the fixture goes.
        GeneralUtilities::SetMessageBoxHandler(
            [this](const QString& prompt, const QStringList&, const QString&, int) {
                m_boxes << prompt;
                return QStringLiteral("OK");
            });
        HardwareAPI::ResetTable();
        m_settings = ProgramSettings();
        // Comes after the capture key is deleted, so that what it loads cannot stem from an
        // earlier test's store.
        m_settings.ReloadSystemDirectory();
    }
    void TearDown() override { GeneralUtilities::SetMessageBoxHandler({}); }

    // Log and stream must carry the same number. LogPath is the folder on this machine, DirLogPath
    // the one clients use, built from the last folder name: a folder ending in /Logger2 gives
    // //REC1/Arvo/Logger2.
    WizardLogEntry makeLog(int n, const QString& name, const QString& folder)
    {
        WizardLogEntry e;
        e.Log = std::make_shared<CLog>();
        e.Log->LoadDefaults(-1);
        // Number and name are set after the defaults, so the test's values stand whatever
        // LoadDefaults puts there. The same goes for the stream's folder below.
        e.Log->setlogNum(qint16(n));
        e.Log->setName(name);
        e.Stream = std::make_shared<CStream>();
        e.Stream->setLogNum(qint16(n));
        e.Stream->LoadDefaults();
        e.Stream->setLogPath(folder);
        e.Stream->DirLogPath = QStringLiteral("//REC1/Arvo/") + QFileInfo(folder).fileName();
        return e;
    }

    // Builds a run whose edit number and logic card flag keep their defaults, which the commit
    // takes as a first run. Logs are keyed by number from 1, so firstRun(2) fills m_Logs[1] and
    // m_Logs[2]. Their folders are not made here; that is left to the commit.
    WizardRunState firstRun(int logs)
    {
        WizardRunState run;
        run.m_iLogCount = logs;
        for (int n = 1; n <= logs; ++n)
            run.m_Logs[n] = makeLog(n, QStringLiteral("Log %1").arg(n), m_logs + QStringLiteral("/Logger%1").arg(n));
        run.m_oEmailSettings = std::make_shared<CEmailSettings>();
        run.m_oEmailSettings->setRegKey(kCapture + QStringLiteral("\\EmailAlertSettings"));
        run.m_oEmailSettings->Server = QStringLiteral("mail.example.org");
        return run;
    }

    // Lists the folder names in the backup path; a path that does not exist yet gives an empty
    // list, so a count of 0 needs no special case.
    QStringList backups() const
    {
        return QDir(CBackup::DefaultPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QString m_data;
    QString m_logs;
    QStringList m_boxes;
    ProgramSettings m_settings;   // the program's, as its window's load read them
};

TEST_F(WizardCommitTest, FirstRunWithTwoLogsStoresEverything)
{
    // Another directory file is chosen first, so that the checks below show the first run going
    // back to the default one, in the store and in the program's settings alike.
    m_settings.setSystemDirectory(m_data + QStringLiteral("/elsewhere.dir"));
    WizardRunState run = firstRun(2);
    WizardCommit commit(run, m_settings);
    QStringList warnings;
    commit.setWarningHandler([&](const QString& t) { warnings << t; });
    EXPECT_TRUE(commit.SaveWizardSettings()) << commit.Failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warnings.isEmpty());

    EXPECT_EQ(stored(kCapture, QStringLiteral("LogCount")).toInt(), 2);
    EXPECT_EQ(stored(kCapture, QStringLiteral("SystemDirectory")).toString(), CaptureFolders::DefaultDirectoryFile());
    EXPECT_EQ(m_settings.SystemDirectory(), CaptureFolders::DefaultDirectoryFile());   // the program follows at once
    EXPECT_EQ(stored(kCapture + QStringLiteral("\\EmailAlertSettings"), QStringLiteral("EmailServer")).toString(),
              QStringLiteral("mail.example.org"));
    // One commit makes one backup folder, although two logs were stored.
    EXPECT_EQ(backups().size(), 1);

    // Loads a fresh object from the file, so the checks see what was written to disk.
    auto directory = CArvoDirectory::create();
    ASSERT_TRUE(directory->Load(CaptureFolders::DefaultDirectoryFile()));
    ASSERT_EQ(directory->SubEntries()->Count(), 2);
    for (int n = 1; n <= 2; ++n) {
        const QString folder = m_logs + QStringLiteral("/Logger%1").arg(n);
        EXPECT_TRUE(store().keyExists(kCapture + QStringLiteral("\\Logger%1").arg(n)));
        EXPECT_EQ(stored(kCapture + QStringLiteral("\\Logger%1").arg(n), QStringLiteral("LogPath")).toString(), folder);
        ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Arvo.ini")));
        // Entries count from 1 and follow the order of the logs here, so item n belongs to log n.
        const auto entry = directory->SubEntries()->Item(qint32(n));
        EXPECT_EQ(entry->Name(), QStringLiteral("Log %1").arg(n));
        EXPECT_EQ(entry->Location(), QStringLiteral("//REC1/Arvo/Logger%1").arg(n));
        // The folder's settings file and its directory entry name the same log (a directory record
        // keeps the first 34 characters of a GUID).
        EXPECT_EQ(iniValue(folder, QStringLiteral("GUID")), run.m_Logs[n].Log->GUID());
        EXPECT_EQ(entry->GUID(), run.m_Logs[n].Log->GUID().left(34));
    }
    // The share comes from comparing the two folders of a log: //REC1/Arvo/Logger1 stands for
    // m_logs/Logger1, so the share Arvo stands for the parent, m_logs. Both sides are cleaned
    // because the same folder can be spelled in more than one way.
    EXPECT_EQ(QDir::cleanPath(NetworkShares::SharePath(QStringLiteral("Arvo"))), QDir::cleanPath(m_logs));
    EXPECT_EQ(NetworkShares::SharePath(QStringLiteral("Arvo Directory")), CaptureFolders::DirectoryFolder());
}

TEST_F(WizardCommitTest, FirstRunRebuildsTheDirectoryFromTheRunAlone)
{
    {
        // The old file is a readable directory with an entry for a log the run does not know. Had
        // the commit added to it, the count below would be 2 and not 1.
        auto old = CArvoDirectory::create();
        QDir().mkpath(CaptureFolders::DirectoryFolder());
        auto entry = std::make_shared<CArvoDirEntry>();
        entry->setName(QStringLiteral("Old"));
        entry->setLocation(QStringLiteral("//OLD/Arvo/Logger9"));
        ASSERT_TRUE(old->SubEntries()->AddEntry(entry));
        ASSERT_TRUE(old->Save(CaptureFolders::DefaultDirectoryFile()));
    }
    WizardRunState run = firstRun(1);
    WizardCommit commit(run, m_settings);
    EXPECT_TRUE(commit.SaveWizardSettings());
    auto directory = CArvoDirectory::create();
    ASSERT_TRUE(directory->Load(CaptureFolders::DefaultDirectoryFile()));
    ASSERT_EQ(directory->SubEntries()->Count(), 1);
    EXPECT_EQ(directory->SubEntries()->Item(qint32(1))->Name(), QStringLiteral("Log 1"));
}

TEST_F(WizardCommitTest, UnitsAfterADisabledOneKeepTheirStoredValues)
{
    // Unit 3 has values in the store from before, while the run has it disabled. A commit that
    // wrote or cleared the unit would change them.
    store().setValue(unitKey(3), QStringLiteral("CardType"), 2);
    store().setValue(unitKey(3), QStringLiteral("Description1"), QStringLiteral("kept"));
    WizardRunState run = firstRun(1);
    run.m_HardwareCards[0].CardType = 5;   // joystick: 4 inputs
    run.m_HardwareCards[1].CardType = 3;   // serial controller: 8 inputs
    run.m_HardwareCards[1].ComPortNo = 4;
    run.m_HardwareCards[2].CardType = 0;
    // Twenty names are more than either card has inputs, which shows the cut: the joystick stores
    // J1 to J4 and not J5, the serial controller S1 to S8 and not S9.
    for (int l = 1; l <= 20; ++l) {
        run.m_HardwareCards[0].Lines[size_t(l)].Description = QStringLiteral("J%1").arg(l);
        run.m_HardwareCards[1].Lines[size_t(l)].Description = QStringLiteral("S%1").arg(l);
        run.m_HardwareCards[1].Lines[size_t(l)].Colour = 0x0000FF;
    }
    run.m_HardwareCards[0].Lines[3].PortActiveLow = -1;
    WizardCommit commit(run, m_settings);
    EXPECT_TRUE(commit.SaveWizardSettings());

    struct Case {
        int unit;
        const char* name;
        QVariant value;   // invalid: not stored
    };
    // Names stop at the unit's input count but port settings do not: on the 4-input joystick
    // PortType16 is expected as 0 while Description5 is expected to be absent.
    const Case cases[] = {
        {1, "CardType", 5},
        {1, "PortActiveLow3", -1},
        {1, "PortType16", 0},
        {1, "Description4", QStringLiteral("J4")},
        {1, "Description5", QVariant()},   // only the unit's input lines are named
        {2, "CardType", 3},
        {2, "ComPortNo", 4},
        {2, "Description8", QStringLiteral("S8")},
        {2, "Colour8", 0x0000FF},
        {2, "Description9", QVariant()},
        {3, "CardType", 2},                // unit 3 disabled: untouched
        {3, "Description1", QStringLiteral("kept")},
        {3, "PortType1", QVariant()},
    };
    // Values are compared as text, so a number matches however the store types it. Absence needs
    // its own check, since an invalid QVariant and an empty string both read as empty text.
    for (const Case& c : cases) {
        const QVariant v = stored(unitKey(c.unit), QString::fromLatin1(c.name));
        SCOPED_TRACE(QStringLiteral("unit %1 %2").arg(c.unit).arg(QString::fromLatin1(c.name)).toStdString());
        if (!c.value.isValid())
            EXPECT_FALSE(v.isValid());
        else
            EXPECT_EQ(v.toString(), c.value.toString());
    }
    // The wizard's copy now holds the refreshed line counts.
    EXPECT_EQ(run.m_HardwareCards[0].InputLines, 4);
    EXPECT_EQ(run.m_HardwareCards[1].InputLines, 8);
}

TEST_F(WizardCommitTest, LogicCardRunWritesTheUnitsOnly)
{
    WizardRunState run = firstRun(1);
    // The run still carries a complete log and e-mail settings, so their absence from the store
    // and the disk below is due to this flag and not to missing data.
    run.m_bLogicCardRun = true;
    run.m_HardwareCards[0].CardType = 1;
    WizardCommit commit(run, m_settings);
    EXPECT_TRUE(commit.SaveWizardSettings());
    EXPECT_EQ(stored(unitKey(1), QStringLiteral("CardType")).toInt(), 1);
    EXPECT_FALSE(stored(kCapture, QStringLiteral("LogCount")).isValid());
    EXPECT_FALSE(store().keyExists(kCapture + QStringLiteral("\\Logger1")));
    EXPECT_FALSE(store().keyExists(kCapture + QStringLiteral("\\EmailAlertSettings")));
    EXPECT_FALSE(QFileInfo::exists(m_logs + QStringLiteral("/Logger1")));
    EXPECT_FALSE(QFileInfo::exists(CaptureFolders::DefaultDirectoryFile()));
}

TEST_F(WizardCommitTest, EditOfARunningLogRenamesItsEntryAndRaisesItsOutputs)
{
    // The first commit supplies the starting state: a directory file with two entries and a stored
    // LogCount of 2.
    WizardRunState first = firstRun(2);
    ASSERT_TRUE(WizardCommit(first, m_settings).SaveWizardSettings());

    // The running log 2 and the run's copy of it, renamed and moved, with a second output.
    CLogRecorder recorder;
    recorder.setLog(first.m_Logs[2].Log->Copy(4 | 2));
    recorder.setStream(first.m_Logs[2].Stream->Copy());
    // The log must start with one output; otherwise finding 2 after the commit would not show that
    // the count was raised.
    ASSERT_EQ(recorder.Log()->OutputFormatCount(), 1);

    WizardRunState edit;
    // The edit number makes this a run for one log. The log is keyed by its own number, 2,
    // although it is the only one in the run.
    edit.m_iEditLogNum = 2;
    WizardLogEntry e;
    // A second copy, so the changes below stay out of the recorder until the commit carries them
    // over.
    e.Log = recorder.Log()->Copy(4 | 2);
    e.Stream = recorder.Stream()->Copy();
    e.Log->setName(QStringLiteral("Morning Show"));
    e.Log->setOutputFormatCount(2);
    e.Stream->setLogPath(m_logs + QStringLiteral("/Morning"));
    e.Stream->DirLogPath = QStringLiteral("//REC1/Arvo/Morning");
    // Copies the shared pointers, so e.Log is still the run's log when its GUID is compared with
    // the directory entry below.
    edit.m_Logs[2] = e;

    WizardCommit commit(edit, m_settings);
    // The commit finds a running log by its number; a null pointer says that no recorder runs for
    // it.
    commit.setRecorderLookup([&](qint16 n) { return n == 2 ? &recorder : nullptr; });
    EXPECT_TRUE(commit.SaveWizardSettings()) << commit.Failures().join(QLatin1Char('\n')).toStdString();

    EXPECT_EQ(recorder.Log()->Name(), QStringLiteral("Morning Show"));
    EXPECT_EQ(recorder.Log()->OutputFormatCount(), 2);
    EXPECT_EQ(recorder.Stream()->LogPath(), m_logs + QStringLiteral("/Morning"));
    // Two different counts: the stored one still covers both logs, while the run's own is set to 1
    // for the single log it carries.
    EXPECT_EQ(stored(kCapture, QStringLiteral("LogCount")).toInt(), 2);
    EXPECT_EQ(edit.m_iLogCount, 1);

    auto directory = CArvoDirectory::create();
    ASSERT_TRUE(directory->Load(CaptureFolders::DefaultDirectoryFile()));
    ASSERT_EQ(directory->SubEntries()->Count(), 2);
    // The entry is changed in place: the count stays 2, item 2 has the new name and folder, and
    // item 1 is as the first run left it.
    const auto entry = directory->SubEntries()->Item(qint32(2));
    EXPECT_EQ(entry->GUID(), e.Log->GUID().left(34));
    EXPECT_EQ(entry->Name(), QStringLiteral("Morning Show"));
    EXPECT_EQ(entry->Location(), QStringLiteral("//REC1/Arvo/Morning"));
    EXPECT_EQ(directory->SubEntries()->Item(qint32(1))->Name(), QStringLiteral("Log 1"));
}

TEST_F(WizardCommitTest, AddLogRunWithoutADirectoryFileStartsOne)
{
    WizardRunState run;
    run.m_iEditLogNum = 3;
    // A count that does not fit the run's one log. The commit sets it to 1 and, as this is not a
    // first run, leaves LogCount out of the store.
    run.m_iLogCount = 7;
    run.m_Logs[3] = makeLog(3, QStringLiteral("Third"), m_logs + QStringLiteral("/Logger3"));
    WizardCommit commit(run, m_settings);
    EXPECT_TRUE(commit.SaveWizardSettings());
    EXPECT_EQ(run.m_iLogCount, 1);
    EXPECT_FALSE(stored(kCapture, QStringLiteral("LogCount")).isValid());
    EXPECT_TRUE(store().keyExists(kCapture + QStringLiteral("\\Logger3")));
    auto directory = CArvoDirectory::create();
    ASSERT_TRUE(directory->Load(CaptureFolders::DefaultDirectoryFile()));
    ASSERT_EQ(directory->SubEntries()->Count(), 1);
    // The place in the file does not follow the log number: log 3 is entry 1, being the first in a
    // new file.
    EXPECT_EQ(directory->SubEntries()->Item(qint32(1))->Name(), QStringLiteral("Third"));
}

TEST_F(WizardCommitTest, UnreadableDirectoryFileIsLeftAloneAndTheRestIsSaved)
{
    QDir().mkpath(CaptureFolders::DirectoryFolder());
    const QString file = CaptureFolders::DefaultDirectoryFile();
    const QByteArray junk("not a directory file at all");
    {
        // The inner block closes the file, so the bytes are on disk before the commit reads them.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(junk);
    }
    WizardRunState run;
    // An edit has to read the file to keep the entries in it. A first run would not do here, as it
    // rebuilds the directory from the run alone.
    run.m_iEditLogNum = 1;
    run.m_Logs[1] = makeLog(1, QStringLiteral("One"), m_logs + QStringLiteral("/Logger1"));
    WizardCommit commit(run, m_settings);
    QStringList warnings;
    commit.setWarningHandler([&](const QString& t) { warnings << t; });
    EXPECT_FALSE(commit.SaveWizardSettings());

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compares the whole content, so a rewritten or shortened file would be noticed as well.
    EXPECT_EQ(f.readAll(), junk);
    // Every other step still ran.
    EXPECT_TRUE(QFileInfo::exists(m_logs + QStringLiteral("/Logger1/Arvo.ini")));
    EXPECT_TRUE(store().keyExists(kCapture + QStringLiteral("\\Logger1")));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().startsWith(QStringLiteral("Some settings could not be saved:")));
    EXPECT_TRUE(warnings.first().contains(file));
}

TEST_F(WizardCommitTest, FailedStepsAreReportedTogetherAfterEveryStepRan)
{
    // Log 1's folder cannot be made (a file stands in its parent's place); log 2 is fine.
    const QString blocker = m_logs + QStringLiteral("/blocked");
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    WizardRunState run = firstRun(2);
    // A folder below a plain file cannot be made even by root, whereas a folder without write
    // permission would not stop a test that runs as root.
    run.m_Logs[1].Stream->setLogPath(blocker + QStringLiteral("/Logger1"));
    // Log 1 gets a share name of its own, because its parent folder m_logs/blocked differs from
    // log 2's m_logs and one share stands for one folder.
    run.m_Logs[1].Stream->DirLogPath = QStringLiteral("//REC1/Elsewhere/Logger1");
    WizardCommit commit(run, m_settings);
    QStringList warnings;
    commit.setWarningHandler([&](const QString& t) { warnings << t; });
    EXPECT_FALSE(commit.SaveWizardSettings());

    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings.first(), WizardCommit::WarningText(commit.Failures()));
    // The folder is the one step that fails. Log 2, the count of 2 and the directory entries of
    // both logs, including the one without a folder, are still written.
    ASSERT_EQ(commit.Failures().size(), 1);
    EXPECT_TRUE(commit.Failures().first().contains(blocker + QStringLiteral("/Logger1")));
    EXPECT_TRUE(QFileInfo::exists(m_logs + QStringLiteral("/Logger2/Arvo.ini")));
    EXPECT_EQ(stored(kCapture, QStringLiteral("LogCount")).toInt(), 2);
    auto directory = CArvoDirectory::create();
    ASSERT_TRUE(directory->Load(CaptureFolders::DefaultDirectoryFile()));
    EXPECT_EQ(directory->SubEntries()->Count(), 2);
}

TEST_F(WizardCommitTest, ClientFoldersWithoutAShareRootRecordNoShare)
{
    // A share needs a host and a share name. The empty text and the local path have neither and
    // //REC1 has just the host, so nothing is recorded and the commit still succeeds. Backslashes
    // count like slashes: the last case records Audio for m_logs.
    const struct {
        const char* client;
        bool recorded;
    } cases[] = {
        {"", false},
        {"/mnt/Logs/Logger1", false},
        {"//REC1", false},
        {"\\\\REC1\\Audio\\Logger1", true},
    };
    for (const auto& c : cases) {
        // SetUp runs once for the whole test, so the keys are cleared for each case; a share left
        // by one case would be counted in the next.
        store().deleteKey(QString::fromLatin1(NetworkShares::kSharesKey));
        store().deleteKey(kCapture);
        WizardRunState run = firstRun(1);
        run.m_Logs[1].Stream->DirLogPath = QString::fromLatin1(c.client);
        WizardCommit commit(run, m_settings);
        EXPECT_TRUE(commit.SaveWizardSettings()) << c.client;
        QStringList names = NetworkShares::ShareNames();
        // The directory folder has a share of its own, which must not count as the log's.
        names.removeAll(QStringLiteral("Arvo Directory"));
        EXPECT_EQ(names.size(), c.recorded ? 1 : 0) << c.client;
        if (c.recorded) {
            EXPECT_EQ(QDir::cleanPath(NetworkShares::SharePath(QStringLiteral("Audio"))), QDir::cleanPath(m_logs));
        }
    }
}

// The first run's commit of a log whose disk stalls (no recorder yet: a worker makes its folders),
// the program's loop told to end while the commit waits: the commit gives up at once and says so,
// without waiting for the worker held by the disk, and the loop never waits on the disk itself.
TEST_F(WizardCommitTest, ACommitWaitingForAStalledDiskGivesUpWhenTheLoopEnds)
{
    namespace stall = testsupport::stallhere;
    // A true answer ends the test here, before anything below can freeze a disk in this process.
    if (stall::ranInChild())
        return;
    WizardRunState run = firstRun(1);
    run.m_Logs[1] = makeLog(1, QStringLiteral("Log 1"), stall::root() + QStringLiteral("/Logger1"));
    WizardCommit commit(run, m_settings);
    // Comes after the run is built, so that what can stall is the commit and not the preparation.
    stall::freeze();
    // Were the commit to wait for the disk, only this would let it go.
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
    std::atomic<bool> thawedBySafety{false};
    std::thread safety([&] {
        std::unique_lock lock(mutex);
        // The predicate covers both a spurious wake-up and a commit that returns before this
        // thread starts to wait. After 60 seconds without a return the thread frees the disk
        // itself and notes it, so a failing test ends instead of hanging.
        if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return returned; })) {
            thawedBySafety = true;
            stall::thaw();
        }
    });
    bool committed = true;
    bool returnedWhileStalled = false;
    QTimer::singleShot(0, qApp, [&] {
        // Queued before the commit starts, this fires during it only if the commit turns the event
        // loop while it waits. exit() then ends that inner loop together with the outer one. If
        // the commit never turned the loop, the timer would fire afterwards and still end exec().
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });   // once the commit waits
        committed = commit.SaveWizardSettings();
        // Read before the test's own thaw below, so true means that the commit returned with the
        // disk still stalled.
        returnedWhileStalled = !thawedBySafety;
        {
            // Set under the mutex, so the change cannot fall between the safety thread's check and
            // its sleep and be missed.
            const std::lock_guard lock(mutex);
            returned = true;
        }
        changed.notify_all();
        stall::thaw();
    });
    QCoreApplication::exec();
    // The thread uses this function's variables by reference, so it must be over before they go.
    safety.join();
    EXPECT_TRUE(returnedWhileStalled) << "the commit waited for the stalled disk";
    EXPECT_FALSE(committed);
    EXPECT_TRUE(commit.Failures().join(QLatin1Char('\n')).contains(QStringLiteral("did not answer in time")))
        << commit.Failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(stall::loopWaits().isEmpty()) << stall::loopWaits().join(QLatin1Char('\n')).toStdString();
}

// An edit of log 1 with the system directory on a disk that stalls (a share the operator chose for
// it): the commit reads and writes the file from a worker, waiting with the loop turning, and the
// loop never calls on the disk; once the disk goes on the file holds the log's entry beside the
// entries it had.
TEST_F(WizardCommitTest, TheSystemDirectoryOnAStalledDiskIsWrittenWithTheLoopTurning)
{
    namespace stall = testsupport::stallhere;
    if (stall::ranInChild())
        return;
    const QString file = stall::root() + QStringLiteral("/Directory/default.dir");
    // The entry Other must be in the file before the freeze, since the last check expects it to
    // survive the edit.
    ASSERT_TRUE(DirectoryFileEdits::Queue(QStringLiteral("seed"), file,
                                          DirectoryFileEdits::AddLog(QStringLiteral("//host/Other"), QStringLiteral("Other"), QString()))
                    .result()
                    .ok());
    ASSERT_TRUE(m_settings.setSystemDirectory(file));
    WizardRunState run;
    run.m_iEditLogNum = 1;
    // The log's own folder lies outside the stalling disk, which leaves the directory file as the
    // part that has to wait.
    run.m_Logs[1] = makeLog(1, QStringLiteral("One"), m_logs + QStringLiteral("/Logger1"));
    WizardCommit commit(run, m_settings);

    // After 40 turns of the loop the disk goes on; a loop held on the disk turns no more, and only
    // the safety lets it go.
    bool returned = false;
    bool returnedBeforeTheThaw = false;
    QStringList loopWaits;
    int turns = 0;
    QTimer tick;
    tick.setInterval(5);
    // The work is done on exactly the 40th tick, at least about 200 ms after the start; later
    // ticks just return. Timer and commit share one thread, so the variables need no lock.
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        if (++turns != 40)
            return;
        returnedBeforeTheThaw = returned;
        loopWaits = stall::loopWaits();
        stall::thaw();
    });
    stall::freeze();
    const stall::ThawAfter safety(60000);
    // Started after the freeze, so the ticks up to the thaw are counted with the disk stalled.
    tick.start();
    // Called without an exec() around it: the timer can fire only if the commit itself turns a
    // loop while it waits.
    const bool committed = commit.SaveWizardSettings();
    returned = true;
    tick.stop();
    EXPECT_TRUE(committed) << commit.Failures().join(QLatin1Char('\n')).toStdString();
    // The timer stops as soon as the commit returns, so a commit that did not wait for the disk
    // would leave the count below 40.
    EXPECT_GE(turns, 40);
    EXPECT_FALSE(returnedBeforeTheThaw) << "the commit did not wait for the system directory";
    EXPECT_TRUE(loopWaits.isEmpty()) << loopWaits.join(QLatin1Char('\n')).toStdString();
    auto directory = CArvoDirectory::create();
    ASSERT_TRUE(directory->Load(file));
    QStringList names;
    for (const auto& e : directory->SubEntries()->entries())
        names << e->Name();
    // The order matters too: the entry that was there stays first and the edited log's entry is
    // added behind it.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Other"), QStringLiteral("One")}));
}

TEST(WizardCommitText, WarningListsEveryFailureUnderOneHeading)
{
    // Without failures there is no text at all, not even the heading.
    EXPECT_EQ(WizardCommit::WarningText({}), QString());
    EXPECT_EQ(WizardCommit::WarningText({QStringLiteral("a"), QStringLiteral("b")}),
              QStringLiteral("Some settings could not be saved:\n\na\nb"));
}

} // namespace
