// The menu bar entry by entry, its states and its commands, against a test main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QMap>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "capture/shell/periphery/core/menutable.h"
#include "capture/shell/periphery/core/supportfilegenerator.h"
#include "capture/shell/periphery/windows/frmdisablelog.h"
#include "capture/shell/periphery/windows/frmpersonaldetails.h"
#include "capture/shell/periphery/windows/frmprintpreview.h"
#include "capture/shell/periphery/windows/frmsupportfile.h"
#include "capture/shell/periphery/windows/frmtip.h"
#include "capture/shell/periphery/windows/mainmenus.h"
#include "directories/core/locallogs.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "shared/general/settingskeys.h"
#include "menutesthost.h"
#include "testsupport/qtprinters.h"
#include "testsupport/screenshots.h"
#include "testsupport/testsandbox.h"

namespace {

// Drives the real menu bar that MainMenus builds against a MenuTestHost, which records what the
// menus ask of the main window as strings in its calls list. Set-up gives the host three logs,
// builds the menus over a temporary program folder and diverts message boxes and opened addresses
// into the lists boxes and opened. A test then changes files, settings or logs, triggers an entry
// and compares those lists and the state of the actions. States follow files, command line and
// logs only when a method such as ApplyLoadStates is called again. Commands that wait for a window
// are answered from a timer queued beforehand.
struct Menus : ::testing::Test {
    MenuTestHost host;
    QString folder;
    // Declared after the host, so it is destroyed first, while the host it was given still exists.
    std::unique_ptr<MainMenus> menus;
    QStringList boxes;
    QList<QUrl> opened;
    // The answer the address opener gives the menus; false plays a desktop that cannot open the
    // address.
    bool openResult = true;

