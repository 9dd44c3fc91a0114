// Moving and copying a log folder: nothing lost, nothing overwritten, cancel leaves the log untouched.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include "capture/logsettings/core/foldertransfer.h"
#include "testsupport/testsandbox.h"

#include <sys/stat.h>

namespace {

// Builds a small log tree on disk, runs FolderTransfer over it and compares a map of relative
// paths to bytes taken before with one taken after. makeLog lays out the tree through writeFile
// and contents reads it back, so a lost, renamed or altered file makes the two maps unequal.
// Setting forceCopy in the options takes the copying way even on one file system, so both ways of
// moving are reached without a second disk. Cancel and kill are triggered from the progress
// callback or signal, which makes them land while a transfer is under way.
void writeFile(const QString& path, const QByteArray& bytes)
{
    // QFile::open does not create missing parent folders, so they are made first; callers can name
    // a file several levels deep.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A failed ASSERT leaves this helper, not the test that called it: the test is marked as
    // failed but runs on without the file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A stopped log of three days: two outputs, .INF, .smk, .umk and .LOG files.
void makeLog(const QString& root, int bytesPerFile = 300)
{
    // The settings file sits at the root of the log. It is the one name the merge tests list as
    // replaceable.
    writeFile(root + QStringLiteral("/Arvo.ini"), "[General]\r\nName=L1\r\nActive=1\r\n");
    // Three days of one .LOG and four hours with five files each, plus the settings file, make 3 *
    // 21 + 1 = 64 files.
    for (int day = 1; day <= 3; ++day) {
        const QString d = root + QStringLiteral("/2026030%1").arg(day);
        writeFile(d + QStringLiteral("/26030%1.LOG").arg(day), "10:00:00 started\r\n");
        for (int hour = 0; hour < 24; hour += 6) {
            // The folder is the hour times 100 padded to four digits and the file stem the hour
            // times 10000 padded to six: day 2, hour 6 gives 20260302/0600/060000.
            const QString h = d + QStringLiteral("/%1").arg(hour * 100, 4, 10, QLatin1Char('0'));
            const QString base = h + QStringLiteral("/%1").arg(hour * 10000, 6, 10, QLatin1Char('0'));
            QByteArray audio(bytesPerFile, '\0');
            // The pattern starts at another value in each of the twelve hours (day 1 hour 0 at 13,
            // day 2 hour 6 at 32), so two audio files swapped by a transfer would be noticed, not
            // just a wrong size.
            for (int i = 0; i < audio.size(); ++i)
                audio[i] = char((i * 7 + day * 13 + hour) & 0xff);
            writeFile(base + QStringLiteral("a.wav"), audio);
            writeFile(base + QStringLiteral("b.mp3"), audio.left(bytesPerFile / 2));
            writeFile(base + QStringLiteral(".INF"), "[ActionDates]\r\nDeleteAudioAt=-1\r\n");
            writeFile(base + QStringLiteral(".smk"), QByteArray(64, 's'));
            writeFile(base + QStringLiteral(".umk"), QByteArray(32, 'u'));
        }
    }
}

// Maps each file's path relative to root to its bytes, so trees under different roots can be
// compared with ==. Empty folders leave no trace in the map, a file that can not be opened is left
// out, and a root that does not exist gives an empty map.
QMap<QString, QByteArray> contents(const QString& root)
{
    QMap<QString, QByteArray> m;
    // Hidden is needed to see dot files a transfer might leave behind. Without FollowSymlinks the
    // iterator does not descend into linked folders.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        QFile f(p);
        if (f.open(QIODevice::ReadOnly))
            m.insert(QDir(root).relativeFilePath(p), f.readAll());
    }
    return m;
}

// A folder on another file system when there is one.
QString otherFileSystemFolder()
{
    // A rename can not cross file systems, and st_dev tells whether two paths share one. The
    // result is empty when /dev/shm is missing, can not be written or lies on the sandbox's own
    // file system; the caller then has to force a copy.
    struct stat a {}, b {};
    if (::stat("/dev/shm", &b) != 0 || ::stat(QFile::encodeName(testsupport::sandboxRoot()).constData(), &a) != 0 ||
        a.st_dev == b.st_dev || !QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        return QString();
    // The process id keeps test programs running side by side apart, and the counter keeps calls
    // within one process apart.
    static int n = 0;
    const QString f = QStringLiteral("/dev/shm/arvo-transfer-%1-%2").arg(QCoreApplication::applicationPid()).arg(++n);
    // Process ids are reused, so a folder left by an earlier run could have this name. The path is
    // returned without being created.
    QDir(f).removeRecursively();
    return f;
}

}  // namespace

// The target's parent folder "deeper" does not exist yet, so Run has to make it before it can
// rename.
TEST(FolderTransfer, MoveOnOneFileSystemIsARenameAndLosesNothing)
{
    const QString base = testsupport::makeTempFolder();
    const QString from = base + QStringLiteral("/Old");
    makeLog(from);
    // Read before the move, because afterwards there is no old folder left to compare with.
    const auto before = contents(from);
    const auto r = FolderTransfer::Run(from, base + QStringLiteral("/deeper/New"), FolderTransfer::Mode::Move);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.renamed);
    EXPECT_FALSE(QFileInfo::exists(from));
    EXPECT_EQ(contents(base + QStringLiteral("/deeper/New")), before);
}

