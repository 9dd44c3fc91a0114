// Tests of the file and folder helpers.
#include "platform/widgetry/filesystem.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <gtest/gtest.h>

// Exercises the path, folder, search and deletion helpers of FileSystem. The path tests work on
// text alone, while most of the others build small trees in temporary folders and compare what the
// helpers report. Searches follow a handle protocol: FindFirst sets the handle, FindNext returns
// names until an empty one, and FindClose resets the handle to 0.
TEST(FileSystem, PathParts)
{
    // Only the last dot separates the extension, so archive.tar.gz has base archive.tar. A
    // trailing slash leaves the file name empty: FolderOf then returns the path without the slash,
    // while ParentFolder goes one level higher. Backslashes are accepted but come back as forward
    // slashes.
    const struct { const char* path; const char* ext; const char* base; const char* name; const char* folder; const char* parent; } cases[] = {
        {"/logs/Studio/2024/130000A.wav", "wav", "130000A", "130000A.wav", "/logs/Studio/2024", "/logs/Studio/2024"},
        {"/logs/Studio/2024/", "", "", "", "/logs/Studio/2024", "/logs/Studio"},
        {"/logs/Studio/2024", "", "2024", "2024", "/logs/Studio", "/logs/Studio"},
        {"archive.tar.gz", "gz", "archive.tar", "archive.tar.gz", "", ""},
        {"/x.", "", "x", "x.", "/", "/"},
        {"C:\\Logs\\13.INF", "INF", "13", "13.INF", "C:/Logs", "C:/Logs"},
    };
    for (const auto& c : cases) {
        const QString p = QString::fromUtf8(c.path);
        EXPECT_EQ(FileSystem::Extension(p), c.ext) << c.path;
        EXPECT_EQ(FileSystem::BaseName(p), c.base) << c.path;
        EXPECT_EQ(FileSystem::FileNameOf(p), c.name) << c.path;
        EXPECT_EQ(FileSystem::FolderOf(p), c.folder) << c.path;
        EXPECT_EQ(FileSystem::ParentFolder(p), c.parent) << c.path;
    }
}

