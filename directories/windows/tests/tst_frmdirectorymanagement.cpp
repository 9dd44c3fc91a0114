// The directory manager window: start-up, modes, merge, close and local mode, with boxes and
// choosers answered by hooks.
#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include "platform/widgetry/windows/themeicons.h"
#include "directories/core/dirmanagerstrings.h"
#include "directories/core/locallogs.h"
#include "directories/core/tests/dirfixtures.h"
#include "directories/windows/dialogrunner.h"
#include "directories/windows/frmdirchooselog.h"
#include "directories/windows/frmdirectorymanagement.h"
#include "directories/windows/showlocaldirectorymanager.h"
#include "directories/windows/treekeepermain.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "Common/Components/DirTree/windows/avdirtree.h"
#include "testsupport/screenshots.h"
#include "testsupport/testsandbox.h"

namespace {
// Drives the manager window through its start-up function, its toolbar and menu actions and the
// modal local-mode call. The fixture replaces message boxes, the close question and the file
// choosers by handlers that log the prompts and titles and reply from its members, so a test sets
// answer, closeAnswer or dialogAnswers before the step that asks. Directory files live in a
// temporary folder, while settings go through the registry store, whose key is deleted at the
// start. Local-mode tests must arm a polling timer first, because the call under test blocks until
// the window is hidden.
class ManagerWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testsupport::makeTempFolder(QStringLiteral("win"));
        RegistryAccess::DeleteKey(HKEY_LOCAL_MACHINE, DirManagerStrings::settingsKey());
        LocalLogs::clear();
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int, const QString&) {
            boxes << prompt;
            return answer;
        });
        // The question on closing comes through this second handler and is answered by a button's
        // caption, not by a numeric code, hence the separate closeAnswer.
        GeneralUtilities::SetMessageBoxHandler([this](const QString& prompt, const QStringList&, const QString&, int) {
            boxes << prompt;
            return closeAnswer;
        });
        // An empty queue acts as Cancel: the path is empty and accepted is false. Otherwise each
        // dialog takes the next path from the front, so answers must be queued in the order the
        // dialogs appear.
        ShellDialogs::SetHook([this](const ShellDialogRequest& r) {
            dialogTitles << r.title;
            ShellDialogAnswer a;
            a.path = dialogAnswers.isEmpty() ? QString() : dialogAnswers.takeFirst();
            a.accepted = !a.path.isEmpty();
            return a;
        });
    }
    // The handlers capture the fixture and must not outlive it. The dialog runner is set in just
    // one test but cleared here too, since it captures that test's locals.
    void TearDown() override
    {
        MessageBoxes::SetMsgBoxHandler({});
        GeneralUtilities::SetMessageBoxHandler({});
        ShellDialogs::SetHook({});
        DialogRunner::setRunner({});
        LocalLogs::clear();
    }
    QString path(const QString& name) const { return folder + QStringLiteral("/") + name; }

    QString folder;
    QStringList boxes;
    int answer = vbYes;
    QString closeAnswer = QStringLiteral("Don't Save");
    QStringList dialogTitles;
    QStringList dialogAnswers;
};
}  // namespace

namespace {
// Runs `act` on the directory manager once the modal call that shows it has shown it (its file is
// read first, the loop turning meanwhile). A manager that never shows closes whatever waits
// modally instead, so the test fails rather than hangs.
void whenManagerShown(std::function<void(frmDirectoryManagement*)> act)
{
    // The timer has no parent and frees itself on its last tick. It does nothing until an event
    // loop turns, which here is the one inside the modal call made after this function returns.
    auto* poll = new QTimer;
    poll->setInterval(10);
    // act is copied into the lambda because it is used long after this function has returned. The
    // 30 seconds count from this call, not from the first tick.
    QObject::connect(poll, &QTimer::timeout, [poll, act, deadline = QDeadlineTimer(30000)] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* w = qobject_cast<frmDirectoryManagement*>(top); w && w->isVisible()) {
                // The timer is stopped before act runs: act may turn the event loop, and a further
                // tick would run it a second time. deleteLater is needed because this code runs
                // inside the timer's own signal.
                poll->deleteLater();
                poll->stop();
                act(w);
                return;
            }
        }
        if (deadline.hasExpired()) {
            ADD_FAILURE() << "the directory manager never showed";
            poll->deleteLater();
            poll->stop();
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        }
    });
    poll->start();
}
}  // namespace