TEST(FolderTransfer, MoveAndCopyAcrossFileSystemsKeepNamesSizesAndBytes)
{
    for (const auto mode : {FolderTransfer::Mode::Move, FolderTransfer::Mode::Copy}) {
        const QString base = testsupport::makeTempFolder();
        const QString from = base + QStringLiteral("/Old");
        makeLog(from);
        const auto before = contents(from);
        QString to = otherFileSystemFolder();
        FolderTransfer::Options options;
        // With no second file system at hand the copy is forced on this one, so the expectation
        // that nothing was renamed holds either way.
        if (to.isEmpty()) {
            to = base + QStringLiteral("/New");
            options.forceCopy = true;
        }
        // Starting at -1 lets a first report of 0 pass the check that progress does not go
        // backwards.
        qint64 lastDone = -1, total = -1;
        const auto r = FolderTransfer::Run(from, to, mode, options, nullptr, [&](qint64 d, qint64 t) {
            EXPECT_GE(d, lastDone);
            lastDone = d;
            total = t;
        });
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_FALSE(r.renamed);
        // The last report must reach the total, so that a progress bar ends full.
        EXPECT_EQ(lastDone, total);
        EXPECT_EQ(contents(to), before);
        if (mode == FolderTransfer::Mode::Move)
            EXPECT_FALSE(QFileInfo::exists(from));
        else
            EXPECT_EQ(contents(from), before);
        // This folder lies outside the sandbox folder the test was given, so the test removes it
        // itself.
        if (to.startsWith(QLatin1String("/dev/shm/")))
            QDir(to).removeRecursively();
    }
}

TEST(FolderTransfer, RefusalsChangeNothing)
{
    const QString base = testsupport::makeTempFolder();
    const QString from = base + QStringLiteral("/Old");
    makeLog(from);
    // The same relative name as an hour file makeLog writes for day 2, so a merge would have to
    // overwrite one of the two.
    writeFile(base + QStringLiteral("/Busy/20260302/0600/060000.INF"), "theirs");
    writeFile(base + QStringLiteral("/Other/Arvo.ini"), "[General]\r\nActive=0\r\n");
    writeFile(base + QStringLiteral("/afile"), "x");
    QDir().mkpath(base + QStringLiteral("/target"));
    // The link leads to an existing, empty folder that would be acceptable by itself; what is
    // refused is the link.
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/target"), base + QStringLiteral("/Linked")));
    // Each reason is compared as the start of the error, so the message may go on after it. The
    // log folder written with a trailing slash must be recognised as the same folder.
    const struct {
        QString to;
        const char* why;
    } cases[] = {
        {from, "the new folder is the log folder"},
        {from + QStringLiteral("/"), "the new folder is the log folder"},
        {from + QStringLiteral("/sub"), "the new folder is inside the log folder"},
        {base, "the new folder holds the log folder"},
        {base + QStringLiteral("/Busy"), "both folders hold 20260302/0600/060000.INF"},
        {base + QStringLiteral("/afile"), "the new folder is a file"},
        {base + QStringLiteral("/Linked"), "the new folder is a symbolic link"},
    };
    const auto before = contents(from);
    for (const auto& c : cases) {
        // Move is the mode that would take files out of the old folder, so the comparison after
        // the loop would show a refusal that came too late.
        const auto r = FolderTransfer::Run(from, c.to, FolderTransfer::Mode::Move);
        EXPECT_FALSE(r.ok) << c.to.toStdString();
        EXPECT_TRUE(r.error.startsWith(QLatin1String(c.why))) << r.error.toStdString();
    }
    EXPECT_EQ(contents(from), before);
    EXPECT_EQ(contents(base + QStringLiteral("/Busy")).value(QStringLiteral("20260302/0600/060000.INF")), "theirs");
    // Only the settings file may be on both sides, and only when the caller says so.
    EXPECT_FALSE(FolderTransfer::Refusal(from, base + QStringLiteral("/Other")).isEmpty());
    // Refusal makes the check without transferring anything and returns the reason as text; an
    // empty string means the transfer may go ahead. Arvo.ini is the one file in Other, so listing
    // it clears the only clash.
    EXPECT_TRUE(FolderTransfer::Refusal(from, base + QStringLiteral("/Other"), {QStringLiteral("Arvo.ini")}).isEmpty());

    // A link inside the log folder is never carried along.
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/afile"), from + QStringLiteral("/20260301/link")));
    // One link deep inside a day refuses the whole move, and it does so before the new folder is
    // made.
    const auto r = FolderTransfer::Run(from, base + QStringLiteral("/New"), FolderTransfer::Mode::Move);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QLatin1String("symbolic link")));
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/New")));
}

