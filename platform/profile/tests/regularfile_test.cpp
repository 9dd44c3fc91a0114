// Settings, hour and action-log files: regular files only, a size limit, unreadable files never
// written over, and no writes through symbolic links that leave the folder.
#include "platform/profile/inifile.h"
#include "platform/profile/regularfile.h"

#include "testsupport/otheruser.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::IniFile;
using platform::RegularFile;

namespace {

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

bool isLink(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

const QByteArray kSettings = "[General]\r\nName=Morning\r\n";

// Another owner's private file, and a file its own owner cannot read: a write must fail and leave
// the file as it was, not replace it with a file holding only the new key.
TEST(UnreadableSettings, WritesRefuseAFileThatCannotBeRead)
{
    if (!testsupport::canRunAsNobody()) {
        GTEST_SKIP() << "needs root to run a helper as another user";
    }
    struct Case {
        const char* what;
        bool ownedByNobody;
        mode_t mode;
    } cases[] = {
        {"another owner's 0600 file", false, 0600},
        {"its owner's file made unreadable", true, 0200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("unreadable"));
        testsupport::openFolderToEveryone(folder);
        const QString file = folder + QStringLiteral("/Arvo.ini");
        writeBytes(file, kSettings);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.mode), 0);
        if (c.ownedByNobody) {
            ASSERT_TRUE(testsupport::giveToNobody(file));
        }
        // The helper can reach and write the folder: a new file there works.
        const auto control = testsupport::runAsNobody(QStringLiteral(PROFILE_HELPER),
                                                      {QStringLiteral("set"), folder + QStringLiteral("/other.ini"),
                                                       QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v")});
        ASSERT_TRUE(control.has_value());
        ASSERT_EQ(*control, 0);

        const auto result = testsupport::runAsNobody(QStringLiteral(PROFILE_HELPER),
                                                     {QStringLiteral("set"), file, QStringLiteral("General"),
                                                      QStringLiteral("Extra"), QStringLiteral("1")});
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, 2);
        EXPECT_EQ(readBytes(file), kSettings);
    }
}

// A FIFO, a device and an oversized file stand where a settings file is expected: reads give the
// defaults at once (never waiting on the FIFO nor reading the device without end), writes refuse.
TEST(UnusualSettingsFiles, OnlyRegularFilesOfASaneSizeAreTaken)
{
    struct Case {
        const char* what;
        std::function<void(const QString& file)> make;
        bool appendRefused = true;
    };
    const QList<Case> cases{
        {"a FIFO", [](const QString& file) { ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0); }},
        {"a link to /dev/zero", [](const QString& file) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), file)); }},
        {"a folder", [](const QString& file) { ASSERT_TRUE(QDir().mkpath(file)); }},
        {"a file over 16 MB",
         [](const QString& file) {
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("[General]\r\nName=Big\r\n");
             ASSERT_TRUE(f.resize(RegularFile::kMaxReadBytes + 1));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = testsupport::makeTempFolder(QStringLiteral("unusual"));
        const QString file = folder + QStringLiteral("/Arvo.ini");
        c.make(file);
        if (testing::Test::HasFatalFailure())
            return;
        const QFileInfo before(file);
        EXPECT_EQ(IniFile::readString(file, QStringLiteral("General"), QStringLiteral("Name"), QStringLiteral("def")),
                  QStringLiteral("def"));
        EXPECT_TRUE(IniFile::sectionNames(file).isEmpty());
        EXPECT_FALSE(IniFile::writeString(file, QStringLiteral("General"), QStringLiteral("Name"), QStringLiteral("x")));
        EXPECT_EQ(RegularFile::read(file).status, RegularFile::Status::Refused);
        const QFileInfo after(file);
        EXPECT_EQ(after.isFile(), before.isFile());
        EXPECT_EQ(after.size(), before.size());
        if (c.appendRefused) {
            EXPECT_FALSE(RegularFile::append(file, "line\r\n"));
        }
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
    }
}

