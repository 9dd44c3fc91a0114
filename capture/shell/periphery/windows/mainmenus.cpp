// The main window's menu bar and commands.
#include "capture/shell/periphery/windows/mainmenus.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QUrl>

#include <csignal>

#include "capture/options/core/programsettings.h"
#include "capture/shell/periphery/core/menutable.h"
#include "capture/shell/periphery/core/tiplist.h"
#include "capture/shell/periphery/windows/frmabout.h"
#include "capture/shell/periphery/windows/frmdisablelog.h"
#include "capture/shell/periphery/windows/frmprintpreview.h"
#include "capture/shell/periphery/windows/frmsupportfile.h"
#include "capture/shell/periphery/windows/frmtip.h"
#include "capture/shell/periphery/windows/imenuhost.h"
#include "directories/core/locallogs.h"
#include "platform/errors/raisederror.h"
#include "platform/profile/ansi.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/windowwait.h"
#include "shared/general/capturefolders.h"

namespace {
// The one opener of the process, shared by every MainMenus object. It starts out empty, which
// openUrl takes to mean the desktop.
MainMenus::UrlOpener& opener()
{
    static MainMenus::UrlOpener o;
    return o;
}
// The result tells whether the address was opened; openHelp passes it on, while the web commands
// ignore it.
bool openUrl(const QUrl& url)
{
    // Addresses go to the desktop as URLs, never through a shell.
    return opener() ? opener()(url) : QDesktopServices::openUrl(url);
}

// The run-time error of the crash test, raised where nothing may catch it.
[[noreturn]] void raiseUnhandled() noexcept
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wterminate"
    throw RaisedError(11, QStringLiteral("frmAVCapture"), QStringLiteral("Division by zero"));
#pragma GCC diagnostic pop
}
}  // namespace

// Nothing is built here. Build must run before ApplyLoadStates, UpdateRemoveLogs or ApplyLock,
// since these fetch actions by name and use them without a null test. The host is held by
// reference and must outlive this object.
MainMenus::MainMenus(IMenuHost& host, const QString& programFolder, QObject* parent)
    : QObject(parent), m_host(host),
      m_programFolder(programFolder.isEmpty() ? CaptureFolders::ProgramFolder() : programFolder)
{
}

MainMenus::~MainMenus() = default;

// Takes effect for all later openings in the process; an empty opener brings back the desktop's
// own.
void MainMenus::SetUrlOpener(UrlOpener o)
{
    opener() = std::move(o);
}

// Makes the menus in one pass over the table, so a parent must stand before its children. Call it
// once: a second call would add the whole set to the bar again.
void MainMenus::Build()
{
    QMenuBar* bar = m_host.MenuWindow()->menuBar();
    const auto& entries = MenuTable::Entries();
    for (int i = 0; i < entries.size(); ++i) {
        // Only the next entry is looked at, so a submenu's first child must follow it directly. A
        // top-level entry becomes a menu even without children.
        const MenuEntry& e = entries[i];
        // An entry with children is a submenu.
        const bool hasChildren = i + 1 < entries.size() && entries[i + 1].parent == e.name;
        QAction* action = nullptr;
        if (e.parent.isEmpty() || hasChildren) {
            QMenu* menu = e.parent.isEmpty() ? bar->addMenu(e.caption) : m_menus.value(e.parent)->addMenu(e.caption);
            menu->setObjectName(e.name);
            m_menus.insert(e.name, menu);
            // A menu's own action stands for it in m_actions, so enabling and hiding work the same
            // for menus and commands.
            action = menu->menuAction();
            // Submenus are reached through a top-level menu, whose opening has already counted as
            // activity.
            if (e.parent.isEmpty())
                connect(menu, &QMenu::aboutToShow, this, [this] { m_host.RecordActivity(); });
        } else if (e.isSeparator()) {
            action = m_menus.value(e.parent)->addSeparator();
        } else {
            action = m_menus.value(e.parent)->addAction(e.caption);
            if (!e.shortcut.isEmpty())
                action->setShortcut(QKeySequence(e.shortcut));
        }
        action->setObjectName(e.name);
        action->setEnabled(e.enabled);
        action->setVisible(e.visible);
        // Separators are kept by name too, so that ApplyLoadStates can hide one together with its
        // command.
        m_actions.insert(e.name, action);
    }
    // Comes after the loop because the commands are looked up by name among the finished actions.
    connectCommands();
}

