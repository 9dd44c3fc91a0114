// The log entry editor and dialog.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "platform/errors/raisederror.h"
#include "platform/widgetry/windows/msgbox.h"
#include "Common/Components/DirTree/windows/avdirentry.h"
#include "Common/Components/DirTree/windows/frmlogentry.h"
#include "shared/logtypes/carvodirentry.h"
#include "testsupport/screenshots.h"
#include "testsupport/testsandbox.h"

namespace {
// Works the log entry dialog and its editor as a user would: text goes into the fields, OK or the
// close box is used, and the entry and its validity are read back. OK looks for a settings file in
// the chosen folder, and logFolder makes a folder that has one with the given content. The last
// test goes the other way, from an entry's ShowEditWindow into the dialog. Tests that set a
// message box handler or a runner clear it at their end, as both outlive the dialog.
QString logFolder(const QByteArray& ini)
{
    const QString folder = testsupport::makeTempFolder(QStringLiteral("log"));
    // The file closes when this object goes out of scope on return, so the content is written
    // before a caller reads the folder.
    QFile f(folder + QStringLiteral("/Arvo.ini"));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ini);
    return folder;
}
}

TEST(LogEntryDialog, CaptionsTipsAndANewEntry)
{
    frmLogEntry dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New Directory  Entry"));
    // A dialog starts out valid; cancelling is what takes that away.
    EXPECT_TRUE(dialog.IsEntryValid());
    ASSERT_TRUE(dialog.LogEntry());
    EXPECT_EQ(dialog.LogEntry()->EntryType(), AVLog);
    EXPECT_EQ(dialog.EditEntry()->cmdBrowse()->toolTip(), QStringLiteral("Browse for LogPath"));
    EXPECT_EQ(dialog.EditEntry()->cmdRefresh()->toolTip(), QStringLiteral("Reload log name from specified log path"));
    dialog.show();
    testsupport::saveScreenshot(&dialog, QStringLiteral("log-entry"), QStringLiteral("new"));
}

TEST(LogEntryDialog, RefusesNothingAndNonLogs)
{
    frmLogEntry dialog;
    // Caught by hand because the number, source and text are all checked; FAIL reports a call that
    // raises nothing.
    try {
        dialog.setLogEntry(nullptr);
        FAIL();
    } catch (const RaisedError& e) {
        // The cast compares the bits: the top bit is set, so the number would be negative as a
        // signed 32-bit value.
        EXPECT_EQ(quint32(e.Number), 0x80040000u);
        EXPECT_EQ(e.Source, QStringLiteral("frmLogEntry.LogEntry (Set)"));
        EXPECT_EQ(e.Description, QStringLiteral("You can not pass Nothing"));
    }
    auto group = std::make_shared<CArvoDirEntry>();
    group->setEntryType(AVSubTree);
    try {
        // The type check is the editor's own, so the group goes straight to it.
        dialog.EditEntry()->setLogEntry(group);
        FAIL();
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Description, QStringLiteral("Passed object is not a Log"));
    }
}

TEST(LogEntryDialog, TypedFolderKeepsTheGuidAndReloadReadsTheFolder)
{
    const QString folder = logFolder("[General]\r\nName=Studio One\r\nGUID={11111111-2222-3333-4444-555555555555}\r\n");
    frmLogEntry dialog;
    // Kept before any typing, to compare with the identifier after OK and again after the reload.
    const QString own = dialog.LogEntry()->GUID();
    dialog.EditEntry()->txtLogLocation()->setText(folder);
    EXPECT_EQ(dialog.LogEntry()->Location(), folder);
    QStringList boxes;
    MessageBoxes::SetMsgBoxHandler([&](const QString& p, int, const QString&) { boxes << p; return int(vbOK); });
    dialog.show();
    QTest::mouseClick(dialog.cmdOK(), Qt::LeftButton);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.LogEntry()->GUID(), own);
    // Only the explicit reload takes the name and GUID from the file, so the identifier changes
    // here and not at OK.
    dialog.EditEntry()->ReloadFromLogFolder();
    EXPECT_EQ(dialog.EditEntry()->txtLogName()->text(), QStringLiteral("Studio One"));
    EXPECT_EQ(dialog.LogEntry()->GUID(), QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    MessageBoxes::SetMsgBoxHandler({});
}

TEST(LogEntryDialog, OkWithoutASettingsFileStaysOpenAndTheCloseBoxCancels)
{
    QStringList boxes;
    MessageBoxes::SetMsgBoxHandler([&](const QString& p, int, const QString&) { boxes << p; return int(vbOK); });
    frmLogEntry dialog;
    dialog.EditEntry()->txtLogLocation()->setText(testsupport::makeTempFolder(QStringLiteral("empty")));
    dialog.show();
    QTest::mouseClick(dialog.cmdOK(), Qt::LeftButton);
    EXPECT_EQ(boxes, QStringList{"The path you have chosen does not contain a Arvo Log!"});
    EXPECT_TRUE(dialog.isVisible());
    // A refused OK changes neither the window nor the validity, so the user can correct the path
    // and try again.
    EXPECT_TRUE(dialog.IsEntryValid());
    dialog.close();
    EXPECT_FALSE(dialog.IsEntryValid());
    MessageBoxes::SetMsgBoxHandler({});
}

TEST(LogEntryDialog, EntriesEditThroughTheDialogOnACopy)
{
    const QString folder = logFolder("[General]\r\nName=Two\r\n");
    // Connects ShowEditWindow to this dialog, so it has to come before that call.
    frmLogEntry::installEditWindow();
    auto entry = std::make_shared<CArvoDirEntry>();
    entry->setEntryType(AVLog);
    entry->setName(QStringLiteral("Old"));
    QString caption;
    frmLogEntry::setRunner([&](frmLogEntry& dialog) {
        caption = dialog.windowTitle();
        // The file in the folder says Two, yet the entry ends up as Renamed: setting the location
        // does not load the name.
        dialog.EditEntry()->txtLogName()->setText(QStringLiteral("Renamed"));
        dialog.EditEntry()->txtLogLocation()->setText(folder);
    });
    EXPECT_TRUE(entry->ShowEditWindow(false));
    EXPECT_EQ(caption, QStringLiteral("Edit Logger Entry"));
    EXPECT_EQ(entry->Name(), QStringLiteral("Renamed"));
    // The runner refers to local variables of this test, so it must not stay behind.
    frmLogEntry::setRunner({});
}