TEST_F(ManagerWindow, StartUpTextsAndTheLastDirectory)
{
    writeDirectoryFile(path(QStringLiteral("last.dir")), {QStringLiteral("L1")});
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, DirManagerStrings::settingsKey(), QStringLiteral("LastDir"),
                                path(QStringLiteral("last.dir")));
    // SetUp deleted the settings key and this test writes LastDir alone, so it also covers the
    // default: with no AutoOpenLastDir value the last directory is opened and the menu item is
    // checked.
    frmDirectoryManagement w;
    Main(w, QString());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Arvo v4 Directory Management"));
    EXPECT_EQ(w.action(QStringLiteral("mnuFileExit"))->text(), QStringLiteral("E&xit"));
    EXPECT_EQ(w.action(QStringLiteral("mnuFile"))->text(), QStringLiteral("&File"));
    EXPECT_EQ(w.action(QStringLiteral("mnuLogs"))->text(), QStringLiteral("&Settings"));
    EXPECT_FALSE(w.action(QStringLiteral("mnuHelpCHM"))->isEnabled());
    EXPECT_TRUE(w.action(QStringLiteral("mnuLogsOpenLast"))->isChecked());
    EXPECT_EQ(w.toolButton(QStringLiteral("NEW"))->toolTip(), QStringLiteral("New Directory"));
    EXPECT_EQ(w.toolButton(QStringLiteral("MERGEDIR"))->toolTip(), QStringLiteral("Merge another Directory into this one"));
    // The toolbar's pictures are of the directory tree's family; the window's icon is the program's.
    const auto sameImage = [](const QIcon& a, const QIcon& b) {
        return !a.isNull() && a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
    };
    const struct { const char* key; const char* icon; } pictures[] = {
        {"NEW", ThemeIcons::kNew}, {"OPEN", ThemeIcons::kBrowse}, {"SAVE", ThemeIcons::kSave}, {"MERGEDIR", ThemeIcons::kNewFolder}};
    for (const auto& p : pictures)
        EXPECT_TRUE(sameImage(w.toolButton(QLatin1String(p.key))->icon(), ThemeIcons::icon(p.icon))) << p.key;
    EXPECT_TRUE(sameImage(w.windowIcon(), ThemeIcons::programIcon()));
    // And of one size with the tree's buttons beside it, whatever the font makes of the style's.
    auto* toolbar = w.findChild<QToolBar*>(QStringLiteral("Toolbar1"));
    ASSERT_TRUE(toolbar);
    EXPECT_EQ(toolbar->iconSize(), QSize(AVDirTree::kButtonPicture, AVDirTree::kButtonPicture));
    EXPECT_EQ(w.panelText(1), QStringLiteral("Current Directory:"));
    EXPECT_EQ(w.panelText(2), path(QStringLiteral("last.dir")));
    ASSERT_TRUE(w.tree()->Directory());
    EXPECT_EQ(topNames(w.tree()->Directory()), QStringList{QStringLiteral("L1")});
    EXPECT_FALSE(w.tree()->IsLocal());
    testsupport::saveScreenshot(&w, QStringLiteral("frmDirectoryManagement"), QStringLiteral("open"));
    w.buttonClick(QStringLiteral("OTHER"));   // nothing
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(ManagerWindow, LastDirectoryEdgeCases)
{
    QDir(folder).mkpath(QStringLiteral("afolder"));
    // A missing file in an existing folder opens as a directory with no complaint. A missing
    // parent folder, or a folder where the file should be, leaves the tree without a directory and
    // reports a corrupted file.
    const struct {
        QString lastDir;
        bool opens;
        bool corrupt;
    } cases[] = {
        {path(QStringLiteral("vanished.dir")), true, false},
        {path(QStringLiteral("nofolder/x.dir")), false, true},
        {path(QStringLiteral("afolder")), false, true},
    };
    for (const auto& c : cases) {
        boxes.clear();
        RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, DirManagerStrings::settingsKey(), QStringLiteral("LastDir"),
                                    c.lastDir);
        frmDirectoryManagement w;
        Main(w, QString());
        // The directory is tested as present or absent, so a vanished file has to yield a
        // directory object and not merely avoid the error box.
        EXPECT_EQ(bool(w.tree()->Directory()), c.opens) << c.lastDir.toStdString();
        EXPECT_EQ(!boxes.isEmpty() && boxes[0].startsWith(QStringLiteral("Invalid or Corrupted Directory File (")),
                  c.corrupt);
        w.hide();
    }
}