    void SetUp() override
    {
        folder = testsupport::makeTempFolder(QStringLiteral("program"));
        // Log numbers start at 1 while the list starts at 0, so host.logs[1] is "Log 2". The
        // recorded calls use the number, not the index.
        for (int n = 1; n <= 3; ++n)
            host.logs << TestLog{QStringLiteral("Log %1").arg(n), QStringLiteral("/logs/%1").arg(n),
                                 QStringLiteral("/clients/%1").arg(n), true, true};
        menus = std::make_unique<MainMenus>(host, folder);
        menus->Build();
        // Answers OK at once, so no box waits for a user, and keeps the text for the test to
        // compare.
        MessageBoxes::SetMsgBoxHandler([this](const QString& p, int, const QString&) {
            boxes << p;
            return int(vbOK);
        });
        MainMenus::SetUrlOpener([this](const QUrl& url) {
            opened << url;
            return openResult;
        });
    }
    // Both handlers are static and hold a pointer to this fixture, so they must be removed before
    // it goes; a later call would otherwise reach a destroyed object.
    void TearDown() override
    {
        MessageBoxes::SetMsgBoxHandler({});
        MainMenus::SetUrlOpener({});
    }
    // Callers use the result without a null check, so the name must be that of an existing entry.
    QAction* a(const char* name) { return menus->action(QString::fromLatin1(name)); }
    // The bar holds the top-level menus, and each menu its entries, in the order given.
    void expectMenuOrder(const QHash<QString, QStringList>& children)
    {
        QStringList titles;
        for (QAction* t : host.menuBar()->actions())
            titles << t->objectName();
        // Top-level titles have no parent, so the empty key holds the expected order of the bar
        // itself.
        EXPECT_EQ(titles, children.value(QString()));
        for (auto it = children.cbegin(); it != children.cend(); ++it) {
            if (it.key().isEmpty())
                continue;
            // An entry that opens a submenu counts twice: as a child of its own menu and as a key
            // with children. mnuFileDirMan, for example, is listed under mnuFile and is itself
            // looked up here as a menu.
            QStringList names;
            for (QAction* c : menus->menu(it.key())->actions())
                names << c->objectName();
            EXPECT_EQ(names, it.value()) << it.key().toStdString();
        }
    }
    // Creates the file if it is missing. The content matters for the tip file: the tip window is
    // later expected to show "x".
    void touch(const QString& name)
    {
        QFile f(QDir(folder).filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write("x\n");
    }
};

}  // namespace

// Compares the built actions with the table they come from, so it proves that the table is carried
// over faithfully, not that its captions are the wanted ones. The test with the written-out rows
// covers that.
TEST_F(Menus, EveryEntryAsTheTableGivesIt)
{
    const auto& entries = MenuTable::Entries();
    QHash<QString, QStringList> children;
    for (const MenuEntry& e : entries) {
        QAction* action = menus->action(e.name);
        ASSERT_NE(action, nullptr) << e.name.toStdString();
        EXPECT_EQ(action->objectName(), e.name);
        if (e.isSeparator()) {
            EXPECT_TRUE(action->isSeparator()) << e.name.toStdString();
        } else {
            EXPECT_EQ(action->text(), e.caption) << e.name.toStdString();
            EXPECT_EQ(action->shortcut(), QKeySequence(e.shortcut)) << e.name.toStdString();
        }
        EXPECT_EQ(action->isVisible(), e.visible) << e.name.toStdString();
        if (e.visible) {   // a hidden action reads as disabled
            EXPECT_EQ(action->isEnabled(), e.enabled) << e.name.toStdString();
        }
        // Appending while walking the table gives each parent its children in table order, which
        // is the order the menus are then held to.
        children[e.parent] << e.name;
    }
    // Each menu holds its entries in the table's order.
    expectMenuOrder(children);
    // Checked against a key constant instead of the table's text, so a shortcut text that parses
    // to something else would show.
    EXPECT_EQ(a("mnuFileAddLog")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
    host.show();
    testsupport::saveScreenshot(&host, QStringLiteral("MainMenus"), QStringLiteral("menu-bar"));
    // popup() returns at once, unlike exec(), so the picture can be taken while the menu is open;
    // it is then hidden by hand.
    menus->menu(QStringLiteral("mnuFile"))->popup(host.mapToGlobal(QPoint(0, 20)));
    testsupport::saveScreenshot(menus->menu(QStringLiteral("mnuFile")), QStringLiteral("MainMenus"), QStringLiteral("file-menu"));
    menus->menu(QStringLiteral("mnuFile"))->hide();
}

// The switch counts in any letter case and at any position among the arguments. The last case has
// no switch after three that had it, so it also shows that the entry is hidden again.
TEST_F(Menus, CrashEntryOnlyWithTheSwitch)
{
    const struct {
        QStringList args;
        bool visible;
    } cases[] = {{{}, false},
                 {{QStringLiteral("/crash")}, true},
                 {{QStringLiteral("/CrAsH")}, true},
                 {{QStringLiteral("/debug"), QStringLiteral("/CRASH")}, true},
                 {{QStringLiteral("/debug")}, false}};
    for (const auto& c : cases) {
        host.commandLine = c.args;
        // The command line is read anew on this call, which lets one set of menus serve all the
        // cases.
        menus->ApplyLoadStates();
        EXPECT_EQ(a("mnuCrashSystem")->isVisible(), c.visible) << c.args.join(' ').toStdString();
    }
}

TEST_F(Menus, LockDisablesItsSevenEntries)
{
    // The delete entry starts disabled and becomes enabled here because there are enabled logs.
    // Without this step it would still be disabled after unlocking, and the last loop would fail.
    menus->ApplyLoadStates();
    // A hidden action reads as disabled, so leaving it hidden would make the locked check pass for
    // the wrong reason and the unlocked check fail.
    a("mnuFileZIRLog")->setVisible(true);   // a log with ZIR logging on shows it
    menus->ApplyLock(true);
    const QStringList locked{QStringLiteral("mnuFileAddLog"), QStringLiteral("mnuFileZIRLog"), QStringLiteral("mnuFileDirMan"),
                             QStringLiteral("mnuFileRemoveLogs"), QStringLiteral("mnuExit"), QStringLiteral("mnuSettings"),
                             QStringLiteral("mnuHelp")};
    for (const MenuEntry& e : MenuTable::Entries()) {
        if (locked.contains(e.name)) {
            EXPECT_FALSE(menus->action(e.name)->isEnabled()) << e.name.toStdString();
        }
    }
    // This entry is also the way to unlock, so it has to stay usable while everything around it is
    // locked; its caption changes to say so.
    EXPECT_TRUE(a("mnuFileSysLock")->isEnabled());
    EXPECT_TRUE(a("mnuFileViewErrorLog")->isEnabled());
    EXPECT_EQ(a("mnuFileSysLock")->text(), QStringLiteral("Unlock &System"));
    menus->ApplyLock(false);
    for (const QString& name : locked)
        EXPECT_TRUE(menus->action(name)->isEnabled()) << name.toStdString();
    EXPECT_EQ(a("mnuFileSysLock")->text(), QStringLiteral("Lock &System"));
}

TEST_F(Menus, HelpAndTipEntriesFollowTheFiles)
{
    // With no name in the settings, the default from MenuTable::HelpFileName() applies, and that
    // file does not exist in the folder yet.
    RegistryAccess::DeleteValue(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("HelpFile"));
    menus->ApplyLoadStates();
    for (const char* name : {"mnuHelpContents", "mnuHelpSearch", "mnuHelpSearchSep", "mnuTutorials", "mnuTutorialsSep",
                             "mnuHelpTip", "mnuHelpTipSep"})
        EXPECT_FALSE(a(name)->isVisible()) << name;
    // No help file: the two messages.
    menus->mnuHelpContents_Click();
    menus->mnuHelpSearch_Click();
    EXPECT_EQ(boxes, (QStringList{QStringLiteral("Unable to find contents tables.  There is no help associated with this program"),
                                  QStringLiteral("Unable to find index.  There is no help associated with this program")}));
    EXPECT_TRUE(opened.isEmpty());

    touch(MenuTable::HelpFileName());
    touch(QStringLiteral("TipOfDay.txt"));
    QDir(folder).mkdir(QStringLiteral("Tutorials"));
    // Creating the files changes nothing by itself; the folder is looked at again on this call.
    // The tutorials folder is enough to show its entry, but being empty it leaves the entry
    // disabled.
    menus->ApplyLoadStates();
    for (const char* name : {"mnuHelpContents", "mnuHelpSearch", "mnuHelpSearchSep", "mnuTutorials", "mnuTutorialsSep",
                             "mnuHelpTip", "mnuHelpTipSep"})
        EXPECT_TRUE(a(name)->isVisible()) << name;
    EXPECT_TRUE(a("mnuHelpContents")->isEnabled());
    EXPECT_FALSE(a("mnuTutorials")->isEnabled());   // nothing to open
    boxes.clear();
    a("mnuHelpContents")->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QDir(folder).filePath(MenuTable::HelpFileName())));
    // The desktop cannot open it: the message all the same.
    openResult = false;
    // The address is still handed to the opener, but its refusal leads to the same message as a
    // missing help file.
    a("mnuHelpSearch")->trigger();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Unable to find index.  There is no help associated with this program")});

