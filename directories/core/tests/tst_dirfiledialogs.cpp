// The manager's dialog arithmetic, command line switch, log folder test and local log table.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "directories/core/dirfiledialogs.h"
#include "directories/core/dirmanagerstrings.h"
#include "directories/core/locallogs.h"
#include "testsupport/testsandbox.h"

namespace {
// Checks the dialog helpers, the command line switch, the log folder test and the local log table,
// mostly with small tables of inputs and expected results. N is the NUL that ends each name and
// pattern in a filter. Tests that use the built-in filter add the manager's strings first, because
// its names come from that table.
const QChar N(0);
}

TEST(DirFileDialogs, SaveFilterIndexFollowsTheExtensionsCase)
{
    DirManagerStrings::AddDirectoryManagerStrings();
    const QString windowsStyle = QStringLiteral("Arvo Directory (*.dir)") + N + QStringLiteral("*.dir") + N +
                                 QStringLiteral("All Files (*.*)") + N + QStringLiteral("*.*") + N;
    // Both two-pair filters hold ".dir" in pair 1, so "dir" gives 1, while "DIR" differs in case,
    // matches nothing and gives 2 + 1 = 3. "b" is found in the second pair. An empty filter has no
    // pairs, so one past the last is 1.
    const struct {
        QString filter;
        QString ext;
        int index;
    } cases[] = {
        {windowsStyle, QStringLiteral("DIR"), 3},
        {windowsStyle, QStringLiteral("dir"), 1},
        {DirFileDialogs::directoryFilter(), QStringLiteral("DIR"), 3},
        {DirFileDialogs::directoryFilter(), QStringLiteral("dir"), 1},
        {QStringLiteral("A") + N + QStringLiteral("*.a") + N + QStringLiteral("B") + N + QStringLiteral("*.b") + N,
         QStringLiteral("b"), 2},
        {QString(), QStringLiteral("dir"), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DirFileDialogs::saveFilterIndex(c.filter, c.ext), c.index) << c.ext.toStdString();
}

TEST(DirFileDialogs, FiltersAndTitles)
{
    DirManagerStrings::AddDirectoryManagerStrings();
    EXPECT_TRUE(DirFileDialogs::directoryFilter().startsWith(QStringLiteral("Arvo Directory (*.dir)") + N));
    // The NUL on both sides of "*" pins the pattern to exactly that, so "*.*" would not pass.
    EXPECT_TRUE(DirFileDialogs::directoryFilter().contains(QStringLiteral("All Files (*)") + N + QStringLiteral("*") + N));
    EXPECT_EQ(DirFileDialogs::saveSpec().flags, 0x80802);
    EXPECT_EQ(DirFileDialogs::openAtStartSpec().title, QStringLiteral("Select a Directory to Open..."));
    EXPECT_EQ(DirFileDialogs::mergeSpec().title, QStringLiteral("Select a Directory to merge"));
    EXPECT_EQ(DirFileDialogs::mergeSpec().flags, 0x81000);
}

TEST(DirFileDialogs, SavedNamesWithoutExtensionGetOne)
{
    // The default is passed as "DIR", yet ".dir" is added, while an extension already there keeps
    // its case. The point in "/d.x/a" belongs to the folder and does not count. An empty path
    // stays empty, so a cancelled chooser does not turn into a file called ".dir".
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("/d/a"), QStringLiteral("/d/a.dir")},
        {QStringLiteral("/d/a.DIR"), QStringLiteral("/d/a.DIR")},
        {QStringLiteral("/d.x/a"), QStringLiteral("/d.x/a.dir")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DirFileDialogs::withDefaultExtension(c.in, QStringLiteral("DIR")), c.out) << c.in.toStdString();
}

TEST(DirFileDialogs, OpenSwitchAnywhereInAnyCase)
{
    // The switch needs no word boundary, so "x/oPeNy" counts, but the slash and the unbroken word
    // are required.
    const struct {
        const char* line;
        int mode;
    } cases[] = {{"/open", 2}, {"/OPEN", 2}, {"x/oPeNy", 2}, {"", 0}, {"open", 0}, {"/ope n", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(DirFileDialogs::modeFromCommandLine(QString::fromLatin1(c.line)), c.mode) << c.line;
}

TEST(DirFileDialogs, LogFolderNeedsANonEmptySettingsFileInAnyCase)
{
    const QString root = testsupport::makeTempFolder(QStringLiteral("logfolders"));
    // An empty ini makes the folder without any file in it.
    auto folder = [&](const QString& name, const QString& ini, const QByteArray& content) {
        QDir(root).mkpath(name);
        if (!ini.isEmpty()) {
            QFile f(root + QStringLiteral("/") + name + QStringLiteral("/") + ini);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        return root + QStringLiteral("/") + name;
    };
    EXPECT_TRUE(DirFileDialogs::isLogFolder(folder(QStringLiteral("a"), QStringLiteral("Arvo.ini"), "[General]\n")));
    EXPECT_TRUE(DirFileDialogs::isLogFolder(folder(QStringLiteral("b"), QStringLiteral("ARVO.INI"), "[General]\n")));
    // The file is there but has 0 bytes, which differs from the next case, where it is missing.
    EXPECT_FALSE(DirFileDialogs::isLogFolder(folder(QStringLiteral("c"), QStringLiteral("Arvo.ini"), "")));
    EXPECT_FALSE(DirFileDialogs::isLogFolder(folder(QStringLiteral("d"), QString(), "")));
    QDir(root).mkpath(QStringLiteral("e/arvo.ini"));   // a folder of that name is no settings file
    EXPECT_FALSE(DirFileDialogs::isLogFolder(root + QStringLiteral("/e")));
    EXPECT_FALSE(DirFileDialogs::isLogFolder(QString()));
}

TEST(LocalLogs, ConfiguredLogsInNumberOrder)
{
    // The tables last as long as the process, so they are emptied before and after to keep other
    // tests apart from this one.
    LocalLogs::clear();
    // 7 is filled before 2, so the expected order 2, 7 can only come from the numbers. 3 has a
    // name but no folder and must not appear, which leaves two logs.
    LocalLogs::LocalLogNames(7) = QStringLiteral("Seven");
    LocalLogs::LocalLogPaths(7) = QStringLiteral("/logs/7");
    LocalLogs::LocalLogNames(2) = QStringLiteral("Two");
    LocalLogs::LocalLogPaths(2) = QStringLiteral("/logs/2");
    LocalLogs::LocalLogNames(3) = QStringLiteral("No folder");
    LocalLogs::LocalLogPaths(31) = QStringLiteral("/out/of/range");
    const auto logs = LocalLogs::configuredLogs();
    ASSERT_EQ(logs.size(), 2);
    EXPECT_EQ(logs[0].logger, 2);
    EXPECT_EQ(logs[0].name, QStringLiteral("Two"));
    EXPECT_EQ(logs[1].logger, 7);
    // 31 is out of range: the text assigned above went to the shared spare string, which is
    // emptied again on this call.
    EXPECT_TRUE(LocalLogs::LocalLogPaths(31).isEmpty());
    LocalLogs::clear();
}