TEST_F(ManagerWindow, AutoOpenOffLeavesTheWindowEmpty)
{
    writeDirectoryFile(path(QStringLiteral("last.dir")), {QStringLiteral("L1")});
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, DirManagerStrings::settingsKey(), QStringLiteral("LastDir"),
                                path(QStringLiteral("last.dir")));
    // The value 7 counts as off although it is not zero, so the setting is not a plain non-zero
    // test. Triggering the menu item afterwards switches it on and stores 1.
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, DirManagerStrings::settingsKey(), QStringLiteral("AutoOpenLastDir"), 7);
    frmDirectoryManagement w;
    Main(w, QString());
    EXPECT_FALSE(w.tree()->Directory());
    EXPECT_FALSE(w.action(QStringLiteral("mnuLogsOpenLast"))->isChecked());
    w.action(QStringLiteral("mnuLogsOpenLast"))->trigger();
    // The fallback of -1 tells a value that was not written apart from a stored 0 or 1.
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, DirManagerStrings::settingsKey(),
                                       QStringLiteral("AutoOpenLastDir"), -1),
              1);
}

TEST_F(ManagerWindow, OpenSwitchAsksForAFile)
{
    // The switch is matched in either letter case and inside other text: x/oPeNy counts too. With
    // no answer queued the chooser is cancelled, so the mode is 2 but no directory is open.
    for (const char* line : {"/open", "/OPEN", "x/oPeNy"}) {
        dialogTitles.clear();
        frmDirectoryManagement w;
        Main(w, QString::fromLatin1(line));
        EXPECT_EQ(w.Mode(), 2);
        EXPECT_EQ(dialogTitles, QStringList{QStringLiteral("Select a Directory to Open...")}) << line;
        EXPECT_FALSE(w.tree()->Directory());
    }
}

TEST_F(ManagerWindow, MergeIntoItselfThroughTheTree)
{
    writeDirectoryFile(path(QStringLiteral("m.dir")), {QStringLiteral("L1"), QStringLiteral("L2")});
    frmDirectoryManagement w;
    w.Load();
    dialogAnswers = {path(QStringLiteral("m.dir"))};
    w.buttonClick(QStringLiteral("OPEN"));
    // The queue is refilled because the first dialog took its path from it. Offering the same file
    // again makes both of its logs duplicates.
    dialogAnswers = {path(QStringLiteral("m.dir"))};
    w.buttonClick(QStringLiteral("MERGEDIR"));
    EXPECT_EQ(dialogTitles.last(), QStringLiteral("Select a Directory to merge"));
    // L1 and L2 are each refused with a box of their own, one closing box sums up the failure, and
    // the root keeps its 2 children instead of growing to 4.
    EXPECT_EQ(boxes.count(QStringLiteral("Log already exists in the directory")), 2);
    EXPECT_EQ(boxes.last(), QStringLiteral("Some of the entries in the specified Directory did not merge correctly!"));
    EXPECT_EQ(w.tree()->rootNode()->childCount(), 2);
}