    // The help file named in the settings.
    touch(QStringLiteral("other.html"));
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("HelpFile"), QStringLiteral("other.html"));
    // A bare name from the settings is taken relative to the program folder.
    EXPECT_EQ(menus->HelpFile(), QDir(folder).filePath(QStringLiteral("other.html")));
    // The setting is stored outside the fixture, so it is removed here to keep later tests on the
    // default name.
    RegistryAccess::DeleteValue(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("HelpFile"));

    // The tip window opens modeless.
    a("mnuHelpTip")->trigger();
    // The window is modeless, so trigger() has already returned and the window can be examined
    // directly, with no timer.
    auto* tip = host.findChild<frmTip*>();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_FALSE(tip->isModal());
    EXPECT_EQ(tip->lblTipText->text(), QStringLiteral("x"));
    tip->close();
}

// A forum address that is a web address is used as it stands. The home page setting names a local
// file, and the command is expected to open an http address in its place. Nothing is written here
// for support, which must also come out as http.
TEST_F(Menus, WebCommandsOpenAddressesFromSettings)
{
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("WebForumAddress"),
                                QStringLiteral("https://forum.station.example/arvo"));
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("WebHomeAddress"),
                                QStringLiteral("file:///bin/sh"));
    // Unlike the help commands, these show no box when the opener refuses, which the empty list of
    // boxes confirms at the end.
    openResult = false;   // the outcome is ignored
    a("mnuHelpWebForum")->trigger();
    a("mnuHelpWebHomePage")->trigger();
    a("mnuHelpWebSupport")->trigger();
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://forum.station.example/arvo"));
    EXPECT_EQ(opened[1].scheme(), QStringLiteral("http"));   // never a local program
    EXPECT_EQ(opened[2].scheme(), QStringLiteral("http"));
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(Menus, SmallCommands)
{
    host.calls.clear();
    a("mnuFileAddLog")->trigger();
    // Automatic locking is switched off before the new log is added and on again afterwards, so
    // the order matters. The number is 4 because three logs exist.
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("AutoLock 0"), QStringLiteral("AddNewLog 4"), QStringLiteral("AutoLock 1")}));

    const struct {
        const char* entry;
        QString call;
    } cases[] = {{"mnuFileViewErrorLog", QStringLiteral("ErrorList")}, {"mnuFileZIRLog", QStringLiteral("ZirLog")},
                 {"mnuLogProcNow", QStringLiteral("LogProcessor")},    {"mnuFileSysLock", QStringLiteral("Lock")},
                 {"mnuExit", QStringLiteral("Exit")},                 {"mnuWindowCascade", QStringLiteral("Arrange 0")},
                 {"mnuWindowTileHoriz", QStringLiteral("Arrange 1")}, {"mnuWindowTileVert", QStringLiteral("Arrange 2")}};
    for (const auto& c : cases) {
        // Emptied for each entry so that the comparison with a single call also proves that the
        // command did nothing else on the host.
        host.calls.clear();
        a(c.entry)->trigger();
        EXPECT_EQ(host.calls, QStringList{c.call}) << c.entry;
    }
    // Opening a menu title counts as activity.
    host.calls.clear();
    host.show();
    for (const char* title : {"mnuFile", "mnuSettings", "mnuHelp"}) {
        QMenu* m = menus->menu(QString::fromLatin1(title));
        // Emitting the signal stands for opening the menu without showing it. The calls are
        // counted instead of compared whole, so other recorded calls do not matter.
        emit m->aboutToShow();
    }
    EXPECT_EQ(host.calls.count(QStringLiteral("Activity")), 3);
}