TEST(RegularFileRead, MissingIsTheOnlyAbsence)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("absent"));
    EXPECT_EQ(RegularFile::read(folder + QStringLiteral("/none.ini")).status, RegularFile::Status::Missing);
    EXPECT_EQ(RegularFile::read(folder + QStringLiteral("/no/such/folder.ini")).status, RegularFile::Status::Missing);
    writeBytes(folder + QStringLiteral("/a.ini"), kSettings);
    const auto ok = RegularFile::read(folder + QStringLiteral("/a.ini"));
    EXPECT_EQ(ok.status, RegularFile::Status::Ok);
    EXPECT_EQ(ok.data, kSettings);
    // A path through a file is no absence: ENOTDIR is refused.
    EXPECT_EQ(RegularFile::read(folder + QStringLiteral("/a.ini/x")).status, RegularFile::Status::Refused);
}

// Symbolic links at the last component inside a log folder: a write never reaches a file outside
// the folder; a link to a file in the same folder is replaced by the rewritten file; a log folder
// that is itself a link (another disk) works as any folder.
TEST(LinkedSettingsFiles, WritesNeverLeaveTheFolderThroughALink)
{
    const QString outside = testsupport::makeTempFolder(QStringLiteral("outside"));
    const QString elsewhere = outside + QStringLiteral("/elsewhere.ini");
    struct Case {
        const char* what;
        QString target;   // relative targets are taken from the log folder
        bool written;
        bool relativeToElsewhere = false;
    };
    const QList<Case> cases{
        {"link out of the folder", elsewhere, false},
        {"relative link out of the folder", QString(), false, true},
        {"dangling link out of the folder", outside + QStringLiteral("/missing.ini"), false},
        {"link to a file in the same folder", QStringLiteral("real.ini"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString log = testsupport::makeTempFolder(QStringLiteral("log"));
        writeBytes(elsewhere, kSettings);
        writeBytes(log + QStringLiteral("/real.ini"), kSettings);
        const QString file = log + QStringLiteral("/Arvo.ini");
        const QString target = c.relativeToElsewhere ? QDir(log).relativeFilePath(elsewhere) : c.target;
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(file).constData()), 0);

        EXPECT_EQ(IniFile::writeString(file, QStringLiteral("General"), QStringLiteral("Extra"), QStringLiteral("1")),
                  c.written);
        EXPECT_EQ(readBytes(elsewhere), kSettings);
        EXPECT_EQ(readBytes(log + QStringLiteral("/real.ini")), kSettings);
        if (c.written) {
            EXPECT_FALSE(isLink(file));
            EXPECT_EQ(readBytes(file), kSettings + "Extra=1\r\n");
        } else {
            EXPECT_TRUE(isLink(file));
        }
        // Appending (the action log) never goes through a link at all.
        const QString actionLog = log + QStringLiteral("/090000.LOG");
        ::unlink(QFile::encodeName(actionLog).constData());
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(actionLog).constData()), 0);
        EXPECT_FALSE(RegularFile::append(actionLog, "09:00:00 x\r\n"));
        EXPECT_EQ(readBytes(elsewhere), kSettings);
        EXPECT_EQ(readBytes(log + QStringLiteral("/real.ini")), kSettings);
    }

    // A log folder reached through a link is an ordinary folder.
    const QString disk = testsupport::makeTempFolder(QStringLiteral("disk"));
    const QString linkedFolder = outside + QStringLiteral("/linked-log");
    ASSERT_TRUE(QFile::link(disk, linkedFolder));
    EXPECT_TRUE(IniFile::writeString(linkedFolder + QStringLiteral("/Arvo.ini"), QStringLiteral("General"),
                                     QStringLiteral("Name"), QStringLiteral("Far")));
    EXPECT_EQ(readBytes(disk + QStringLiteral("/Arvo.ini")), QByteArray("[General]\r\nName=Far\r\n"));
    EXPECT_TRUE(RegularFile::append(linkedFolder + QStringLiteral("/090000.LOG"), "a\r\n"));
    EXPECT_TRUE(RegularFile::append(linkedFolder + QStringLiteral("/090000.LOG"), "b\r\n"));
    EXPECT_EQ(readBytes(disk + QStringLiteral("/090000.LOG")), QByteArray("a\r\nb\r\n"));
}

}  // namespace