TEST(FolderTransfer, AMergeAddsToTheExistingFolderAndReplacesOnlyTheSettingsFile)
{
    // Both ways must give the same merge: moving the files by renames and by copying.
    for (bool forceCopy : {false, true}) {
        const QString base = testsupport::makeTempFolder();
        const QString from = base + QStringLiteral("/Old");
        makeLog(from);
        const auto mine = contents(from);
        writeFile(base + QStringLiteral("/New/Arvo.ini"), "[General]\r\nActive=0\r\n");
        // A day that makeLog does not write, so this file clashes with nothing and has to survive
        // the merge.
        writeFile(base + QStringLiteral("/New/20260201/0000/000000a.wav"), "earlier");
        FolderTransfer::Options options;
        options.forceCopy = forceCopy;
        // Without this entry the two Arvo.ini files would count as a clash and the move would be
        // refused.
        options.replaceable = {QStringLiteral("Arvo.ini")};
        const auto r = FolderTransfer::Run(from, base + QStringLiteral("/New"), FolderTransfer::Mode::Move, options);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        // The 64 files of the moved log plus the earlier one make 65. The settings file is
        // expected with the moved log's bytes, Active=1 instead of 0.
        auto expected = mine;
        expected.insert(QStringLiteral("20260201/0000/000000a.wav"), "earlier");
        EXPECT_EQ(contents(base + QStringLiteral("/New")), expected);
        EXPECT_FALSE(QFileInfo::exists(from));
    }
}

TEST(FolderTransfer, CancelMidCopyLeavesOldAndRemovesThePartialCopy)
{
    const QString base = testsupport::makeTempFolder();
    const QString from = base + QStringLiteral("/Old");
    makeLog(from, 1 << 20);   // a MB a file, so the copy is caught half-way
    const auto before = contents(from);
    const QString to = base + QStringLiteral("/New");
    FolderTransfer::Options options;
    options.forceCopy = true;
    // Run receives the address of this flag, and the callback raises it from within the running
    // transfer.
    std::atomic_bool cancel{false};
    const auto r = FolderTransfer::Run(from, to, FolderTransfer::Mode::Move, options, &cancel,
                                       [&](qint64 done, qint64 total) {
                                           // Waiting for a third of the total ensures there is a
                                           // partial copy to remove when the cancel takes effect.
                                           if (done > total / 3)
                                               cancel = true;
                                       });
    EXPECT_FALSE(r.ok);
    // ok is false for errors too; cancelled is what tells the user's wish from a failure.
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(contents(from), before);
    EXPECT_FALSE(QFileInfo::exists(to));
}

// The first job is a copy, so the old folder is still complete for the second job, which is
// cancelled.
TEST(FolderTransfer, AJobRunsOnAWorkerWhileTheEventLoopAnswers)
{
    const QString base = testsupport::makeTempFolder();
    const QString from = base + QStringLiteral("/Old");
    makeLog(from, 256 << 10);
    const auto before = contents(from);
    FolderTransferJob job;
    int progressSeen = 0;
    QObject::connect(&job, &FolderTransferJob::progress, [&](qint64, qint64) { ++progressSeen; });
    FolderTransfer::Options options;
    options.forceCopy = true;
    const auto r = job.runAndWait(from, base + QStringLiteral("/New"), FolderTransfer::Mode::Copy, options);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_GT(progressSeen, 0);
    EXPECT_EQ(contents(base + QStringLiteral("/New")), before);

    // Cancelled from the event loop while it runs.
    FolderTransferJob second;
    // Naming second as the context makes Qt run the lambda in the thread that object lives in, the
    // test's own, so the cancel comes out of the event loop while runAndWait is waiting. Each
    // further report calls cancel again, which has to be harmless.
    QObject::connect(&second, &FolderTransferJob::progress, &second, [&](qint64, qint64) { second.cancel(); });
    const auto c = second.runAndWait(from, base + QStringLiteral("/Third"), FolderTransfer::Mode::Move, options);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(contents(from), before);
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/Third")));
}

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