// Log 2 has no recorder and is passed over in both directions. Switching on records one AutoStart
// call for each remaining log, while switching off also records a Save after each; whole lists are
// compared, so an extra Save in the first case would fail.
TEST_F(Menus, AutomaticStartForAllOrNoLogs)
{
    host.logs[1].recorder = false;   // skipped
    host.calls.clear();
    a("mnuAutoStartAll")->trigger();
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("AutoStart 1 1"), QStringLiteral("AutoStart 3 1")}));
    host.calls.clear();
    a("mnuAutoStartNone")->trigger();
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("AutoStart 1 0"), QStringLiteral("Save 1 16"), QStringLiteral("AutoStart 3 0"),
                                       QStringLiteral("Save 3 16")}));
}

// These commands only pass a request to the host. Both directory entries reach the same host call
// and differ in its number: 1 for the system directory, 2 for another one.
TEST_F(Menus, WindowsOfOtherPartsOpenThroughTheHost)
{
    for (const char* name : {"mnuSettingsGeneral", "mnuSettingsDSC", "mnuFileDirectory", "mnuFileOpenDir"})
        EXPECT_TRUE(a(name)->isEnabled()) << name;
    host.calls.clear();
    a("mnuSettingsGeneral")->trigger();
    a("mnuSettingsDSC")->trigger();
    a("mnuFileDirectory")->trigger();
    a("mnuFileOpenDir")->trigger();
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("Options"), QStringLiteral("Planner"),
                                       QStringLiteral("DirectoryManager 1"), QStringLiteral("DirectoryManager 2")}));
}

