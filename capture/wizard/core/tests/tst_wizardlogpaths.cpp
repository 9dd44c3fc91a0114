// Log folders of a setup wizard run: the folder check, the folder named after a log, the client
// folder, and the check of the log details page.
#include "capture/logsettings/core/driveinfo.h"
#include "capture/wizard/core/wizardlogdetails.h"
#include "capture/wizard/core/wizardlogpaths.h"
#include "capture/wizard/core/wizardrunstate.h"
#include "shared/logmodel/cstream.h"
#include "platform/widgetry/networkshares.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Every file and folder below root (links listed, not followed), relative to root.
QStringList treeOf(const QString& root)
{
    QStringList out;
    // QDir::System also lists links whose target does not exist, so the dangling link of the
    // refusals test is part of the snapshot.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    // QDirIterator promises no order, and the tests compare two snapshots as lists, so both have
    // to be sorted. Only names are compared, not contents or file types.
    out.sort();
    return out;
}

// The return type has to stay void because ASSERT_TRUE returns from the function it stands in. A
// failed open therefore ends this helper, not the test that called it. The QFile destructor closes
// the file and flushes the data.
void writeFile(const QString& path, const QByteArray& data = "audio")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

}  // namespace

// CreateFolderTree tries a path out by making it, removes what it made, and returns the deepest
// folder that existed before the call. For root/E/New/Deep/Log1 that is root/E, since New is the
// first part not there yet.
TEST(WizardLogPaths, FolderCheckMakesAndRemovesOnlyWhatItMade)
{
    const QString root = testsupport::makeTempFolder(QStringLiteral("check"));
    // An empty folder that was there before. A cleanup that removed empty folders without noting
    // which ones it had made would take it away too, and the snapshot would differ.
    QDir().mkpath(root + QStringLiteral("/E/keep"));
    writeFile(root + QStringLiteral("/E/notes.txt"));
    const QStringList before = treeOf(root);

    // A missing deep folder: made with its parents, then all of them removed again.
    EXPECT_EQ(WizardLogPaths::CreateFolderTree(root + QStringLiteral("/E/New/Deep/Log1")), root + QStringLiteral("/E"));
    EXPECT_EQ(treeOf(root), before);
    // An existing folder with a file in it: untouched, and it is its own deepest existing folder.
    EXPECT_EQ(WizardLogPaths::CreateFolderTree(root + QStringLiteral("/E")), root + QStringLiteral("/E"));
    // The trailing slash is dropped from the result, so callers can compare the returned path with
    // a folder name as it stands.
    EXPECT_EQ(WizardLogPaths::CreateFolderTree(root + QStringLiteral("/E/")), root + QStringLiteral("/E"));
    EXPECT_EQ(treeOf(root), before);
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/E/notes.txt")));
}

// Making folders through a link puts them into the link's target. Cleanup has to stop at the link
// and must leave both ends in place.
TEST(WizardLogPaths, FolderCheckThroughALinkedFolderLeavesTheLinkAndItsTarget)
{
    const QString root = testsupport::makeTempFolder(QStringLiteral("linked"));
    QDir().mkpath(root + QStringLiteral("/real"));
    writeFile(root + QStringLiteral("/real/keep.wav"));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/real"), root + QStringLiteral("/link")));
    const QStringList before = treeOf(root);

    // The result is spelled with the link, as the caller gave it, not with the resolved folder. A
    // leftover New would show in the snapshot as real/New, because treeOf walks the real folder
    // even though it does not follow the link.
    EXPECT_EQ(WizardLogPaths::CreateFolderTree(root + QStringLiteral("/link/New/Log1")), root + QStringLiteral("/link"));
    EXPECT_EQ(treeOf(root), before);
    // Asked separately because treeOf compares names only: a plain folder called link in place of
    // the link would give the same snapshot.
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/link")).isSymLink());
}

