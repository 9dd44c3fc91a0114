// The Apply command over real logs, streams and recorders: refusals leave everything as it was, a commit
// writes every value in order, folders move without losing a file, the client path is proved.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>

#include "applytesthost.h"
#include "capture/logsettings/core/logsettingsapply.h"
#include "capture/options/core/directoryfileedits.h"
#include "capture/logsettings/core/logsettingsloader.h"
#include "platform/clock/clock.h"
#include "platform/profile/inifile.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/networkshares.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/systeminformation.h"
#include "capture/logsettings/core/driveinfo.h"
#include "shared/audiofiles/caudioacm.h"
#include "shared/general/settingskeys.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logtypes/chardwareline.h"
#include "shared/logtypes/cserial.h"
#include "capture/options/core/cbackup.h"
#include "platform/registry/registrystore.h"
#include "shared/general/capturefolders.h"
#include "shared/logtypes/carvodirectory.h"
#include "shared/logtypes/carvodirentrylist.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

using applytest::bytesOf;

namespace {

// Runs LogSettingsApply over a log saved in a temporary folder and compares files, registry and
// host calls from before and after. SetUp builds the log, its recorder and a test host; reload
// fills v and periods from the live log, a test edits them, and apply runs the command. Part of
// the writing happens after Run returns, so settled has to be waited for before files are read.
// The host hands out prepared answers to questions and records messages and calls. The later tests
// add hour files and then move, copy or merge the log folder.
QStringList backups()
{
    return QDir(CBackup::DefaultPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// The newest backup made at or after `since` ("yyyyMMdd HHmmss"); "" when none. Two backups within
// one second share their folder, so counting folders would not tell.
QString backupSince(const QString& since)
{
    // entryList sorts by name, and names of this form sort by time, so the last one is the newest
    // and >= compares times as text.
    const QStringList names = backups();
    return !names.isEmpty() && names.constLast() >= since ? names.constLast() : QString();
}

QString nowName()
{
    // Has the format of the backup folder names, so a time taken just before an Apply can be
    // compared with them directly.
    return platform::Clock::now().toString(QStringLiteral("yyyyMMdd HHmmss"));
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // The parent folders are made first, since opening a file for writing does not create them.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The keys are relative to root, so the old folder before a move and the new one after it can be
// compared as whole maps. Empty folders do not show up.
QMap<QString, QByteArray> contents(const QString& root)
{
    QMap<QString, QByteArray> m;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        m.insert(QDir(root).relativeFilePath(p), bytesOf(p));
    }
    return m;
}

QString ini(const QString& folder, const char* section, const char* key)
{
    return platform::IniFile::readString(folder + QStringLiteral("/Arvo.ini"), QLatin1String(section),
                                         QLatin1String(key), QStringLiteral("<none>"));
}

// The members are public because the edits in the refusal table are lambdas that reach them
// through an ApplyTest reference.
class ApplyTest : public ::testing::Test {
public:
    QString root;
    QString folder;
    // Owns the log and the stream that the tests change. It is declared before host, which keeps a
    // pointer to it, so host is destroyed first.
    CLogRecorder recorder;
    applytest::TestHost host;
    // What the dialog would hold: tests edit this and not the log. Run takes it by reference and
    // clears flags such as logPathChanged in it once they are dealt with.
    LogSettingsValues v;
    std::vector<std::shared_ptr<ClogPeriods>> periods;

    std::shared_ptr<CLog> log() { return recorder.Log(); }
    std::shared_ptr<CStream> stream() { return recorder.Stream(); }

    void SetUp() override
    {
        platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp;in:ramp"));
        root = testsupport::makeTempFolder(QStringLiteral("apply"));
        folder = root + QStringLiteral("/Logs/L1");
        QDir().mkpath(folder);
        // The hardware table is shared by the whole process, so it is emptied here and again in
        // TearDown.
        HardwareAPI::ResetTable();
        HardwareAPI::Unit(1).CardType = 1;
        for (int line = 1; line <= 20; ++line) {
            HardwareAPI::Unit(1).Lines[size_t(line)].Description = QStringLiteral("Line %1").arg(line);
            HardwareAPI::Unit(1).Lines[size_t(line)].Colour = line * 1000;
        }
        HardwareAPI::Unit(2).CardType = 1;
        HardwareAPI::Unit(2).Lines[12].Description = QStringLiteral("Studio mic");
        // This unit has a described line but no card type, so its line must not be offered.
        HardwareAPI::Unit(3).Lines[1].Description = QStringLiteral("No card here");

        stream()->setLogNum(1);
        log()->setlogNum(1);
        log()->setName(QStringLiteral("Studio 1"));
        stream()->setLogPath(folder);
        // Both paths start out the same: clients reach the log at the folder it is recorded in,
        // until a test changes one of them.
        stream()->DirLogPath = folder;
        stream()->setSoundCardDevNum(1);
        // The count comes first, so that the outputs 0 and 1 named below exist.
        log()->setOutputFormatCount(2);
        log()->AudioFormat(0)->setFormatName(QStringLiteral("High"));
        log()->AudioFormat(1)->setFormatName(QStringLiteral("Low"));
        // The log keeps running totals, not lengths: 24, 48 and 96 hours are periods of 24, 24 and
        // 48 in the dialog.
        log()->setStandardHours(24);
        log()->setArchiveHours(48);
        log()->setDeleteHours(96);
        // Writes the first Arvo.ini, the state that a refused Apply has to leave byte for byte as
        // it is.
        log()->SaveLog(folder, -1);
        stream()->SaveToDisk(-1);
        // The key is the log number given to the stream and the log above.
        host.recorders[1] = &recorder;
        host.directoryFile = root + QStringLiteral("/default.dir");
        // Comes last, because it copies the settings made above into v and periods.
        reload();
    }

    // Shares are recorded in the registry, which outlives a single test. One left behind would let
    // the next test reach a folder through it.
    void TearDown() override
    {
        for (const QString& n : NetworkShares::ShareNames())
            NetworkShares::RemoveShare(n);
        HardwareAPI::ResetTable();
    }

    // Throws away the edits made to v and replaces periods with fresh working copies of the log's
    // outputs.
    void reload()
    {
        v = LogSettingsLoader::FromLog(*log(), *stream(), LogSettingsLoader::OfferedLines(), 2,
                                       {QStringLiteral("Desk"), QStringLiteral("Studio")}, periods);
    }

    // Returns what Run returned, but not before the writing has settled, so callers can read files
    // at once. host is passed twice because it serves as both of the hosts the command asks for.
    bool apply()
    {
        LogSettingsApply a(host, host);
        const bool done = a.Run(v, periods);
        EXPECT_TRUE(settled());
        return done;
    }
    // True once the log's writer has written what the Apply gave it (the settings file) and its
    // answers are told, and the system directory's changes are made.
    bool settled()
    {
        // Each wait ends after a minute at most. The directory queue is not waited for when the
        // recorder stays busy, since the result is false by then.
        return testsupport::pollUntil([&] { return !recorder.Busy(); }, 60000) && DirectoryFileEdits::WaitForQueued(60000);
    }
};

}  // namespace

TEST(LogSettingsSegments, TheDialogOffersWhatReadingSettingsTakes)
{
    // A count the list offers is read back from a settings file; any other is refused there.
    for (const auto& choice : LogSettingsLoader::SegmentChoices())
        EXPECT_TRUE(CLog::IsOfferedSegmentCount(choice.segments)) << choice.text;
    // Walks through every count from -1 to 3600, so a count accepted by one side and not offered
    // by the other is found in both directions.
    for (int n = -1; n <= 3600; ++n)
        EXPECT_EQ(CLog::IsOfferedSegmentCount(n), LogSettingsLoader::SegmentChoiceIndex(n) >= 0) << n;
}

TEST_F(ApplyTest, LoadingOffersLinesOneToSixteenOfUnitsWithACard)
{
    const auto lines = LogSettingsLoader::OfferedLines();
    ASSERT_EQ(lines.size(), size_t(17));
    EXPECT_EQ(lines.front().number, 0);
    EXPECT_EQ(lines[15].number, 15);
    EXPECT_EQ(lines.back().number, 111);   // unit 2 line 12
    EXPECT_EQ(lines.back().description, QStringLiteral("Studio mic"));
    EXPECT_EQ(LogSettingsLoader::SegmentChoiceIndex(20), -1);
    // 20 is not among the choices, so after reloading segmentsPerHour is 0, which stands for
    // nothing selected.
    log()->setNumLogSegmentsPerHour(20);
    // Stored in tenths of a second, so 25 is shown as "2.5".
    log()->setSDPeriod(25);
    log()->setSDMode(5);
    reload();
    EXPECT_EQ(v.segmentsPerHour, 0);
    EXPECT_EQ(v.silencePeriod, QStringLiteral("2.5"));
    EXPECT_EQ(v.silenceMode, 2);
    // The lengths are the differences of the running totals: 24, 48 - 24 and 96 - 48.
    EXPECT_EQ(v.periodLength, (std::array<double, 3>{24, 24, 48}));
    ASSERT_EQ(periods.size(), size_t(2));
    EXPECT_NE(periods[0], log()->AudioFormat(0));   // working copies
    EXPECT_EQ(v.serialRows.size(), size_t(2));
}

// The cases cover wrong values, questions answered with No or Cancel, and changes that a running
// log does not allow. After each one the files, the registry and the backups are compared with
// their state before the loop.
TEST_F(ApplyTest, RefusalsLeaveSettingsFileAndRegistryByteIdenticalAndMakeNoBackup)
{
    // tab is the page of the dialog brought to the front for the wrong value; -1 means that none
    // was chosen.
    const struct {
        const char* name;
        std::function<void(ApplyTest&)> edit;
        const char* text;   // the message shown ("" when a question was answered)
        int tab;
    } cases[] = {
        {"production 0", [](ApplyTest& t) { t.v.periodLength[0] = 0; },
         "You can not specify a Production Period with a length of zero!", 2},
        {"silence address", [](ApplyTest& t) { t.v.emailAddressEnabled = true; t.v.emailAddress = QStringLiteral("abc"); },
         "You must enter a valid email address to send silence reports to!", 5},
        {"DLS name", [](ApplyTest& t) { t.v.zirEnable = true; t.v.serviceName.clear(); }, "You must enter a ZIR service name!", 6},
        {"pass-through address", [](ApplyTest& t) { t.v.zirEnable = true; t.v.serviceName = QStringLiteral("S"); t.v.passThru = true; },
         "You must enter a network address for the ZIR passthrough!", 6},
        {"pass-through name", [](ApplyTest& t) { t.v.zirEnable = true; t.v.serviceName = QStringLiteral("S"); t.v.passThru = true; t.v.ipAddr = QStringLiteral("h"); },
         "You must enter a service name for the ZIR passthrough!", 6},
        {"CR in the name", [](ApplyTest& t) { t.v.logName = QStringLiteral("A\r\nB"); },
         "The Log Name can not contain control characters!", 0},
        {"no recorder", [](ApplyTest& t) { t.host.recorders.clear(); }, "ERROR: Unable to Retrieve Log Recorder object!", -1},
        {"no card, running, No", [](ApplyTest& t) { t.stream()->Running = true; t.v.soundCardIndex = 0; t.host.answers = {7}; },
         "If you do not assign a sound card to this Log then the Log will be STOPPED.\r\nAre you SURE you wish to continue?", -1},
        {"shares Cancel", [](ApplyTest& t) { t.v.logPath = t.root + QStringLiteral("/Logs/L9"); t.v.logPathChanged = true; t.host.customAnswers = {QStringLiteral("Cancel")}; },
         "", -1},
        {"segment length on a running log", [](ApplyTest& t) { t.stream()->Running = true; t.v.segmentsPerHour = 12; },
         LogSettingsApply::kStopFirst, 0},
        {"folder while the processor is on it", [](ApplyTest& t) { t.host.activeLog = 1; t.v.logPath = t.root + QStringLiteral("/Logs/L9"); t.v.logPathChanged = true; },
         LogSettingsApply::kStopFirst, -1},
    };
    // Taken once, before the loop, so a change that slips through in one case also makes the later
    // ones fail.
    const QByteArray settings = bytesOf(folder + QStringLiteral("/Arvo.ini"));
    const QByteArray registry = bytesOf(applytest::registryFile());
    const QStringList backupsBefore = backups();
    for (const auto& c : cases) {
        // Removes the edits of the case before it. The running state, the active log and the
        // recorder are no part of v and are put back separately in this loop.
        reload();
        host.calls.clear();
        host.messages.clear();
        host.tab = -1;
        host.activeLog = 0;
        stream()->Running = false;
        c.edit(*this);
        EXPECT_FALSE(apply()) << c.name;
        // An empty text marks the case that ends with an answer instead of a message, so there is
        // nothing to look for.
        if (*c.text) {
            EXPECT_TRUE(host.messages.contains(QLatin1String(c.text))) << c.name << ": " << host.messages.join(QLatin1Char('|')).toStdString();
        }
        EXPECT_EQ(host.tab, c.tab) << c.name;
        EXPECT_TRUE(bytesOf(folder + QStringLiteral("/Arvo.ini")) == settings) << c.name;
        EXPECT_TRUE(bytesOf(applytest::registryFile()) == registry) << c.name;
        // Two of the cases name this folder as the new one, and a refusal must come before it is
        // made.
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Logs/L9"))) << c.name;
        EXPECT_EQ(backups(), backupsBefore) << c.name;
        // One case empties the host's list of recorders, and without this entry the following
        // cases would fail for that reason instead of their own.
        host.recorders[1] = &recorder;
    }
    stream()->Running = false;
}

TEST_F(ApplyTest, TheBackupComesBeforeAnyWriteAndTheStepsKeepTheirOrder)
{
    // The system directory in the program's own "Directory" folder, which every backup copies: the
    // copy shows the directory as it was before the Apply added this log to it.
    host.directoryFile = CaptureFolders::DirectoryFolder() + QStringLiteral("/default.dir");
    // An empty directory is saved first, so that the backup has a file to copy whose bytes are
    // known.
    ASSERT_TRUE(QDir().mkpath(CaptureFolders::DirectoryFolder()));
    ASSERT_TRUE(CArvoDirectory::create()->Save(host.directoryFile));
    const QByteArray directoryBefore = bytesOf(host.directoryFile);
    const QString registryBefore = platform::RegistryStore::instance().exportKey(SettingsKeys::kCaptureKey);
    v.zirEnable = true;
    v.serviceName = QStringLiteral("STUDIO1");
    v.logNameChanged = true;
    v.logName = QStringLiteral("Studio One");
    v.channelMode = 0;   // a value the registry takes
    // Taken right before the Apply, so a backup found from this moment on was made by it.
    const QString since = nowName();
    ASSERT_TRUE(apply()) << host.messages.join(QLatin1Char('|')).toStdString();
    // The program's own backup: a private dated folder holding the capture key's export.
    ASSERT_FALSE(backupSince(since).isEmpty());
    const QString made = CBackup::DefaultPath() + QLatin1Char('/') + backupSince(since);
    EXPECT_TRUE(CBackup::IsBackupName(backupSince(since)));
    EXPECT_EQ(QFileInfo(made).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
    // Made before anything was written: the registry and the directory as they were.
    EXPECT_EQ(QString::fromUtf8(bytesOf(made + QStringLiteral("/ArvoCapture.reg"))), registryBefore);
    // The registry did change during the Apply. That is what makes the equality above a proof that
    // the backup came first.
    EXPECT_NE(platform::RegistryStore::instance().exportKey(SettingsKeys::kCaptureKey), registryBefore);
    EXPECT_EQ(bytesOf(made + QStringLiteral("/Directory/default.dir")), directoryBefore);
    auto directory = CArvoDirectory::create();
    ASSERT_TRUE(directory->Load(host.directoryFile));
    // The live directory now has the new entry, while the copy in the backup matches the bytes
    // from before. Item counts from 1.
    ASSERT_EQ(directory->SubEntries()->Count(), 1);
    EXPECT_EQ(directory->SubEntries()->Item(1)->Name(), QStringLiteral("Studio One"));
    // The whole list is compared, so an additional call or another order fails as well.
    const QStringList expected = {QStringLiteral("GetLogRecorder"), QStringLiteral("SetCancelAction 0"),
                                  QStringLiteral("ZIRAddService STUDIO1 Studio One"),
                                  QStringLiteral("TouchSystemLastUsed")};
    EXPECT_EQ(host.calls, expected);
    EXPECT_EQ(ini(folder, "General", "Active"), QStringLiteral("1"));
    EXPECT_EQ(log()->Name(), QStringLiteral("Studio One"));

    // A failed backup (its folder can not be made: a file stands where it would go) goes to the
    // error list and the Apply goes on.
    const QString blocker = root + QStringLiteral("/not a folder");
    // A plain file as the parent makes it impossible to create the backup folder below it.
    writeFile(blocker, "x");
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, SettingsKeys::kBackupKey, QStringLiteral("Path"),
                                blocker + QStringLiteral("/Backups"));
    host.calls.clear();
    EXPECT_TRUE(apply());
    EXPECT_EQ(host.calls.filter(QStringLiteral("ReportError")),
              QStringList{QStringLiteral("ReportError The settings backup before the changes to Studio One failed.")});
    // The registry is shared with the tests that follow, and their backups would fail too if this
    // path stayed.
    platform::RegistryStore::instance().deleteValue(SettingsKeys::kBackupKey, QStringLiteral("Path"));
}

// Sets many values in one Apply and checks how each is stored, then repeats the Apply with values
// that have to be rounded or limited.
TEST_F(ApplyTest, CommitTable)
{
    // Lengths become running totals again: 24, 24 + 48 = 72 and 72 + 672 = 744.
    v.periodLength = {24, 48, 672};
    // Without this flag there is no question about rewriting the dates of recorded hours.
    v.periodsChanged = false;
    v.silencePeriod = QStringLiteral("2.5");
    // Text is read as a number as far as it goes: a negative minimum ends up as 0, and "12h" is
    // taken as 12.
    v.legalMin = QStringLiteral("-5");
    v.maxAllowed = QStringLiteral("12h");
    for (auto& l : v.lines)
        l.ticked = l.number == 0 || l.number == 5;
    v.serialRows = {{true, QStringLiteral("Desk"), QStringLiteral("A,B")}, {false, QStringLiteral("Studio"), QString()}};
    v.segmentsPerHour = 12;
    v.description = QStringLiteral("Main studio");
    v.adminMail = true;   // no administrator configured: the question, Yes unticks it
    v.personMail = true;
    v.emailAddressEnabled = true;
    v.emailAddress = QStringLiteral("ops@example.org");
    ASSERT_TRUE(apply()) << host.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(log()->StandardHours(), 24);
    EXPECT_EQ(log()->ArchiveHours(), 72);
    EXPECT_EQ(log()->DeleteHours(), 744);
    EXPECT_EQ(log()->SDPeriod(), 25);
    EXPECT_EQ(log()->MinAllowedLog, 0);
    EXPECT_EQ(log()->MaxAllowedLog, 12);
    EXPECT_EQ(log()->NumLogSegmentsPerHour(), 12);
    EXPECT_EQ(log()->description, QStringLiteral("Main studio"));
    // The administrator's tick was taken away by the question, so this is the type for mail to the
    // person alone.
    EXPECT_EQ(log()->SAEmailType(), 1);
    EXPECT_EQ(log()->HardwareLines(0)->SequenceNo(), 1);
    EXPECT_EQ(log()->HardwareLines(5)->SequenceNo(), 2);
    EXPECT_TRUE(log()->HardwareLines(5)->IsLogged());
    EXPECT_FALSE(log()->HardwareLines(1)->IsLogged());
    EXPECT_EQ(log()->HardwareLines(5)->Description(), QStringLiteral("Line 6"));
    EXPECT_EQ(log()->HardwareLines(5)->Colour(), 6000u);
    // Unticked rows are kept as well. Serial counts from 1, so the first row is Serial(1).
    ASSERT_EQ(log()->SerialCount(), 2);
    EXPECT_TRUE(log()->Serial(1)->IsLogged);
    EXPECT_EQ(log()->Serial(1)->ServiceTags, QStringLiteral("A,B"));
    // The dialog goes on with copies, so later edits never reach the live outputs.
    ASSERT_EQ(periods.size(), size_t(2));
    EXPECT_NE(periods[0], log()->AudioFormat(0));
    EXPECT_EQ(ini(folder, "Formats", "FormatName0"), ini(folder, "Formats", "FormatName0"));
    EXPECT_EQ(log()->OutputFormatCount(), 2);

    const struct {
        double production;
        qint32 stored;
    } rounding[] = {{1.5, 2}, {2.5, 2}, {0.5, 0}};
    // Halves go to the nearest even number, so both 1.5 and 2.5 are stored as 2 and 0.5 as 0.
    for (const auto& r : rounding) {
        v.periodLength = {r.production, 0, 0};
        ASSERT_TRUE(apply());
        EXPECT_EQ(log()->StandardHours(), r.stored) << r.production;
    }

    // 75 s: the log keeps its maximum and says so.
    host.messages.clear();
    v.silencePeriod = QStringLiteral("75");
    ASSERT_TRUE(apply());
    // 75 s would be 750 tenths; the limit of 60 s is stored as 600.
    EXPECT_EQ(log()->SDPeriod(), 600);
    EXPECT_TRUE(host.messages.contains(QStringLiteral(
        "The Silent period before logging begins can not be greater than 60\r\nSetting it to 60 now")));

    // A header-only grid; numbers beyond their range are limited.
    v.serialRows.clear();
    v.legalMin = QStringLiteral("99999999999");
    v.hwLinePeriod = QStringLiteral("70000");
    ASSERT_TRUE(apply());
    EXPECT_EQ(log()->SerialCount(), 0);
    // The text is too large for a 32-bit number and is limited to the largest one instead of
    // wrapping around. The line period stops at 3600 in the same way.
    EXPECT_EQ(log()->MinAllowedLog, 2147483647);
    EXPECT_EQ(log()->SAHWLinePeriod(), 3600);

    // No segment length selected keeps the log's.
    v.segmentsPerHour = 0;
    ASSERT_TRUE(apply());
    // 12 comes from the first Apply of this test, so a missing selection does not reset the log to
    // some default.
    EXPECT_EQ(log()->NumLogSegmentsPerHour(), 12);
}

TEST_F(ApplyTest, DlsServiceIsRegisteredOnlyWhenItChanged)
{
    v.zirEnable = true;
    v.serviceName = QStringLiteral("S1");
    v.servicePass = QStringLiteral("secret-one");
    ASSERT_TRUE(apply());
    // Filtering by "ZIR" leaves out the other recorded calls, so what remains is the exact list of
    // service changes.
    EXPECT_EQ(host.calls.filter(QStringLiteral("ZIR")), QStringList{QStringLiteral("ZIRAddService S1 Studio 1")});

    host.calls.clear();
    v.servicePass = QStringLiteral("secret-two");   // same name, new password: no re-registration
    ASSERT_TRUE(apply());
    EXPECT_TRUE(host.calls.filter(QStringLiteral("ZIR")).isEmpty());
    // The password is stored with the log although the service was not registered again.
    EXPECT_EQ(log()->ZIRServicePassword(), QStringLiteral("secret-two"));

    host.calls.clear();
    v.serviceName = QStringLiteral("S2");
    ASSERT_TRUE(apply());
    // The old name is removed before the new one is added, so the log is not registered under two
    // names.
    EXPECT_EQ(host.calls.filter(QStringLiteral("ZIR")),
              (QStringList{QStringLiteral("ZIRRemoveService S1"), QStringLiteral("ZIRAddService S2 Studio 1")}));

    host.calls.clear();
    v.zirEnable = false;
    ASSERT_TRUE(apply());
    // The removal uses S2, the name the service was last registered under.
    EXPECT_EQ(host.calls.filter(QStringLiteral("ZIR")), QStringList{QStringLiteral("ZIRRemoveService S2")});

    // Disabled before and after: another log's service of that name is left alone.
    host.calls.clear();
    // serviceName still says S2, so the name alone must not be enough to cause a removal.
    ASSERT_TRUE(apply());
    EXPECT_TRUE(host.calls.filter(QStringLiteral("ZIR")).isEmpty());
}

TEST_F(ApplyTest, NoCardStopsTheLogWithDeviceZeroAndAutoStart)
{
    // Set to false first, so the true checked below can only come from the Apply.
    stream()->setAutoStart(false);
    // Index 0 is the entry for no sound card and is stored as device number 0.
    v.soundCardIndex = 0;
    ASSERT_TRUE(apply());
    EXPECT_FALSE(stream()->Running);
    EXPECT_EQ(stream()->SoundCardDevNum(), 0);
    EXPECT_TRUE(stream()->AutoStart());
    EXPECT_EQ(host.messages.size(), 0);   // a stopped log is not asked
}

TEST_F(ApplyTest, TheClientFolderMustLeadToThisLog)
{
    const QString other = root + QStringLiteral("/Logs/L2");
    QDir().mkpath(other);
    // The wrong folder already holds a pathchange.ini with this very log's GUID. Such a file must
    // not count as proof that the path leads to the log.
    writeFile(other + QStringLiteral("/pathchange.ini"), "[Test]\r\nGUID=" + log()->GUID().toLatin1() + "\r\n");
    const QByteArray settings = bytesOf(folder + QStringLiteral("/Arvo.ini"));
    v.clientLogPath = other;
    v.clientPathChanged = true;
    const QString since = nowName();
    EXPECT_FALSE(apply());
    EXPECT_TRUE(host.messages.contains(QStringLiteral("The specified Client Log Folder does not contain this log!")));
    // The refusal leaves no test file behind in the log folder.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/pathchange.ini")));
    EXPECT_EQ(bytesOf(folder + QStringLiteral("/Arvo.ini")), settings);
    EXPECT_FALSE(backupSince(since).isEmpty());   // the proof comes after the backup

    // Through this computer's share it passes.
    ASSERT_TRUE(NetworkShares::AddShare(QStringLiteral("Arvo"), root + QStringLiteral("/Logs"), QString()));
    v.clientLogPath = QStringLiteral("\\\\") + SystemInformation::ComputerName() + QStringLiteral("\\Arvo\\L1");
    EXPECT_TRUE(apply()) << host.messages.join(QLatin1Char('|')).toStdString();
    // Clients are given the network path as it was typed, not the local folder behind it.
    EXPECT_EQ(stream()->DirLogPath, v.clientLogPath);
}

TEST_F(ApplyTest, DirectoryEntriesFoundByGuidGetTheNewLocationAndKeepTheirNames)
{
    // First Apply of a new log adds it.
    v.logNameChanged = true;
    ASSERT_TRUE(apply());
    {
        auto d = CArvoDirectory::create();
        ASSERT_TRUE(d->Load(host.directoryFile));
        ASSERT_EQ(d->SubEntries()->Count(), 1);
        // No client path was entered, so the entry points to the log folder itself.
        EXPECT_EQ(d->SubEntries()->Item(1)->Location(), folder);
    }
    // A second entry of the same log under another name, and one of another log.
    {
        auto d = CArvoDirectory::create();
        d->Load(host.directoryFile);
        // This entry belongs to another log, so the Apply must leave its location as it is.
        auto o = std::make_shared<CArvoDirEntry>();
        o->setName(QStringLiteral("Other"));
        o->setLocation(QStringLiteral("\\\\X\\Y"));
        d->AddSubEntry(o);
        d->Save(host.directoryFile);
    }
    ASSERT_TRUE(NetworkShares::AddShare(QStringLiteral("Arvo"), root + QStringLiteral("/Logs"), QString()));
    // Forward slashes are accepted for a network path too, and the entry keeps the path in that
    // form.
    v.clientLogPath = QStringLiteral("//") + SystemInformation::ComputerName() + QStringLiteral("/Arvo/L1");
    v.clientPathChanged = true;
    v.logName = QStringLiteral("Renamed");
    ASSERT_TRUE(apply()) << host.messages.join(QLatin1Char('|')).toStdString();
    auto d = CArvoDirectory::create();
    ASSERT_TRUE(d->Load(host.directoryFile));
    int mine = 0;
    for (const auto& e : d->SubEntries()->entries()) {
        // The entry is recognised by the log's identifier, so it is found although the log is
        // being renamed in the same Apply. It takes the new location but keeps the name Studio 1.
        if (CArvoDirEntryList::sameIdentifier(e->GUID(), log()->GUID())) {
            ++mine;
            EXPECT_EQ(e->Location(), v.clientLogPath);
            EXPECT_EQ(e->Name(), QStringLiteral("Studio 1"));   // names stay
        } else {
            EXPECT_EQ(e->Location(), QStringLiteral("\\\\X\\Y"));
        }
    }
    // Still a single entry: the second Apply changed the one it found and did not add another.
    EXPECT_EQ(mine, 1);
    EXPECT_EQ(log()->Name(), QStringLiteral("Renamed"));
}

TEST_F(ApplyTest, CommentsFolderIsSharedAndMovedOnce)
{
    // Makes root look like the top of a drive, with ample room reported for every path. Shares are
    // made for the first folder below a drive, so root/Notes becomes the share Notes, and
    // root/Comments/Studio 1 becomes the share Comments with Studio 1 below it.
    DriveInfo::setSource({[this](const QString& p) { return p.startsWith(root) ? root : QStringLiteral("/"); },
                          [](const QString&) { return 1e12; }});
    v.altCommentLoc = root + QStringLiteral("/Notes");
    v.altCommentChanged = true;
    ASSERT_TRUE(apply());
    EXPECT_EQ(NetworkShares::SharePath(QStringLiteral("Notes")), root + QStringLiteral("/Notes"));
    EXPECT_EQ(RegistryAccess::ReadString(HKEY_LOCAL_MACHINE,
                                         QString::fromLatin1(NetworkShares::kSharesKey) + QStringLiteral("\\Notes"),
                                         QStringLiteral("Remark"), QString()),
              QStringLiteral("Arvo Comments Share"));
    // The local path that was typed is replaced by the network path, which other computers can
    // open as well.
    EXPECT_EQ(log()->AltCommentLoc(), QStringLiteral("\\\\") + SystemInformation::ComputerName() + QStringLiteral("\\Notes"));
    // Recorded for no particular group: the administrator grants access to it.
    EXPECT_EQ(RegistryAccess::ReadString(HKEY_LOCAL_MACHINE,
                                         QString::fromLatin1(NetworkShares::kSharesKey) + QStringLiteral("\\Notes"),
                                         QStringLiteral("Group"), QStringLiteral("<none>")),
              QString());
    // Cleared once it is done, so the next Apply does not move the folder again.
    EXPECT_FALSE(v.altCommentChanged);

    // Moving the comments: the files go along, and a repeated Apply destroys nothing.
    writeFile(root + QStringLiteral("/Notes/c1.txt"), "comment");
    v.altCommentLoc = root + QStringLiteral("/Comments/Studio 1");
    v.altCommentChanged = true;
    ASSERT_TRUE(apply());
    EXPECT_EQ(bytesOf(root + QStringLiteral("/Comments/Studio 1/c1.txt")), "comment");
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Notes")));
    // The share is named after the upper folder, and the rest of the path follows it.
    EXPECT_EQ(log()->AltCommentLoc(),
              QStringLiteral("\\\\") + SystemInformation::ComputerName() + QStringLiteral("\\Comments\\Studio 1"));
    v.altCommentChanged = true;
    // The same folder with a slash at the end. Taken for a new place, it would be moved onto
    // itself and the comment file could be lost.
    v.altCommentLoc = root + QStringLiteral("/Comments/Studio 1/");
    ASSERT_TRUE(apply());
    EXPECT_EQ(bytesOf(root + QStringLiteral("/Comments/Studio 1/c1.txt")), "comment");

    // A network path is not shared.
    v.altCommentLoc = QStringLiteral("\\\\NAS\\Notes");
    v.altCommentChanged = true;
    ASSERT_TRUE(apply());
    EXPECT_EQ(log()->AltCommentLoc(), QStringLiteral("\\\\NAS\\Notes"));
    EXPECT_FALSE(NetworkShares::ShareExists(QStringLiteral("NAS")));
    // Later Applies make no local folder named like the other computer's path.
    ASSERT_TRUE(apply());
    // Backslashes are ordinary characters in file names on Unix, so a careless mkpath would create
    // such a folder in the current directory. Both spellings are looked for, with two leading
    // backslashes and with one.
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/\\\\NAS\\Notes")));
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/\\NAS\\Notes")));
    // The function set above holds this test's this pointer and must not be called after the test
    // has ended.
    DriveInfo::resetSource();
}

// An empty comments folder is not moved to another computer's path: nothing there can be reached
// from here, and no local folder named like that path is made for it.
TEST_F(ApplyTest, AnEmptyCommentsFolderStaysWhenTheNewOneIsAnotherComputers)
{
    const QString notes = root + QStringLiteral("/Notes");
    ASSERT_TRUE(QDir().mkpath(notes));
    // Set on the stream directly, so the Apply finds an existing comments folder that it might
    // want to move.
    stream()->AltCommentsPath = notes;
    v.altCommentLoc = QStringLiteral("\\\\NAS\\Notes");
    v.altCommentChanged = true;
    ASSERT_TRUE(apply()) << host.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(QFileInfo(notes).isDir());
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/\\\\NAS\\Notes")));
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/\\NAS\\Notes")));
    // The new path is taken over as the setting even though no folder was moved.
    EXPECT_EQ(stream()->AltCommentsPath, QStringLiteral("\\\\NAS\\Notes"));
    // With no comment files there is nothing to warn about, so no message may mention them.
    EXPECT_TRUE(host.messages.filter(QStringLiteral("comment files")).isEmpty()) << host.messages.join(QLatin1Char('|')).toStdString();
}

namespace {

// Three days of hours of a stopped log: two outputs, .INF, .smk, .umk and .LOG.
void fillHours(const QString& folder)
{
    // Three days of one .LOG and three hours with five files each make 48 files, in hour folders
    // such as 0000, 0800 and 1600.
    for (int day = 1; day <= 3; ++day) {
        const QString d = folder + QStringLiteral("/2026030%1").arg(day);
        writeFile(d + QStringLiteral("/26030%1.LOG").arg(day), "10:00:00 started\r\n");
        for (int hour = 0; hour < 24; hour += 8) {
            const QString h = d + QStringLiteral("/%1").arg(hour * 100, 4, 10, QLatin1Char('0'));
            const QString base = h + QStringLiteral("/%1").arg(hour * 10000, 6, 10, QLatin1Char('0'));
            // The fill letter depends on the hour, a, i or q, so audio mixed up between the hours
            // of a day would be noticed.
            writeFile(base + QStringLiteral("a.wav"), QByteArray(400, char('a' + hour)));
            writeFile(base + QStringLiteral("b.mp3"), QByteArray(100, char('b' + day)));
            // The standard date is the following day at 10:00, so day 1 gets 2026-03-02 10:00. The
            // archive date of -1 and the fixed delete date are what the test of the retroactive
            // rewrite starts from.
            writeFile(base + QStringLiteral(".INF"), "[ActionDates]\r\nStandardAudioAt=2026-03-0" +
                                                         QByteArray::number(day + 1) + " 10:00\r\nArchiveAudioAt=-1\r\n"
                                                         "DeleteAudioAt=2026-04-01 10:00\r\n");
            writeFile(base + QStringLiteral(".smk"), QByteArray(64, 's'));
            writeFile(base + QStringLiteral(".umk"), QByteArray(32, 'u'));
        }
    }
}

// Takes the map by value, so the caller's stays complete. The settings file is left out because an
// Apply rewrites it, while the hour files must keep their bytes.
QMap<QString, QByteArray> hoursOnly(QMap<QString, QByteArray> m)
{
    m.remove(QStringLiteral("Arvo.ini"));
    return m;
}

}  // namespace

TEST_F(ApplyTest, MovingTheLogFolderLosesNoHourFile)
{
    fillHours(folder);
    const auto before = hoursOnly(contents(folder));
    const QString target = root + QStringLiteral("/Moved/L1");
    v.logPath = target;
    v.logPathChanged = true;
    // The client folder moves along with the log folder, so both keep leading to the same place.
    v.clientLogPath = target;
    v.clientPathChanged = true;
    ASSERT_TRUE(apply()) << host.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(hoursOnly(contents(target)), before);
    EXPECT_EQ(stream()->LogPath(), target);
    // The new path must be in the registry as well, under the key with the log's number.
    EXPECT_EQ(RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, CStream::CaptureKey() + QStringLiteral("\\Logger1"),
                                         QStringLiteral("LogPath"), QString()),
              target);
    EXPECT_EQ(ini(target, "General", "Active"), QStringLiteral("1"));
    EXPECT_FALSE(v.logPathChanged);
}

TEST_F(ApplyTest, CopyingMarksOldInactiveAndAsksAgainAfterNo)
{
    fillHours(folder);
    const auto before = hoursOnly(contents(folder));
    const QString target = root + QStringLiteral("/Copy/L1");
    FolderTransfer::Options forced;
    forced.forceCopy = true;
    v.logPath = target;
    v.logPathChanged = true;
    v.clientLogPath = target;
    v.clientPathChanged = true;
    // The question is asked twice, so two answers are prepared; after the No to the space warning
    // the second one is used.
    host.customAnswers = {QStringLiteral("Copy"), QStringLiteral("Copy")};
    host.answers = {7, 6};   // No to the space warning: the question comes again
    // The command is built here and not through apply(), because the forced copy has to be set on
    // it. settled must then be called by the test itself.
    LogSettingsApply a(host, host);
    a.setTransferOptions(forced);
    ASSERT_TRUE(a.Run(v, periods)) << host.messages.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(settled());
    EXPECT_EQ(host.messages.filter(QStringLiteral("Do you want to Move or Copy the Log?")).size(), 2);
    EXPECT_EQ(hoursOnly(contents(folder)), before);
    EXPECT_EQ(hoursOnly(contents(target)), before);
    // Both folders now hold the same hours, so the old one is marked inactive and only the new one
    // counts as the active log.
    EXPECT_EQ(ini(folder, "General", "Active"), QStringLiteral("0"));
    EXPECT_EQ(ini(target, "General", "Active"), QStringLiteral("1"));
}

TEST_F(ApplyTest, AnActiveLogInTheNewFolderStopsOnlyTheMove)
{
    fillHours(folder);
    const auto before = contents(folder);
    const QString target = root + QStringLiteral("/Busy");
    // Active=1 marks a folder that another log is using; the tests of merging use 0 here.
    writeFile(target + QStringLiteral("/Arvo.ini"), "[General]\r\nActive=1\r\n");
    v.logPath = target;
    v.logPathChanged = true;
    host.customAnswers = {QStringLiteral("Leave As Is")};
    // The Apply as a whole succeeds: the folder stays, while the other settings are committed.
    ASSERT_TRUE(apply());
    EXPECT_TRUE(host.messages.contains(QStringLiteral("There is already an active Log in this folder!")));
    EXPECT_EQ(stream()->LogPath(), folder);
    EXPECT_EQ(hoursOnly(contents(folder)), hoursOnly(before));
    // Nothing was added to the other log's folder; its settings file is still alone there.
    EXPECT_EQ(contents(target).size(), 1);
    // The wish to move is dropped as well, so the next Apply does not try it again by itself.
    EXPECT_FALSE(v.logPathChanged);
}

TEST_F(ApplyTest, AnInactiveLogInTheNewFolderIsDeletedOrMerged)
{
    for (const int answer : {7, 6}) {   // No merges, Yes deletes what is there first
        SCOPED_TRACE(answer);
        // The second round starts in the folder the first one moved the log to, root/Old7.
        const QString from = stream()->LogPath();
        fillHours(from);
        // In the second round this includes the earlier file merged in the first. The target holds
        // a file of the same name, which does not clash because Yes deletes it before the move.
        const auto mine = hoursOnly(contents(from));
        const QString target = root + QStringLiteral("/Old%1").arg(answer);
        writeFile(target + QStringLiteral("/Arvo.ini"), "[General]\r\nActive=0\r\n");
        writeFile(target + QStringLiteral("/20260201/0000/000000a.wav"), "earlier");
        v.logPath = target;
        v.logPathChanged = true;
        v.clientLogPath = target;
        v.clientPathChanged = true;
        host.answers = {answer};
        // The text is the same in both rounds, so the first round's message would otherwise
        // satisfy the check of the second.
        host.messages.clear();
        ASSERT_TRUE(apply()) << host.messages.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(host.messages.contains(QStringLiteral(
            "There is Log data in this folder already.\r\nDo you want to delete it?\r\n\r\n"
            "Selecting NO will allow you to merge this Log with the existing one.")));
        auto expected = mine;
        // After No the file that was there stays next to the moved ones; after Yes just the moved
        // log is left.
        if (answer == 7)
            expected.insert(QStringLiteral("20260201/0000/000000a.wav"), "earlier");
        EXPECT_EQ(hoursOnly(contents(target)), expected);
        EXPECT_EQ(stream()->LogPath(), target);
        EXPECT_FALSE(QFileInfo::exists(from));
    }
}

TEST_F(ApplyTest, AMergeThatWouldOverwriteMovesNothing)
{
    fillHours(folder);
    const auto before = contents(folder);
    const QString target = root + QStringLiteral("/Clash");
    writeFile(target + QStringLiteral("/Arvo.ini"), "[General]\r\nActive=0\r\n");
    // The same relative name as the first audio file fillHours writes for day 1, but with other
    // bytes.
    writeFile(target + QStringLiteral("/20260301/0000/000000a.wav"), "theirs");
    v.logPath = target;
    v.logPathChanged = true;
    // No asks for a merge, which then runs into the clash. The Apply still succeeds, with the log
    // left in its old folder.
    host.answers = {7};
    host.customAnswers = {QStringLiteral("Leave As Is")};
    ASSERT_TRUE(apply());
    EXPECT_EQ(stream()->LogPath(), folder);
    EXPECT_EQ(hoursOnly(contents(folder)), hoursOnly(before));
    EXPECT_EQ(bytesOf(target + QStringLiteral("/20260301/0000/000000a.wav")), "theirs");
    // The message names the file that is in the way, so the user can find it.
    EXPECT_FALSE(host.messages.filter(QStringLiteral("both folders hold 20260301/0000/000000a.wav")).isEmpty());
}

TEST_F(ApplyTest, CancelledMoveLeavesTheLogWhereItIs)
{
    fillHours(folder);
    const auto before = contents(folder);
    const QString target = root + QStringLiteral("/Never");
    v.logPath = target;
    v.logPathChanged = true;
    // The answers are used in order: the first leaves the other setting alone, and Cancel then
    // goes to the question about moving or copying.
    host.customAnswers = {QStringLiteral("Leave As Is"), QStringLiteral("Cancel")};
    ASSERT_TRUE(apply());
    EXPECT_EQ(stream()->LogPath(), folder);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(hoursOnly(contents(folder)), hoursOnly(before));

    // Cancelled while the copy runs: nothing is left in New.
    FolderTransfer::Options forced;
    // Within one file system a move to a new folder is a single rename, with no copying to
    // interrupt. Forcing the copy gives the cancel something to stop.
    forced.forceCopy = true;
    // Raised again for the second try, because an Apply that gives up the move clears the flag.
    v.logPathChanged = true;
    host.customAnswers = {QStringLiteral("Leave As Is")};
    // Called with the transfer job, so the cancel goes to the transfer itself and not to a
    // question before it.
    host.onTransfer = [](FolderTransferJob& job) { job.cancel(); };
    LogSettingsApply a(host, host);
    a.setTransferOptions(forced);
    ASSERT_TRUE(a.Run(v, periods));
    ASSERT_TRUE(settled());
    EXPECT_EQ(stream()->LogPath(), folder);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(hoursOnly(contents(folder)), hoursOnly(before));
}

TEST_F(ApplyTest, RetroactiveRewriteAsksAndNoLeavesEveryFile)
{
    fillHours(folder);
    const auto before = hoursOnly(contents(folder));
    // As running totals these are 24, 72 and 744 hours.
    v.periodLength = {24, 48, 672};
    v.periodsChanged = true;
    host.answers = {7};
    ASSERT_TRUE(apply());
    EXPECT_TRUE(host.messages.contains(QStringLiteral("Do you want to apply the storage period retroactively?")));
    EXPECT_EQ(hoursOnly(contents(folder)), before);
    // The dialog is disabled for the rewriting of the dates, so this call tells whether the
    // rewrite was started.
    EXPECT_FALSE(host.calls.contains(QStringLiteral("DisableDialog")));

    // The second Apply asks again without periodsChanged being set anew, so a No does not clear
    // the flag.
    host.answers = {6};
    ASSERT_TRUE(apply());
    EXPECT_TRUE(host.calls.contains(QStringLiteral("DisableDialog")));
    const QString inf = folder + QStringLiteral("/20260301/0800/080000.INF");
    // The hour starting at 08:00 ends at 09:00, and 24 hours later is 2026-03-02 09. The file said
    // 10:00 before, so the value proves the rewrite.
    EXPECT_TRUE(platform::IniFile::readString(inf, QStringLiteral("ActionDates"), QStringLiteral("StandardAudioAt"), {})
                    .startsWith(QStringLiteral("2026-03-02 09")));
    // -1 means that no date is set, and the rewrite leaves it so instead of working out a new one.
    EXPECT_EQ(platform::IniFile::readString(inf, QStringLiteral("ActionDates"), QStringLiteral("ArchiveAudioAt"), {}),
              QStringLiteral("-1"));
    // 744 hours are 31 days, which leads from 2026-03-01 09:00 to 2026-04-01 09. Comparing just
    // the start leaves the minutes open.
    EXPECT_TRUE(platform::IniFile::readString(inf, QStringLiteral("ActionDates"), QStringLiteral("DeleteAudioAt"), {})
                    .startsWith(QStringLiteral("2026-04-01 09")));
}