TEST_F(Menus, LocalLogTableHoldsThirtyLogs)
{
    host.logs.clear();
    // One log more than the table takes, so the loop over 1 to 30 also shows that the extra log
    // does no harm.
    for (int n = 1; n <= 31; ++n)
        host.logs << TestLog{QStringLiteral("L%1").arg(n), QStringLiteral("/logs/%1").arg(n), QStringLiteral("/c/%1").arg(n)};
    host.logs[4].recorder = false;
    // Marks place 5 before the table is filled. host.logs[4] is log 5, which has no recorder, so
    // the mark must survive.
    LocalLogs::LocalLogNames(5) = QStringLiteral("kept");
    LocalLogs::LocalLogPaths(5) = QStringLiteral("/kept");
    a("mnuFileDirectory")->trigger();
    for (int n = 1; n <= 30; ++n) {
        if (n == 5)
            continue;
        EXPECT_EQ(LocalLogs::LocalLogNames(n), QStringLiteral("L%1").arg(n));
        // The table takes the third field of the test log, "/c/7" for log 7, and not its log
        // folder "/logs/7".
        EXPECT_EQ(LocalLogs::LocalLogPaths(n), QStringLiteral("/c/%1").arg(n));
    }
    EXPECT_EQ(LocalLogs::LocalLogNames(5), QStringLiteral("kept"));   // no recorder: keeps what it held
    // Fewer logs: the numbers above the count are emptied.
    host.logs.resize(2);
    // Either directory command refills the table. With two logs left, places 3 to 30 must be
    // empty; the checks take the first and the last of them.
    a("mnuFileOpenDir")->trigger();
    EXPECT_EQ(LocalLogs::LocalLogNames(2), QStringLiteral("L2"));
    EXPECT_TRUE(LocalLogs::LocalLogNames(3).isEmpty());
    EXPECT_TRUE(LocalLogs::LocalLogPaths(30).isEmpty());
    // The table is shared and outlives the fixture, so it must not carry these logs into other
    // tests.
    LocalLogs::clear();
}

TEST_F(Menus, DeleteLogWindow)
{
    host.logs[1].enabled = false;
    menus->ApplyLoadStates();
    EXPECT_TRUE(a("mnuFileRemoveLogs")->isEnabled());

    // The list holds the enabled logs; a declined deletion keeps the window open.
    QStringList items;
    bool stayedOpen = false;
    host.allowDelete = false;
    // The command waits until its window closes, so the checks are queued first and run from the
    // window's own event loop. A failed ASSERT leaves only this lambda, not the test.
    QTimer::singleShot(0, [&] {
        auto* w = host.findChild<frmDisableLog*>();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Delete Log"));
        EXPECT_EQ(w->Label1->text(), QStringLiteral("Name of Log to Delete"));
        for (int i = 0; i < w->cboStreams->count(); ++i)
            items << w->cboStreams->itemText(i);
        testsupport::saveScreenshot(w, QStringLiteral("frmDisableLog"), QStringLiteral("two-logs"));
        // The first item, log 1, is current. The host records the request and then refuses it, so
        // the window has to stay.
        w->cmdDisable->click();
        stayedOpen = w->isVisible();
        // Ends the wait; without it trigger() below would not return.
        w->cmdClose->click();
    });
    host.calls.clear();
    a("mnuFileRemoveLogs")->trigger();
    EXPECT_EQ(items, (QStringList{QStringLiteral("Log 1 (/logs/1)"), QStringLiteral("Log 3 (/logs/3)")}));
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(host.calls.contains(QStringLiteral("DeleteLog 1")));

    // A deletion closes the window even though a log remains in the list.
    host.allowDelete = true;
    bool closed = false;
    QTimer::singleShot(0, [&] {
        auto* w = host.findChild<frmDisableLog*>();
        ASSERT_NE(w, nullptr);
        // Index 1 is log 3, because the disabled log 2 is not listed. The call must carry the
        // log's number, hence "DeleteLog 3" and not 2.
        w->cboStreams->setCurrentIndex(1);
        w->cmdDisable->click();
        closed = !w->isVisible();
    });
    a("mnuFileRemoveLogs")->trigger();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(host.calls.contains(QStringLiteral("DeleteLog 3")));
    EXPECT_EQ(host.findChild<frmDisableLog*>(), nullptr);
    EXPECT_TRUE(a("mnuFileRemoveLogs")->isEnabled());   // log 1 remains

    // The last enabled log deleted: the entry is disabled; an empty list deletes nothing.
    host.logs[0].enabled = false;
    // The log was changed behind the menus' back, so they must be told to look again. Log 2 was
    // off from the start and log 3 was deleted, so switching off log 1 leaves none.
    menus->UpdateRemoveLogs();
    EXPECT_FALSE(a("mnuFileRemoveLogs")->isEnabled());
    host.calls.clear();
    QTimer::singleShot(0, [&] {
        auto* w = host.findChild<frmDisableLog*>();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->cboStreams->count(), 0);
        w->cmdDisable->click();
        w->cmdClose->click();
    });
    // Called directly, since triggering a disabled entry does nothing.
    menus->mnuFileRemoveLogs_Click();
    EXPECT_FALSE(host.calls.join(' ').contains(QStringLiteral("DeleteLog")));
}