// A child process does the move and is killed part of the way through; the parent then looks at
// what is on disk. A file may be whole in both folders, as in a copy whose original is not yet
// removed, but must not be missing or cut short in both.
TEST(FolderTransfer, KilledMidMoveEveryHourFileIsWholeInOldOrNew)
{
    for (bool forceCopy : {true, false}) {
        SCOPED_TRACE(forceCopy ? "copy path" : "renames");
        const QString base = testsupport::makeTempFolder();
        const QString from = base + QStringLiteral("/Old");
        const QString to = base + QStringLiteral("/New");
        makeLog(from, 512 << 10);
        QDir().mkpath(to);   // an existing folder: renames go file by file
        const auto before = contents(from);
        // The pipe is made before the fork so that both processes hold its ends. Variables set in
        // the child are not seen by the parent, so this is how it learns how far the move is.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            FolderTransfer::Options options;
            options.forceCopy = forceCopy;
            qint64 reported = 0;
            FolderTransfer::Run(from, to, FolderTransfer::Mode::Move, options, nullptr, [&](qint64 done, qint64 total) {
                // Multiplying avoids the rounding of total / 3: with a total of 90 the first match
                // is at 31.
                if (done * 3 > total && reported == 0) {
                    reported = done;
                    (void)!::write(fds[1], "h", 1);
                    // pause returns after a handled signal, hence the loop. The callback does not
                    // return, so Run stays stopped in the middle of the move.
                    for (;;)
                        ::pause();   // stop half-way until the parent's kill lands inside the move
                }
            });
            ::_exit(0);
        }
        ::close(fds[1]);
        char c = 0;
        // The parent has closed its own write end by now. If the child ends without writing, read
        // therefore returns 0 at end of file and halfWay becomes false, instead of the test
        // hanging.
        const bool halfWay = ::read(fds[0], &c, 1) == 1;   // blocks until the child is a third of the way
        ::kill(child, SIGKILL);
        // Waiting for the child's end before reading the folders makes certain that it changes
        // nothing any more, and clears up its process entry.
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(fds[0]);
        EXPECT_TRUE(halfWay);
        const auto inOld = contents(from);
        const auto inNew = contents(to);
        int whole = 0;
        for (auto it = before.begin(); it != before.end(); ++it) {
            // value gives an empty array for a missing key, so contains is asked as well to tell a
            // missing file from an empty one.
            const bool oldWhole = inOld.value(it.key()) == it.value() && inOld.contains(it.key());
            const bool newWhole = inNew.value(it.key()) == it.value() && inNew.contains(it.key());
            EXPECT_TRUE(oldWhole || newWhole) << it.key().toStdString();
            // The bool adds 1 at most, so a file that is whole in both folders still counts once.
            whole += oldWhole || newWhole;
        }
        EXPECT_EQ(whole, before.size());
        // Nothing in New but whole files of the log and the copy's own temporary names.
        for (auto it = inNew.begin(); it != inNew.end(); ++it)
            if (!QFileInfo(it.key()).fileName().endsWith(QLatin1String(".arvo-part"))) {
                // For a name the log does not have, before.value is empty, so a stray file with
                // content fails here as well.
                EXPECT_EQ(it.value(), before.value(it.key())) << it.key().toStdString();
            }
    }
}

// Clearing must remove the two links themselves and leave alone the folder and the file they lead
// to.
TEST(FolderTransfer, ClearingAFolderNeverFollowsALink)
{
    const QString base = testsupport::makeTempFolder();
    writeFile(base + QStringLiteral("/Outside/keep.wav"), "keep");
    writeFile(base + QStringLiteral("/New/20260101/0000/000000a.wav"), "old");
    writeFile(base + QStringLiteral("/New/Arvo.ini"), "[General]\r\n");
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/Outside"), base + QStringLiteral("/New/linked")));
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/Outside/keep.wav"), base + QStringLiteral("/New/file-link")));
    EXPECT_TRUE(FolderTransfer::ClearFolder(base + QStringLiteral("/New")));
    // Hidden and System widen the listing to dot files and to links whose target is gone, so such
    // leftovers would be seen too.
    EXPECT_TRUE(QDir(base + QStringLiteral("/New")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    EXPECT_EQ(contents(base + QStringLiteral("/Outside")).value(QStringLiteral("keep.wav")), "keep");
    // A link as the folder itself is refused.
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/Outside"), base + QStringLiteral("/Alias")));
    EXPECT_FALSE(FolderTransfer::ClearFolder(base + QStringLiteral("/Alias")));
    // One file is still in Outside, so the refused call through the alias removed nothing there.
    EXPECT_EQ(contents(base + QStringLiteral("/Outside")).size(), 1);
}