TEST_F(ManagerWindow, ClosingWithoutADirectoryWritesNothing)
{
    // A value under an unrelated key gives the store file content that closing must leave alone,
    // and the byte comparison something to compare.
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Other"), QStringLiteral("x"),
                                QStringLiteral("y"));
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, DirManagerStrings::settingsKey(), QStringLiteral("AutoOpenLastDir"), 0);
    const QString store = platform::RegistryStore::instance().fileName();
    frmDirectoryManagement w;
    Main(w, QString());
    // The bytes are read after start-up, so anything Main itself writes is not held against
    // close().
    const QByteArray before = fileBytes(store);
    ASSERT_FALSE(before.isEmpty());
    EXPECT_TRUE(w.close());
    EXPECT_EQ(fileBytes(store), before);
}

TEST_F(ManagerWindow, CloseWithSaveCancelledStaysOpen)
{
    frmDirectoryManagement w;
    Main(w, QString());
    w.buttonClick(QStringLiteral("NEW"));
    EXPECT_EQ(w.panelText(2), QStringLiteral("New Directory"));
    // The added entry gives the new directory unsaved changes, which is what makes closing ask.
    w.tree()->Directory()->AddSubEntry(logEntry(QStringLiteral("E"), QStringLiteral("/logs/e")));
    // Save is chosen but no path is queued, so the file chooser is cancelled. That must cancel the
    // close as well: the window stays visible and the changes stay marked as unsaved.
    closeAnswer = QStringLiteral("Save");
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.tree()->Directory()->DataChanged());
    EXPECT_EQ(dialogTitles.last(), QStringLiteral("Save File"));
    // The second attempt has a path to give. It lacks the suffix, so the file is written as
    // saved.dir, and that full name is also what is remembered as the last directory.
    dialogAnswers = {path(QStringLiteral("saved"))};
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("saved.dir"))));
    EXPECT_EQ(DirManagerLogic::lastDir(), path(QStringLiteral("saved.dir")));
}