TEST_F(Menus, AboutWaitsUntilClosed)
{
    bool shown = false;
    // The about window holds up the command until it is closed, so this queued step finds it by
    // object name among the top-level windows and closes it. The flag shows that it was really
    // open.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("frmAbout") && w->isVisible()) {
                shown = true;
                w->close();
            }
    });
    a("mnuHelpAbout")->trigger();
    EXPECT_TRUE(shown);
}

TEST_F(Menus, SupportFileAndUpdateInformationCommands)
{
    // The support file dialog: modeless, owned by the main window, the chooser shown with
    // "All Logs" and then every log by its number, and the system directory file handed over.
    host.directoryFile = QStringLiteral("/srv/arvo/System Directory.adr");
    a("mnuHelpCreateSupportFile")->trigger();
    // The guarded pointer turns null when the dialog is deleted, which is how the test later sees
    // that closing destroys it.
    QPointer<frmSupportFile> dialog = host.findChild<frmSupportFile*>();
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->Product(), 0);
    EXPECT_TRUE(dialog->cboLogs->isVisibleTo(dialog));
    QStringList items;
    for (int i = 0; i < dialog->cboLogs->count(); ++i) {
        items << dialog->cboLogs->itemText(i);
        // The item data is the log's number, with 0 for "All Logs", so it equals the index here.
        // LogFolder takes that number: 2 gives "/logs/2" and 0 gives an empty string.
        EXPECT_EQ(dialog->cboLogs->itemData(i).toInt(), i);
        EXPECT_EQ(dialog->LogFolder(i), i == 0 ? QString() : QStringLiteral("/logs/%1").arg(i));
    }
    EXPECT_EQ(items, (QStringList{QStringLiteral("All Logs"), QStringLiteral("Log 1"), QStringLiteral("Log 2"),
                                  QStringLiteral("Log 3")}));
    EXPECT_EQ(dialog->SystemDirectoryFile(), host.directoryFile);
    dialog->close();
    // Closing only schedules the deletion, and no event loop runs here to carry it out, so the
    // pending deletions are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());   // closing ends it
    PersonalDetails::SetEditor({});   // the command put the real editor and chooser in place
    SupportFileGenerator::SetSaveLocationHook({});

    // Update information: nothing without the file; with it, the viewer is waited for.
    a("mnuHelpUpdateInfo")->trigger();
    // exists() comes first so that instance() is not called when there is no viewer.
    EXPECT_FALSE(frmPrintPreview::exists() && frmPrintPreview::instance().isVisible());
    QFile updates(QDir(folder).filePath(MenuTable::UpdatesFileName()));
    ASSERT_TRUE(updates.open(QIODevice::WriteOnly));
    // In the markup the blank after the ansi word only ends that word, and the par word ends the
    // paragraph, so the viewer's plain text is "Update 4.0.34" and a line break.
    updates.write("{\\rtf1\\ansi Update 4.0.34\\par}");
    updates.close();
    bool shown = false;
    QString title, text;
    QTimer::singleShot(0, [&] {
        frmPrintPreview& w = frmPrintPreview::instance();
        shown = w.isVisible();
        title = w.windowTitle();
        text = w.rtfFile->toPlainText();
        w.cmdOK->click();
    });
    a("mnuHelpUpdateInfo")->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(title, QStringLiteral("Update Information"));
    EXPECT_EQ(text, QStringLiteral("Update 4.0.34\n"));
    EXPECT_FALSE(frmPrintPreview::instance().isVisible());
    EXPECT_TRUE(boxes.isEmpty());
}