// Ties entries to their work by name: "on" takes a method of this class, "call" any other
// callable. A name the table lacks gives a null action, for which Qt only prints a warning and
// connects nothing.
void MainMenus::connectCommands()
{
    auto on = [this](const char* name, auto slot) {
        // The slot is captured by value because the lambda outlives this function. With this
        // object as context, the connection ends when it is destroyed.
        connect(action(QString::fromLatin1(name)), &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    };
    auto call = [this](const char* name, std::function<void()> f) {
        connect(action(QString::fromLatin1(name)), &QAction::triggered, this, std::move(f));
    };
    on("mnuFileAddLog", &MainMenus::mnuFileAddLog_Click);
    on("mnuFileRemoveLogs", &MainMenus::mnuFileRemoveLogs_Click);
    on("mnuFileViewErrorLog", &MainMenus::mnuFileViewErrorLog_Click);
    call("mnuFileZIRLog", [this] { m_host.ShowZirLog(); });
    call("mnuLogProcNow", [this] { m_host.RunLogProcessorNow(); });
    call("mnuFileSysLock", [this] { m_host.ToggleSystemLock(); });
    on("mnuFileDirectory", &MainMenus::mnuFileDirectory_Click);
    on("mnuFileOpenDir", &MainMenus::mnuFileOpenDir_Click);
    on("mnuCrashSystem", &MainMenus::mnuCrashSystem_Click);
    call("mnuExit", [this] { m_host.Exit(); });
    call("mnuSettingsGeneral", [this] { m_host.OpenOptions(); });
    call("mnuSettingsDSC", [this] { m_host.OpenDiskSpacePlanner(); });
    on("mnuAutoStartAll", &MainMenus::mnuAutoStartAll_Click);
    on("mnuAutoStartNone", &MainMenus::mnuAutoStartNone_Click);
    call("mnuWindowCascade", [this] { m_host.ArrangeWindows(0); });
    call("mnuWindowTileHoriz", [this] { m_host.ArrangeWindows(1); });
    call("mnuWindowTileVert", [this] { m_host.ArrangeWindows(2); });
    on("mnuHelpContents", &MainMenus::mnuHelpContents_Click);
    on("mnuHelpSearch", &MainMenus::mnuHelpSearch_Click);
    on("mnuHelpTip", &MainMenus::mnuHelpTip_Click);
    on("mnuHelpCreateSupportFile", &MainMenus::mnuHelpCreateSupportFile_Click);
    on("mnuHelpUpdateInfo", &MainMenus::mnuHelpUpdateInfo_Click);
    call("mnuHelpWebForum", [] {
        // The address is asked for at each click, not when the menu is built.
        openUrl(QUrl(ProgramSettings::WebAddress(ProgramSettings::WebPage::Forum)));
    });
    call("mnuHelpWebSupport", [] {
        openUrl(QUrl(ProgramSettings::WebAddress(ProgramSettings::WebPage::Support)));
    });
    call("mnuHelpWebHomePage", [] {
        openUrl(QUrl(ProgramSettings::WebAddress(ProgramSettings::WebPage::Home)));
    });
    on("mnuHelpAbout", &MainMenus::mnuHelpAbout_Click);
}

// Null when no entry has that name.
QAction* MainMenus::action(const QString& name) const
{
    return m_actions.value(name);
}

QMenu* MainMenus::menu(const QString& name) const
{
    return m_menus.value(name);
}

QString MainMenus::programFile(const QString& name) const
{
    return platform::findPathNoCase(QDir(m_programFolder).filePath(name));
}

// An empty setting gives the default name in the program folder, a relative one is looked for in
// that folder, and an absolute one is used as it stands. The file need not exist, so callers test
// for it.
QString MainMenus::HelpFile() const
{
    const QString named = ProgramSettings::HelpFile();
    if (named.isEmpty())
        return programFile(MenuTable::HelpFileName());
    return QFileInfo(named).isAbsolute() ? named : programFile(named);
}

// Looks at the command line and the disk afresh on each call, and hides the help, tutorial and tip
// entries along with their separators when there is nothing behind them.
void MainMenus::ApplyLoadStates()
{
    action(QStringLiteral("mnuCrashSystem"))->setVisible(MenuTable::WantsCrashCommand(m_host.CommandLine()));
    const bool help = QFileInfo(HelpFile()).isFile();
    for (const char* name : {"mnuHelpContents", "mnuHelpSearch", "mnuHelpSearchSep"})
        action(QString::fromLatin1(name))->setVisible(help);
    // A help file that is there can be opened.
    action(QStringLiteral("mnuHelpContents"))->setEnabled(help);
    action(QStringLiteral("mnuHelpSearch"))->setEnabled(help);
    const bool tutorials = QFileInfo(programFile(MenuTable::TutorialsFolderName())).isDir();
    for (const char* name : {"mnuTutorials", "mnuTutorialsSep"})
        action(QString::fromLatin1(name))->setVisible(tutorials);
    // The same search in the same folder as frmTip makes, so the command shows only if the
    // window's search finds a file too.
    const bool tips = !TipList::FindTipsFile(m_programFolder).isEmpty();
    for (const char* name : {"mnuHelpTip", "mnuHelpTipSep"})
        action(QString::fromLatin1(name))->setVisible(tips);
    action(QStringLiteral("mnuHelpTip"))->setEnabled(tips);
    UpdateRemoveLogs();
}

void MainMenus::UpdateRemoveLogs()
{
    bool any = false;
    // Logs count from 1, and the search stops at the first one that has a recorder and is enabled.
    // With no logs the command is disabled.
    for (int n = 1; n <= m_host.GetLogCount() && !any; ++n)
        any = m_host.HasRecorder(n) && m_host.StreamEnabled(n);
    action(QStringLiteral("mnuFileRemoveLogs"))->setEnabled(any);
}

void MainMenus::ApplyLock(bool locked)
{
    for (const QString& name : MenuTable::LockedEntries())
        action(name)->setEnabled(!locked);
    // The caption names what the next click will do, so a locked system reads "Unlock".
    action(QStringLiteral("mnuFileSysLock"))->setText(locked ? QStringLiteral("Unlock &System") : QStringLiteral("Lock &System"));
}

void MainMenus::mnuFileAddLog_Click()
{
    // The automatic lock must not strike while the new log is being set up.
    m_host.SetAutoLockTimer(false);
    // The new log takes the number after the last: with 3 logs it is 4.
    m_host.AddNewLog(m_host.GetLogCount() + 1);
    m_host.SetAutoLockTimer(true);
}

void MainMenus::mnuFileRemoveLogs_Click()
{
    // Guarded: the main window's end may take its children with it while the chooser is up.
    QPointer<frmDisableLog> window = new frmDisableLog(m_host, m_host.MenuWindow());
    window->setObjectName(QStringLiteral("frmDisableLog"));
    window->show();
    // The window is shown without blocking, so the wait is what holds back the clean-up below
    // until the operator is done.
    WaitUntilHidden(window);
    // If the window has already gone, the QPointer is null and the delete does nothing.
    delete window;
    // The operator may have disabled the last enabled log, so the command's state is worked out
    // again.
    UpdateRemoveLogs();
    m_host.MenuWindow()->activateWindow();
}

void MainMenus::mnuFileViewErrorLog_Click()
{
    m_host.ShowErrorList();
}

// Brings the shared table of local logs in line with the host. With 3 logs of which the second has
// no recorder, entries 1 and 3 are filled, 2 keeps what it held, and those from 4 to kLoggers are
// cleared.
void MainMenus::FillLocalLogTable()
{
    for (int n = 1; n <= LocalLogs::kLoggers; ++n) {
        if (n > m_host.GetLogCount()) {
            LocalLogs::LocalLogNames(n).clear();
            LocalLogs::LocalLogPaths(n).clear();
        } else if (m_host.HasRecorder(n)) {
            LocalLogs::LocalLogNames(n) = m_host.LogName(n);
            // The client folder is entered here, not the recording folder that the support file
            // dialog gets.
            LocalLogs::LocalLogPaths(n) = m_host.ClientFolder(n);
        }
    }
}

void MainMenus::mnuFileDirectory_Click()
{
    // Filled before each opening because the directory manager works on this table and logs may
    // have come or gone since.
    FillLocalLogTable();
    m_host.OpenDirectoryManager(1);
}

void MainMenus::mnuFileOpenDir_Click()
{
    FillLocalLogTable();
    m_host.OpenDirectoryManager(2);
}

void MainMenus::mnuCrashSystem_Click()
{
    const QString chosen = GeneralUtilities::CustomMessageBox(QStringLiteral("Which sort of crash would you like?"),
                                                              {GpfButton(), RuntimeErrorButton()},
                                                              QStringLiteral("Crash Type"));
    // Every answer other than the first button's takes the second branch.
    if (chosen == GpfButton())
        std::raise(SIGSEGV);   // an access fault, as a stray pointer would cause
    else
        raiseUnhandled();
}

void MainMenus::mnuAutoStartAll_Click()
{
    // The log windows show the change and store their settings themselves.
    for (int n = 1; n <= m_host.GetLogCount(); ++n)
        if (m_host.HasRecorder(n))
            m_host.SetAutoStart(n, true);
}

void MainMenus::mnuAutoStartNone_Click()
{
    for (int n = 1; n <= m_host.GetLogCount(); ++n) {
        // A number without a recorder is passed over, not taken as the end, since later logs may
        // have one.
        if (!m_host.HasRecorder(n))
            continue;
        // The change comes before the save, so that there is a new value to store.
        m_host.SetAutoStart(n, false);
        m_host.SaveStreamSettings(n, 16);
    }
}

// False when the file is missing or could not be opened; a missing file never reaches the opener.
// Contents and search open the same file and differ only in their failure message.
bool MainMenus::openHelp()
{
    const QString file = HelpFile();
    return QFileInfo(file).isFile() && openUrl(QUrl::fromLocalFile(file));
}

void MainMenus::mnuHelpContents_Click()
{
    if (!openHelp())
        MsgBox(QStringLiteral("Unable to find contents tables.  There is no help associated with this program"), vbInformation);
}

void MainMenus::mnuHelpSearch_Click()
{
    if (!openHelp())
        MsgBox(QStringLiteral("Unable to find index.  There is no help associated with this program"), vbInformation);
}

void MainMenus::mnuHelpTip_Click()
{
    auto* tip = new frmTip(m_host.MenuWindow(), m_programFolder);
    // The command returns at once with the window still open, so the window must free itself. OK
    // counts as closing too, as QDialog::accept honours this attribute.
    tip->setAttribute(Qt::WA_DeleteOnClose);
    tip->show();
}

void MainMenus::mnuHelpCreateSupportFile_Click()
{
    frmSupportFile::InstallDefaultDialogs();
    auto* dialog = new frmSupportFile(m_host.MenuWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setProduct(0);
    // The recording folder is passed here, together with the log's number as its index.
    for (int n = 1; n <= m_host.GetLogCount(); ++n)
        dialog->AddLog(m_host.LogName(n), m_host.LogFolder(n), n);
    const QString directory = m_host.SystemDirectoryFile();
    // setSystemDirectoryFile marks a directory as present even for an empty name, so it must not
    // be called without one.
    if (!directory.isEmpty())
        dialog->setSystemDirectoryFile(directory);
    dialog->show();
}

void MainMenus::mnuHelpUpdateInfo_Click()
{
    frmPrintPreview::DisplayFile(programFile(MenuTable::UpdatesFileName()), QStringLiteral("Update Information"), 1,
                                 m_host.MenuWindow());
}

void MainMenus::mnuHelpAbout_Click()
{
    // Guarded and waited for like the chooser in mnuFileRemoveLogs_Click, so that the main window
    // can be activated once the about window is gone.
    QPointer<frmAbout> about = new frmAbout(m_host.MenuWindow(), m_programFolder);
    about->show();
    WaitUntilHidden(about);
    delete about;
    m_host.MenuWindow()->activateWindow();
}
