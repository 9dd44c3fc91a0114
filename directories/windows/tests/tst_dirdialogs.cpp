// The log folder browser, the save dialog's extension and the about box with its system information button.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include "directories/core/dirmanagerstrings.h"
#include "shared/general/sysinfo.h"
#include "directories/windows/dirdialogs.h"
#include "directories/windows/frmdirabout.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include "testsupport/screenshots.h"
#include "testsupport/testsandbox.h"

namespace {
// Exercises the folder browser, the save dialog and the about box with hooks in place of the shell
// dialogs and message boxes, so no test waits for a user. The hooks record what was asked for and
// return a prepared answer. Folders for the browser differ in their settings file: a null ini
// leaves the file out, an empty one creates it without content. The system information tests read
// a program path from the registry, so their fixture deletes that key before the test body runs.
QString makeFolder(const QString& root, const QString& name, const QByteArray* ini)
{
    QDir(root).mkpath(name);
    const QString f = root + QStringLiteral("/") + name;
    if (ini) {
        QFile file(f + QStringLiteral("/Arvo.ini"));
        file.open(QIODevice::WriteOnly);
        file.write(*ini);
    }
    return f;
}

// Message boxes end up in boxes and styles, answered with 1. Deleting the key first keeps a
// program path from an earlier test from changing what the button does.
struct SysInfoBoxes : ::testing::Test {
    void SetUp() override
    {
        RegistryAccess::DeleteKey(HKEY_LOCAL_MACHINE, SysInfo::key());
        MessageBoxes::SetMsgBoxHandler([this](const QString& p, int style, const QString&) {
            boxes << p;
            styles << style;
            return 1;
        });
    }
    // The handler captures the fixture's this pointer, so it has to go before the fixture is
    // destroyed.
    void TearDown() override { MessageBoxes::SetMsgBoxHandler({}); }
    QStringList boxes;
    QList<int> styles;
};
}  // namespace

TEST(DirDialogs, BrowserOkFollowsTheSettingsFile)
{
    const QString root = testsupport::makeTempFolder(QStringLiteral("browse"));
    const QByteArray full("[General]\nname=Studio\n");
    const QByteArray empty;
    const QString good = makeFolder(root, QStringLiteral("good"), &full);
    const QString blank = makeFolder(root, QStringLiteral("blank"), &empty);
    const QString none = makeFolder(root, QStringLiteral("none"), nullptr);
    QList<bool> checks;
    QString answer;
    // The selection check is run on the three folders during each browse, whatever folder is then
    // returned. This tests the rule for the OK button apart from the answer itself.
    ShellDialogs::SetHook([&](const ShellDialogRequest& r) {
        EXPECT_EQ(r.title, QStringLiteral("Select a Arvo path"));
        EXPECT_EQ(r.flags, 0);
        checks = {r.selectionCheck(good), r.selectionCheck(blank), r.selectionCheck(none)};
        return ShellDialogAnswer{true, answer, -1};
    });
    answer = good;
    EXPECT_EQ(DirDialogs::BrowseForLogFolder(nullptr, QStringLiteral("Select a Arvo path"), false), good);
    EXPECT_EQ(checks, (QList<bool>{true, false, false}));
    // The dialog reports this folder as accepted, yet the result must be empty: an accepted answer
    // without usable settings is turned down by BrowseForLogFolder as well.
    answer = blank;
    EXPECT_EQ(DirDialogs::BrowseForLogFolder(nullptr, QStringLiteral("Select a Arvo path"), false), QString());
    ShellDialogs::SetHook({});
}

TEST(DirDialogs, SaveDialogAddsTheExtension)
{
    ShellDialogRequest seen;
    ShellDialogs::SetHook([&](const ShellDialogRequest& r) {
        seen = r;
        return ShellDialogAnswer{true, QStringLiteral("/tmp/name"), -1};
    });
    DirManagerStrings::AddDirectoryManagerStrings();
    // The hook answers without a suffix and the function adds it: /tmp/name becomes /tmp/name.dir.
    EXPECT_EQ(DirDialogs::ShowSaveDialog(nullptr, DirFileDialogs::saveSpec()), QStringLiteral("/tmp/name.dir"));
    EXPECT_EQ(seen.title, QStringLiteral("Save File"));
    EXPECT_EQ(seen.flags, 0x80802);
    ShellDialogs::SetHook({});
}

TEST_F(SysInfoBoxes, AboutBoxTexts)
{
    frmDirAbout about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Directory Manager"));
    EXPECT_EQ(about.lblTitle()->text(), QStringLiteral("Arvo Directory Manager"));
    EXPECT_EQ(about.lblVersion()->text(), QStringLiteral("Version 4.0.34"));
    EXPECT_EQ(about.lblDescription()->text(),
              QStringLiteral("Allows creation, maintenance and deletion of Arvo v4 client access directories."));
    EXPECT_EQ(about.cmdSysInfo()->text(), QStringLiteral("&System Info"));
    EXPECT_EQ(about.cmdOK()->text(), QStringLiteral("&OK"));
    EXPECT_TRUE(about.cmdOK()->isDefault());
    about.show();
    testsupport::saveScreenshot(&about, QStringLiteral("frmDirAbout"), QStringLiteral("shown"));
    about.cmdSysInfo()->click();
    // SetUp deleted the key, so there is no program to start and the click ends in a single box of
    // style 0.
    EXPECT_EQ(boxes, QStringList{QStringLiteral("System Information Is Unavailable At This Time")});
    EXPECT_EQ(styles, QList<int>{0});
}

TEST_F(SysInfoBoxes, OnlyAnExecutableRegularFileStarts)
{
    const QString root = testsupport::makeTempFolder(QStringLiteral("sysinfo"));
    const QString marker = root + QStringLiteral("/started");
    const QString script = root + QStringLiteral("/info.sh");
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script's one effect is to create the marker file, which is how the test learns that it
    // really ran.
    f.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    f.close();
    const QString plain = root + QStringLiteral("/plain.sh");
    // The copy is made before the execute permission is set, so plain.sh has the same content as
    // the script but does not count as a program.
    QFile::copy(script, plain);
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const struct {
        QString value;
        bool starts;
    } cases[] = {
        {QString(), false},
        {plain, false},                          // not executable
        {root, false},                           // a folder
        {QStringLiteral("info.sh"), false},      // relative: never looked up
        {script + QStringLiteral(" --x"), false},   // arguments are no part of the name
        {script, true},
    };
    // The order of the cases matters: the startable script comes last, so its path is still in the
    // registry when StartSysInfo is called after the loop.
    for (const auto& c : cases) {
        RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, SysInfo::key(), SysInfo::valueName(), c.value);
        EXPECT_EQ(!SysInfo::programPath().isEmpty(), c.starts) << c.value.toStdString();
    }
    boxes.clear();
    QObject context;
    frmDirAbout::StartSysInfo(&context);
    EXPECT_TRUE(boxes.isEmpty());
    const QDeadlineTimer deadline(10000);
    // The script runs as a process of its own, so the marker can appear after the call returns.
    // The loop keeps handling events in slices of up to 20 ms and gives up after 10 seconds.
    while (!QFile::exists(marker) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(QFile::exists(marker));
}