// Checks the state right after Build, without ApplyLoadStates. That is why the crash entry is
// still visible here and the help, tutorial and tip entries are visible but disabled; the load
// step later hides or enables them.
TEST_F(Menus, TheBarAsTheOperatorSeesIt)
{
    // Written out here rather than read from the menu table, so a changed caption, shortcut,
    // order or starting state shows. "-" is a separator line.
    const struct {
        const char* name;
        // The parent's name; empty for a title on the bar itself.
        const char* parent;
        const char* caption;
        const char* shortcut;
        bool enabled;
        bool visible;
    } rows[] = {
        {"mnuFile", "", "&File", "", true, true},
        {"mnuFileAddLog", "mnuFile", "Add a Log", "Ctrl+A", true, true},
        {"mnuFileRemoveLogs", "mnuFile", "Delete Logs", "", false, true},
        {"mnuFileSep1", "mnuFile", "-", "", true, true},
        {"mnuFileZIRLog", "mnuFile", "View &ZIR Transaction Log", "Ctrl+D", true, false},
        {"mnuFileViewErrorLog", "mnuFile", "View &Error Log", "Ctrl+E", true, true},
        {"mnuLogProcSep", "mnuFile", "-", "", true, true},
        {"mnuLogProcNow", "mnuFile", "Run Log Processor Now", "", true, true},
        {"mnuDirectorySep", "mnuFile", "-", "", true, true},
        {"mnuFileSysLock", "mnuFile", "Lock &System", "Ctrl+L", true, true},
        {"mnuFileDirMan", "mnuFile", "Directory Management", "", true, true},
        {"mnuFileDirectory", "mnuFileDirMan", "Open System &Directory", "Ctrl+M", true, true},
        {"mnuFileOpenDir", "mnuFileDirMan", "Open Another Directory", "", true, true},
        {"mnuFileExitSep", "mnuFile", "-", "", true, true},
        {"mnuCrashSystem", "mnuFile", "Crash System", "", true, true},
        {"mnuExit", "mnuFile", "E&xit", "", true, true},
        {"mnuSettings", "", "&Settings", "", true, true},
        {"mnuSettingsGeneral", "mnuSettings", "&General", "Ctrl+S", true, true},
        {"mnuSettingsDSC", "mnuSettings", "&Disk Space Calculator", "", true, true},
        {"mnuAutoStart", "mnuSettings", "&Autostart", "", true, true},
        {"mnuAutoStartAll", "mnuAutoStart", "&All Logs", "", true, true},
        {"mnuAutoStartNone", "mnuAutoStart", "&No Logs", "", true, true},
        {"mnuWindow", "", "&Window", "", true, false},
        {"mnuWindowCascade", "mnuWindow", "&Cascade", "", true, true},
        {"mnuWindowTileHoriz", "mnuWindow", "Tile &Horizontally", "", true, true},
        {"mnuWindowTileVert", "mnuWindow", "Tile &Vertically", "", true, true},
        {"mnuHelp", "", "&Help", "", true, true},
        {"mnuHelpContents", "mnuHelp", "&Contents", "", false, true},
        {"mnuHelpSearch", "mnuHelp", "&Search For Help On...", "", false, true},
        {"mnuHelpSearchSep", "mnuHelp", "-", "", true, true},
        {"mnuTutorials", "mnuHelp", "&Tutorials", "", false, true},
        {"mnuTutorialsSep", "mnuHelp", "-", "", true, true},
        {"mnuHelpTip", "mnuHelp", "T&ip of the Day", "", false, true},
        {"mnuHelpTipSep", "mnuHelp", "-", "", true, true},
        {"mnuHelpCreateSupportFile", "mnuHelp", "Create &Brindle Support File", "", true, true},
        {"mnuCreateSupportFileSep", "mnuHelp", "-", "", true, true},
        {"mnuHelpUpdateInfo", "mnuHelp", "&Update Information", "", true, true},
        {"mnuHelpWebSep", "mnuHelp", "-", "", true, true},
        {"mnuHelpWeb", "mnuHelp", "Brindle on the Web", "", true, true},
        {"mnuHelpWebForum", "mnuHelpWeb", "Brindle &Forum", "", true, true},
        {"mnuHelpWebSupport", "mnuHelpWeb", "Online Technical &Support", "", true, true},
        {"mnuHelpWebSep1", "mnuHelpWeb", "-", "", true, true},
        {"mnuHelpWebHomePage", "mnuHelpWeb", "Brindle &Home Page", "", true, true},
        {"mnuHelpBar1", "mnuHelp", "-", "", true, true},
        {"mnuHelpAbout", "mnuHelp", "&About Arvo...", "", true, true},
    };
    QHash<QString, QStringList> children;
    for (const auto& r : rows) {
        const QString name = QString::fromLatin1(r.name);
        QAction* action = menus->action(name);
        ASSERT_NE(action, nullptr) << r.name;
        // Wrapped so that the text is compared and not the pointer.
        if (QByteArray(r.caption) == "-") {
            EXPECT_TRUE(action->isSeparator()) << r.name;
        } else {
            EXPECT_FALSE(action->isSeparator()) << r.name;
            EXPECT_EQ(action->text(), QString::fromLatin1(r.caption)) << r.name;
            // An empty text gives an empty key sequence, which equals that of an action without a
            // shortcut, so rows without one are checked too.
            EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(r.shortcut))) << r.name;
        }
        EXPECT_EQ(action->isVisible(), r.visible) << r.name;
        if (r.visible) {   // a hidden action reads as disabled
            EXPECT_EQ(action->isEnabled(), r.enabled) << r.name;
        }
        children[QString::fromLatin1(r.parent)] << name;
    }
    expectMenuOrder(children);
}

