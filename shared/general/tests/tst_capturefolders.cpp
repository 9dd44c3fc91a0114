// The capture program's data folders: private, never through a link.
#include "shared/general/capturefolders.h"
#include "testsupport/testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {
// Checks where the capture program's folders lie and that they are private, steering them through
// ARVO_CAPTURE_DATA and reading the modes back from disk. The variable is process-wide, so the
// tests that set it unset it at their end.
mode_t modeOf(const QString& path)
{
    // lstat looks at a link itself and not at its target. The struct starts as zeros, so a path
    // that does not exist gives mode 0 and fails a comparison with 0700.
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}
} // namespace

TEST(CaptureFolders, DataFolderFromEnvironmentIsPrivate)
{
    // The folder does not exist yet: asking for it has to create it, and the space in its name
    // must survive.
    const QString root = testsupport::makeTempFolder() + QStringLiteral("/data here");
    ::setenv("ARVO_CAPTURE_DATA", QFile::encodeName(root).constData(), 1);
    EXPECT_EQ(CaptureFolders::DataFolder(), root);
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(CaptureFolders::DefaultDirectoryFile(), root + QStringLiteral("/Directory/default.dir"));
    EXPECT_EQ(CaptureFolders::RemoteAccessLogsFolder(), root + QStringLiteral("/Remote Access Logs"));
    const QString messages = CaptureFolders::MessageFolder();
    EXPECT_EQ(messages, root + QStringLiteral("/Messages"));
    EXPECT_EQ(modeOf(messages), 0700u);
    ::unsetenv("ARVO_CAPTURE_DATA");
}

TEST(CaptureFolders, MessageFolderThroughALinkIsRefused)
{
    const QString base = testsupport::makeTempFolder();
    const QString elsewhere = base + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    QDir().mkpath(base + QStringLiteral("/data"));
    ASSERT_TRUE(QFile::link(elsewhere, base + QStringLiteral("/data/Messages")));
    ::setenv("ARVO_CAPTURE_DATA", QFile::encodeName(base + QStringLiteral("/data")).constData(), 1);
    // An empty name is the sign of refusal.
    EXPECT_TRUE(CaptureFolders::MessageFolder().isEmpty());
    EXPECT_NE(modeOf(elsewhere), 0700u);   // untouched: no chmod through the link
    ::unsetenv("ARVO_CAPTURE_DATA");
}

TEST(CaptureFolders, DefaultIsUnderTheDataHome)
{
    ::unsetenv("ARVO_CAPTURE_DATA");
    EXPECT_EQ(CaptureFolders::DataFolder(),
              QDir::cleanPath(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Brindle/Arvo Capture v4")));
}