TEST(FileSystem, ExistenceLengthAndFolders)
{
    const QString dir = testsupport::makeTempFolder();
    const QString file = dir + QStringLiteral("/a.bin");
    EXPECT_FALSE(FileSystem::FileExists(file));
    // A missing file and a folder both report length 0, so the length alone does not tell whether
    // a file exists.
    EXPECT_EQ(FileSystem::FileLength(file), 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("12345");
    // Closing flushes the buffered bytes, otherwise the length read from disk could still be 0.
    f.close();
    EXPECT_TRUE(FileSystem::FileExists(file));
    EXPECT_EQ(FileSystem::FileLength(file), 5);
    EXPECT_FALSE(FileSystem::FolderExists(file));
    EXPECT_TRUE(FileSystem::FolderExists(dir));
    EXPECT_FALSE(FileSystem::FileExists(dir));
    EXPECT_EQ(FileSystem::FileLength(dir), 0);
    EXPECT_FALSE(FileSystem::FileExists(QString()));

    const QString deep = dir + QStringLiteral("/one/two/three");
    // None of the three levels exists yet, so the missing parents have to be created as well.
    EXPECT_TRUE(FileSystem::CreateFolder(deep, -1));
    EXPECT_TRUE(FileSystem::FolderExists(deep));
    EXPECT_TRUE(FileSystem::CreateFolder(deep, -1));            // already there
    EXPECT_FALSE(FileSystem::CreateFolder(file + QStringLiteral("/sub"), -1));   // under a file
}

TEST(FileSystem, CommonProgramFilesFolder)
{
    // The variable belongs to the whole process, so its value is kept and put back at the end. A
    // null array means it was not set at all, in which case it stays unset.
    const QByteArray saved = qgetenv("ARVO_COMMON_FILES");
    qputenv("ARVO_COMMON_FILES", "/opt/arvo/common/");
    // The trailing slash of the variable is dropped, so callers can append a slash and a name.
    EXPECT_EQ(FileSystem::SpecialFolder(FileSystem::CommonProgramFiles), "/opt/arvo/common");
    // Without the variable, the folder defined at build time is used.
    qunsetenv("ARVO_COMMON_FILES");
    EXPECT_EQ(FileSystem::SpecialFolder(FileSystem::CommonProgramFiles), QStringLiteral(ARVO_DEFAULT_COMMON_FILES));
    EXPECT_TRUE(FileSystem::SpecialFolder(7).isEmpty());
    if (!saved.isNull())
        qputenv("ARVO_COMMON_FILES", saved);
}

namespace {
// Creates an empty file, which is closed when f goes out of scope. A failed ASSERT leaves only
// this helper, and the calling test carries on.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}
// Collects a whole listing and checks the handle on the way: 0 when nothing matches, positive
// while the search is open, and 0 again after closing.
QStringList findAll(const QString& pattern, int attributes)
{
    QStringList names;
    // Starts at a value FindFirst should not leave behind, so the check for 0 proves that the
    // handle is written even when nothing is found.
    qint64 handle = -5;
    QString name = FileSystem::FindFirst(pattern, attributes, handle);
    if (name.isEmpty()) {
        EXPECT_EQ(handle, 0);
        return names;
    }
    EXPECT_GT(handle, 0);
    while (!name.isEmpty()) {
        names.append(name);
        name = FileSystem::FindNext(handle);
    }
    FileSystem::FindClose(handle);
    EXPECT_EQ(handle, 0);
    return names;
}
}  // namespace

TEST(FileSystem, FindFirstAndNext)
{
    const QString dir = testsupport::makeTempFolder();
    QDir(dir).mkdir(QStringLiteral("2024_03_31"));
    QDir(dir).mkdir(QStringLiteral("2024_04_01"));
    touch(dir + QStringLiteral("/arvo.ini"));
    touch(dir + QStringLiteral("/130000A.wav"));
    touch(dir + QStringLiteral("/131500A.WAV"));
    touch(dir + QStringLiteral("/1300.smk"));
    touch(dir + QStringLiteral("/README"));
    const struct { QString pattern; int attributes; QStringList want; } cases[] = {
        {dir + QStringLiteral("/*.*"), 16, {".", "..", "2024_03_31", "2024_04_01"}},
        {dir + QStringLiteral("/*.*"), 0, {".", "..", "1300.smk", "130000A.wav", "131500A.WAV", "2024_03_31", "2024_04_01", "arvo.ini", "README"}},
        {dir + QStringLiteral("/13?????.*"), 0, {"130000A.wav", "131500A.WAV"}},
        {dir + QStringLiteral("/*.wav"), 0, {"130000A.wav", "131500A.WAV"}},
        {dir + QStringLiteral("/nothing*"), 0, {}},
        {dir + QStringLiteral("/missing/*.*"), 16, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findAll(c.pattern, c.attributes), c.want) << c.pattern.toStdString();
    // A number that no search handed out counts as an ended search.
    EXPECT_TRUE(FileSystem::FindNext(987654).isEmpty());
}

TEST(FileSystem, FindNextPastTheEndStaysEmptyWithOrWithoutClose)
{
    const QString dir = testsupport::makeTempFolder();
    touch(dir + QStringLiteral("/a.wav"));
    touch(dir + QStringLiteral("/b.wav"));
    // Callers walk a listing to its end and often never close it; others close it half-way.
    const struct { int namesTaken; bool close; } cases[] = {{2, false}, {2, true}, {1, true}, {0, true}};
    for (const auto& c : cases) {
        qint64 handle = 0;
        QString name = FileSystem::FindFirst(dir + QStringLiteral("/*.wav"), 0, handle);
        ASSERT_EQ(name, "a.wav");
        if (c.namesTaken >= 2) {
            EXPECT_EQ(FileSystem::FindNext(handle), "b.wav");
            // Asking again after the end must keep giving an empty name, even though the handle
            // has not been closed.
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(FileSystem::FindNext(handle).isEmpty()) << c.namesTaken << " " << i;
        }
        if (c.close) {
            FileSystem::FindClose(handle);
            EXPECT_EQ(handle, 0);
            // The handle is 0 by now, so a loop that goes on after closing simply finds no more
            // names.
            EXPECT_TRUE(FileSystem::FindNext(handle).isEmpty());
        }
    }
}

TEST(FileSystem, DeleteFolderShellRemovesTreeButNotLinkTargets)
{
    const QString dir = testsupport::makeTempFolder();
    const QString outside = testsupport::makeTempFolder(QStringLiteral("outside"));
    touch(outside + QStringLiteral("/keep.wav"));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/day/13")));
    touch(dir + QStringLiteral("/day/13/130000A.wav"));
    // The link sits inside the tree to be deleted but points to a folder outside it. Deletion has
    // to remove the link itself without following it, or keep.wav would be lost.
    ASSERT_TRUE(QFile::link(outside, dir + QStringLiteral("/day/link")));
    EXPECT_EQ(FileSystem::DeleteFolderShell(dir + QStringLiteral("/day"), QStringLiteral("Deleting"), 0, 0), 0);
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/day")));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.wav")));
    // The folder is already gone, and deleting it again has to report an error code instead of
    // success. The root and an empty path must give an error as well.
    EXPECT_NE(FileSystem::DeleteFolderShell(dir + QStringLiteral("/day"), QString(), 0, 0), 0);
    EXPECT_NE(FileSystem::DeleteFolderShell(QStringLiteral("/"), QString(), 0, 0), 0);
    EXPECT_NE(FileSystem::DeleteFolderShell(QString(), QString(), 0, 0), 0);
    EXPECT_FALSE(ApiConstants::ShellErrorText(ENOENT).isEmpty());
    EXPECT_GT(FileSystem::DiskFreeSpace(dir), 0);
}