TEST_F(ManagerWindow, LocalModeShowsTheSystemDirectoryAndAddsAChosenLog)
{
    writeDirectoryFile(path(QStringLiteral("system.dir")), {});
    const QString logFolder = path(QStringLiteral("log5"));
    QDir().mkpath(logFolder);
    QFile ini(logFolder + QStringLiteral("/Arvo.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nName=Five\n");
    ini.close();
    QStringList names, paths;
    // Every logger gets a name but just two get a path below, which shows that a name alone does
    // not put a logger in the chooser.
    for (int i = 1; i <= 30; ++i) {
        names << QStringLiteral("Log %1").arg(i);
        paths << QString();
    }
    paths[4] = logFolder;    // logger 5
    // Index 1 is logger 2. This folder is not created, yet Log 2 is expected in the list: having a
    // path is enough, whether or not it exists.
    paths[1] = path(QStringLiteral("log2"));
    QStringList listed;
    int chosenData = -1;
    // Stands in for running the chooser modally: the lambda gets the dialog, picks a log and
    // clicks OK before returning. A failed ASSERT leaves only this lambda, not the test.
    DialogRunner::setRunner([&](QDialog& d) {
        auto* chooser = qobject_cast<frmDirChooseLog*>(&d);
        ASSERT_TRUE(chooser);
        for (int i = 0; i < chooser->cboLogs()->count(); ++i)
            listed << chooser->cboLogs()->itemText(i);
        // Row 1 is the second listed log, Log 5. Its item data is the logger number 5, so the list
        // position and the logger number must not be mixed up.
        chooser->cboLogs()->setCurrentIndex(1);
        chosenData = chooser->cboLogs()->currentData().toInt();
        testsupport::saveScreenshot(chooser, QStringLiteral("frmDirChooseLog"), QStringLiteral("two logs"));
        chooser->cmdOK()->click();
    });
    bool checked = false;
    // Armed before the blocking call below, whose event loop runs it. Capturing locals by
    // reference works because that call returns only after the window is hidden.
    whenManagerShown([&](frmDirectoryManagement* w) {
        EXPECT_TRUE(w->tree()->IsLocal());
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Directory Management"));   // the program's name is the standalone's
        EXPECT_FALSE(w->settingsMenu()->menuAction()->isVisible());
        EXPECT_EQ(w->panelText(2), QStringLiteral("Local System Directory"));
        EXPECT_EQ(w->action(QStringLiteral("mnuFileExit"))->text(), QStringLiteral("&Close"));
        // The root is made current so that the new log is added directly under it.
        w->tree()->tvwDir()->setCurrentItem(w->tree()->rootNode());
        w->tree()->addLocalLog();
        ASSERT_EQ(w->tree()->rootNode()->childCount(), 1);
        // Entries are counted from 1, so Item(1) is the log just added. Its location must be the
        // folder given for logger 5.
        EXPECT_EQ(w->tree()->Directory()->SubEntries()->Item(1)->Location(), logFolder);
        testsupport::saveScreenshot(w, QStringLiteral("frmDirectoryManagement"), QStringLiteral("local"));
        checked = true;
        // If closing asks about the added log, this answer lets it go ahead without a save dialog.
        closeAnswer = QStringLiteral("Don't Save");
        w->close();
    });
    ShowLocalDirectoryManager(nullptr, 1, names, paths, path(QStringLiteral("system.dir")));
    // Expectations inside the callback mean nothing if it did not run or stopped at its ASSERT;
    // this flag shows that it got past them.
    EXPECT_TRUE(checked);
    EXPECT_EQ(listed, (QStringList{QStringLiteral("Log 2"), QStringLiteral("Log 5")}));
    EXPECT_EQ(chosenData, 5);
}

// The capture program's directory command on a fresh station, whose system directory file was never
// written (its folder is not there either): the manager opens on an empty directory, without a box.
TEST_F(ManagerWindow, LocalModeOnAFreshStationOpensAnEmptySystemDirectory)
{
    const QString file = path(QStringLiteral("fresh/Directory/default.dir"));
    boxes.clear();
    bool checked = false;
    whenManagerShown([&](frmDirectoryManagement* w) {
        EXPECT_TRUE(w->tree()->Directory());
        EXPECT_EQ(w->panelText(2), QStringLiteral("Local System Directory"));
        EXPECT_EQ(w->tree()->rootNode()->childCount(), 0);
        checked = true;
        w->close();
    });
    // Thirty empty names and paths describe a station without logs. The file's parent folders do
    // not exist at this point either.
    ShowLocalDirectoryManager(nullptr, 1, QStringList(30, QString()), QStringList(30, QString()), file);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    // The file was absent before the call, so showing and closing the manager has created it
    // together with its folders.
    EXPECT_TRUE(QFileInfo(file).isFile());
}

TEST_F(ManagerWindow, MarkupInNamesStaysPlain)
{
    // Both the file name and the entry contain tags. A QLabel guesses its format by default and
    // could render such text as markup instead of showing it.
    writeDirectoryFile(path(QStringLiteral("<b>bold<i>.dir")), {QStringLiteral("<i>x</i>")});
    frmDirectoryManagement w;
    w.Load();
    dialogAnswers = {path(QStringLiteral("<b>bold<i>.dir"))};
    w.buttonClick(QStringLiteral("OPEN"));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(w.panelText(2), path(QStringLiteral("<b>bold<i>.dir")));
    bool tipped = false;
    for (QLabel* l : w.findChildren<QLabel*>())
        tipped = tipped || l->toolTip() == w.panelText(2);
    EXPECT_TRUE(tipped) << "the directory file's path is the status panel's tip too";
    // Without this minimum the loop below would also pass on a window in which no labels were
    // found.
    EXPECT_EQ(w.findChildren<QLabel*>().size() >= 2, true);
    for (QLabel* l : w.findChildren<QLabel*>())
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
}