// A refused path gives an empty string, the one sign of failure the caller gets. Refusal also has
// to leave the disk as it was, even where the fault shows up only at a parent folder.
TEST(WizardLogPaths, FolderCheckRefusals)
{
    const QString root = testsupport::makeTempFolder(QStringLiteral("refused"));
    writeFile(root + QStringLiteral("/afile"));
    // The target does not exist when the link is made, which a symbolic link allows. The path
    // dangling/Log1 then has a parent that is listed in its folder but cannot be entered.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/nowhere"), root + QStringLiteral("/dangling")));
    const QStringList before = treeOf(root);
    const QString cases[] = {
        QString(),
        QStringLiteral("   "),
        QStringLiteral("Logs/Log1"),                 // relative
        QStringLiteral("E:\\New\\Deep\\Log1"),       // a drive that is no folder here
        QStringLiteral("//NAS/Audio/Log1"),          // network paths are not recorded to
        QStringLiteral("\\\\NAS\\Audio\\Log1"),
        root + QStringLiteral("/afile"),             // a file where the folder should be
        root + QStringLiteral("/afile/Log1"),        // a file where a parent should be
        root + QStringLiteral("/dangling/Log1"),     // a link to nothing
        QStringLiteral("/proc/arvo-wizard-check/Log1"),   // a volume where no folder can be made
    };
    for (const QString& path : cases)
        EXPECT_EQ(WizardLogPaths::CreateFolderTree(path), QString()) << path.toStdString();
    EXPECT_EQ(treeOf(root), before);
    // This path lies outside root, so the snapshot says nothing about it.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/arvo-wizard-check")));
}

// A read-only volume needs a mount: the test runs itself again in a user and mount namespace of its
// own, with a read-only tmpfs, and checks there. Machines that allow no such namespace skip it.
TEST(WizardLogPaths, FolderCheckOnAReadOnlyVolumeIsInvalid)
{
    // The variable tells the two runs of this test apart. It is empty in the normal run and holds
    // the mount point in the child process started further down.
    const QString mounted = qEnvironmentVariable("ARVO_WIZARD_RO_VOLUME");
    if (!mounted.isEmpty()) {
        // The first path would need new folders on the volume. The second is the mount point
        // itself, which does exist, so existing is not enough to pass: a folder that cannot be
        // written to is refused as well.
        EXPECT_EQ(WizardLogPaths::CreateFolderTree(mounted + QStringLiteral("/Logs/Log1")), QString());
        EXPECT_EQ(WizardLogPaths::CreateFolderTree(mounted), QString());
        return;
    }
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        GTEST_SKIP() << "no unshare";
    // The folder is made before the child starts because mount needs an existing mount point. The
    // tmpfs is seen only inside the child's namespace, so this process still sees a plain folder.
    const QString volume = testsupport::makeTempFolder(QStringLiteral("rovolume"));
    QProcess child;
    // setProcessEnvironment replaces the whole environment, so the new variable is added to a copy
    // of the current one. Otherwise the child would lose PATH and the rest.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ARVO_WIZARD_RO_VOLUME"), volume);
    child.setProcessEnvironment(env);
    // The -r option maps the current user to root, which the mount needs, and -m gives a mount
    // namespace of its own. After the script, sh becomes $0, the volume $1 and this test program
    // $2, so paths with blanks need no further quoting. The exec replaces the shell, so the exit
    // code seen below is that of the test run. The filter must match this test's name, or the
    // child would run no test and still end with 0.
    child.start(unshare, {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("mount -t tmpfs -o ro none \"$1\" || exit 77; exec \"$2\" "
                                         "--gtest_filter=WizardLogPaths.FolderCheckOnAReadOnlyVolumeIsInvalid"),
                          QStringLiteral("sh"), volume, QCoreApplication::applicationFilePath()});
    // Also false when the child could not be started or runs longer than two minutes; both end the
    // test here.
    ASSERT_TRUE(child.waitForFinished(120000));
    // Exit code 77 comes from the script when the mount fails. A failure of unshare itself is told
    // by its own name in the error output. Any other non-zero code goes on to the check below and
    // counts as a failed test.
    if (child.exitCode() == 77 || (child.exitCode() != 0 && child.readAllStandardError().contains("unshare")))
        GTEST_SKIP() << "no mount namespace here";
    // Google Test reports failures on standard output, so the child's own messages are passed on
    // when it fails.
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}

// SeedPathWithName swaps the last part of the folder for the log's name. With /srv/Arvo/Logger1
// and News/Sport, the slash becomes an underscore and the result is /srv/Arvo/News_Sport, one
// folder rather than two nested ones. The names "", "." and ".." would not name a new folder below
// the parent, so the path stays as it was. A parent of / must not give a double slash.
TEST(WizardLogPaths, FolderNamedAfterTheLog)
{
    const struct {
        const char* folder;
        const char* name;
        const char* expected;
    } cases[] = {
        {"/srv/Arvo/Logger1", "Morning Show", "/srv/Arvo/Morning Show"},
        {"/srv/Arvo/Logger1/", "Morning Show", "/srv/Arvo/Morning Show"},
        {"/srv/Arvo/Logger1", " Late ", "/srv/Arvo/ Late "},          // as typed
        {"/srv/Arvo/Logger1", "News/Sport", "/srv/Arvo/News_Sport"},
        {"/srv/Arvo/Logger1", "News\\Sport", "/srv/Arvo/News_Sport"},
        {"/srv/Arvo/Logger1", "..", "/srv/Arvo/Logger1"},
        {"/srv/Arvo/Logger1", ".", "/srv/Arvo/Logger1"},
        {"/srv/Arvo/Logger1", "", "/srv/Arvo/Logger1"},
        {"/Logger1", "Drive", "/Drive"},
        {"", "Morning Show", ""},
        {"Logger1", "Morning Show", "Logger1"},                        // no parent
    };
    for (const auto& c : cases)
        EXPECT_EQ(WizardLogPaths::SeedPathWithName(QString::fromUtf8(c.folder), QString::fromUtf8(c.name)),
                  QString::fromUtf8(c.expected))
            << c.folder << " + " << c.name;
}