TEST_F(Menus, SupportFileCommandBringsTheEditorAndTheSaveChooser)
{
    // Without them the program could neither take the sender's details nor save a package.
    PersonalDetails::SetEditor({});
    // Both hooks are static and could be left from earlier; clearing them proves that the command
    // itself puts them in place.
    SupportFileGenerator::SetSaveLocationHook({});
    a("mnuHelpCreateSupportFile")->trigger();
    EXPECT_TRUE(PersonalDetails::HasEditor());
    ASSERT_TRUE(SupportFileGenerator::HasSaveLocationHook());

    int editors = 0;
    // Takes the place of running the editor window: it fills in the address and reports
    // acceptance, so nothing waits for a user.
    frmPersonalDetails::SetRunHook([&](frmPersonalDetails& editor) {
        ++editors;
        editor.txtEmail->setText(QStringLiteral("pat@station.example"));
        return int(QDialog::Accepted);
    });
    PersonalDetails details;
    bool confirmed = false;
    // The literal is too large for a signed 32-bit number; the cast keeps its bits and gives
    // -2147483633.
    details.Edit(true, qint32(0x8000000F), confirmed);
    EXPECT_EQ(editors, 1);
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(details.EmailAddress, QStringLiteral("pat@station.example"));

    QList<ShellDialogRequest> requests;
    ShellDialogs::SetHook([&](const ShellDialogRequest& r) {
        requests << r;
        return ShellDialogAnswer{true, QStringLiteral("/home/pat/support.zip"), -1};
    });
    // The suggested name must reach the save dialog's request unchanged, and the path the dialog
    // answers with must come back as the result.
    EXPECT_EQ(SupportFileGenerator::ChooseSaveLocation(QStringLiteral("Arvo Support 20250115-100000.zip")),
              QStringLiteral("/home/pat/support.zip"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].kind, ShellDialogRequest::SaveFile);
    EXPECT_EQ(requests[0].fileName, QStringLiteral("Arvo Support 20250115-100000.zip"));

    // Hooks already in place are kept.
    SupportFileGenerator::SetSaveLocationHook([](const QString&) { return QStringLiteral("/kept.zip"); });
    // Fills in only what is absent. Were it to replace the hook set above, the next call would go
    // to the save dialog and return the zip path from its hook.
    frmSupportFile::InstallDefaultDialogs();
    EXPECT_EQ(SupportFileGenerator::ChooseSaveLocation(QStringLiteral("x.zip")), QStringLiteral("/kept.zip"));

    // The hooks are static and two of them refer to local variables of this test, so they must go
    // before it returns.
    ShellDialogs::SetHook({});
    frmPersonalDetails::SetRunHook({});
    PersonalDetails::SetEditor({});
    SupportFileGenerator::SetSaveLocationHook({});
    // The dialog opened by the command is modeless and still open. It is closed and its deletion
    // delivered while the host that owns it still exists.
    for (auto* d : host.findChildren<frmSupportFile*>())
        d->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