TEST(WizardLogPaths, BrowseStartsAtTheFolderOrItsParent)
{
    const QString root = testsupport::makeTempFolder(QStringLiteral("browse"));
    EXPECT_EQ(WizardLogPaths::BrowseStartFolder(root), root);
    // Logger9 was never made, so the dialog starts at its parent instead of a folder that is not
    // there.
    EXPECT_EQ(WizardLogPaths::BrowseStartFolder(root + QStringLiteral("/Logger9")), root);
}

// ClientFolderOf builds the path under which other machines reach a folder: the host, the share
// name and the part below the share's folder. With base as the share, base/Studio/Logger2 becomes
// //REC1/Arvo/Studio/Logger2.
TEST(WizardLogPaths, ClientFoldersRecordNoShare)
{
    const QString mount = testsupport::makeTempFolder(QStringLiteral("vol"));
    // The first function answers with the volume a path lies on. It makes the temporary folder
    // count as a volume of its own, without which the cases for other folders on the same volume
    // would be measured from the real root.
    DriveInfo::setSource({[mount](const QString& p) { return p.startsWith(mount) ? mount : QStringLiteral("/"); },
                          [](const QString&) { return 1e12; }});
    const QString base = mount + QStringLiteral("/Arvo");
    const QStringList sharesBefore = NetworkShares::ShareNames();
    // The folder beginning with base + "2" starts with the same text as base but is not below it.
    // Comparing plain text instead of whole folder names would treat it as part of the share and
    // give //REC1/Arvo2/Log1. A path that is already a network path comes back unchanged.
    const struct {
        QString folder;
        QString client;
    } cases[] = {
        {base + QStringLiteral("/Logger1"), QStringLiteral("//REC1/Arvo/Logger1")},
        {base + QStringLiteral("/Studio/Logger2"), QStringLiteral("//REC1/Arvo/Studio/Logger2")},
        {base + QStringLiteral("/Morning Show/"), QStringLiteral("//REC1/Arvo/Morning Show")},
        {base, QStringLiteral("//REC1/Arvo")},
        // Elsewhere on the volume: its first folder stands for the share.
        {mount + QStringLiteral("/Audio/Logs/Log1"), QStringLiteral("//REC1/Arvo/Logs/Log1")},
        {base + QStringLiteral("2/Log1"), QStringLiteral("//REC1/Arvo/Log1")},
        // No folder below the volume's first one: clients use the folder as it is.
        {mount + QStringLiteral("/Audio"), mount + QStringLiteral("/Audio")},
        {QStringLiteral("//NAS/Audio/Log1"), QStringLiteral("//NAS/Audio/Log1")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WizardLogPaths::ClientFolderOf(c.folder, QStringLiteral("REC1"), base), c.client)
            << c.folder.toStdString();
    // Working out a client path only reads: the list of shares must be the same after all the
    // calls.
    EXPECT_EQ(NetworkShares::ShareNames(), sharesBefore);
    // The source is shared by the whole process, so later tests would go on seeing the made-up
    // volume without this.
    DriveInfo::resetSource();
}

// ShareFolder takes the first of three answers: the folder set in the run, then the recorded share
// named Arvo, then CStream::BaseLogPath(). The test adds them from the last choice to the first.
TEST(WizardLogPaths, ShareFolderOfARun)
{
    // The share list outlives this test, so an existing Arvo share is remembered here and put back
    // at the end. It has to be removed first, or the fallback to the base path could not be
    // reached.
    const QString recorded = NetworkShares::SharePath(QStringLiteral("Arvo"));
    NetworkShares::RemoveShare(QStringLiteral("Arvo"));
    WizardRunState run;
    EXPECT_EQ(WizardLogPaths::ShareFolder(run), CStream::BaseLogPath());
    ASSERT_TRUE(NetworkShares::AddShare(QStringLiteral("Arvo"), QStringLiteral("/data/Arvo"), QString()));
    EXPECT_EQ(WizardLogPaths::ShareFolder(run), QStringLiteral("/data/Arvo"));
    // The share is still recorded at this point, which shows that the run's own folder goes before
    // it.
    run.m_sBaseLogPath = QStringLiteral("/srv/Arvo");
    EXPECT_EQ(WizardLogPaths::ShareFolder(run), QStringLiteral("/srv/Arvo"));
    NetworkShares::RemoveShare(QStringLiteral("Arvo"));
    if (!recorded.isEmpty())
        NetworkShares::AddShare(QStringLiteral("Arvo"), recorded, QString());
}

// CheckForward first asks for a name and a folder, then runs the folder check. A folder of three
// blanks is not empty, so it gets past the first question and is refused as an invalid path, with
// another text and icon.
TEST(WizardLogDetails, RefusalsOfTheDetailsPage)
{
    const QString root = testsupport::makeTempFolder(QStringLiteral("details"));
    const QString good = root + QStringLiteral("/Logger1");
    const QString need = QStringLiteral("You must enter both a name and a path for this log");
    const QString invalid = QStringLiteral("The entered log path is invalid");
    const struct {
        QString name;
        QString folder;
        QString message;
        int icon;
    } cases[] = {
        {QString(), good, need, 16},
        {QStringLiteral("Morning Show"), QString(), need, 16},
        {QString(), QString(), need, 16},
        {QStringLiteral("Morning Show"), QStringLiteral("E:\\New\\Log1"), invalid, 48},
        {QStringLiteral("Morning Show"), QStringLiteral("   "), invalid, 48},
        {QStringLiteral("Morning Show"), good, QString(), 0},
        {QStringLiteral(" "), good, QString(), 0},   // blanks count as a name
    };
    for (const auto& c : cases) {
        const LogDetailsCheck check = WizardLogDetails::CheckForward(c.name, c.folder, QStringLiteral("REC1"), root);
        EXPECT_EQ(check.ok, c.message.isEmpty()) << c.name.toStdString() << " " << c.folder.toStdString();
        EXPECT_EQ(check.message, c.message);
        EXPECT_EQ(check.icon, c.icon);
        // Logger1 does not exist yet, so the deepest existing folder is root. After a refusal,
        // both this and the client folder stay empty.
        EXPECT_EQ(check.pathCheckParent, check.ok ? root : QString());
        // The client folder of a folder that passes continues below the run's share.
        EXPECT_EQ(check.clientFolder, check.ok ? QStringLiteral("//REC1/Arvo/Logger1") : QString());
    }
    // Two cases accepted this folder, and it is still absent: passing the page check leaves
    // nothing on disk.
    EXPECT_FALSE(QFileInfo::exists(good));
}

// Store puts the page's values into the log and its stream. The recording folder goes to LogPath
// and the client's view of it to DirLogPath, so mixing up the last two arguments would break
// clients.
TEST(WizardLogDetails, StoreKeepsAServiceNameAndTakesTheClientFolder)
{
    const QString base = QStringLiteral("/srv/Arvo");
    // One pass without a service name, which then takes the log's name, and one with a name of its
    // own, which must survive.
    for (const QString& service : {QString(), QStringLiteral("Breakfast")}) {
        CLog log;
        log.LoadDefaults(LogSettings::All);
        log.ZIRServiceName = service;
        CStream stream;
        stream.setLogNum(2);
        // The trailing blank in the name and the line break in the description are there to show
        // that both texts are stored as typed.
        WizardLogDetails::Store(log, stream, QStringLiteral("Evening "), QStringLiteral("News\r\nand talk"),
                                base + QStringLiteral("/Evening"), QStringLiteral("//REC1/Arvo/Evening"));
        EXPECT_EQ(log.Name(), QStringLiteral("Evening "));
        EXPECT_EQ(log.description, QStringLiteral("News\r\nand talk"));
        EXPECT_EQ(stream.LogPath(), base + QStringLiteral("/Evening"));
        EXPECT_EQ(stream.DirLogPath, QStringLiteral("//REC1/Arvo/Evening"));
        EXPECT_EQ(log.ZIRServiceName, service.isEmpty() ? QStringLiteral("Evening ") : service);
    }
    EXPECT_EQ(WizardLogDetails::LogHeadline(QStringLiteral("Morning Show"), 2), QStringLiteral("Morning Show (Logger 2)"));
}
