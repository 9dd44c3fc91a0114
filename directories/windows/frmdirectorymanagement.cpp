// The directory manager window.
#include "directories/windows/frmdirectorymanagement.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QShowEvent>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include "directories/core/dirmanagerstrings.h"
#include "directories/core/locallogs.h"
#include "directories/windows/dialogrunner.h"
#include "directories/windows/dirdialogs.h"
#include "directories/windows/frmdirabout.h"
#include "directories/windows/frmdirchooselog.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/windows/formposition.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/pathlabel.h"
#include "platform/widgetry/windows/screenfit.h"
#include "platform/widgetry/windows/themeicons.h"
#include "platform/widgetry/windows/twips.h"
#include "Common/Components/DirTree/windows/avdirtree.h"
#include "shared/general/bdgeneral.h"
#include "shared/general/resstrings.h"
#include "shared/logtypes/carvodirectory.h"

// Puts the directory tree, menus, tool bar and status bar around a DirManagerLogic, which makes
// the decisions. Commands go from a menu item or button to the logic, and the logic comes back
// through hooks to ask questions, choose files, fill the tree and set the status text. The
// constructor builds the widgets with empty menu texts; Load then fills them in, opens a directory
// according to m_mode and restores the window position. Load belongs before the first show,
// because showEvent uses the result of that restore.
frmDirectoryManagement::frmDirectoryManagement(QWidget* owner) : QMainWindow(owner)
{
    setObjectName(QStringLiteral("frmDirectoryManagement"));
    ThemeIcons::useProgramIcon();   // the program's own icon on every window it opens
    DirManagerStrings::AddDirectoryManagerStrings();
    setWindowTitle(QStringLiteral("Directory Management"));
    resize(Twips::toPixels(5640), Twips::toPixels(4455));

    DirManagerLogic::Hooks hooks;
    hooks.msgBox = [](const QString& prompt, int style) { return MsgBox(prompt, style); };
    hooks.customBox = [](const QString& prompt, const QStringList& buttons) {
        // The logic compares button captions, so the caption is returned instead of a number.
        return GeneralUtilities::CustomMessageBox(prompt, buttons, QString(), vbQuestion);
    };
    hooks.chooseOpen = [this] { return DirDialogs::ShowOpenDialog(this, DirFileDialogs::openSpec()); };
    hooks.chooseSave = [this] { return DirDialogs::ShowSaveDialog(this, DirFileDialogs::saveSpec()); };
    hooks.chooseMerge = [this] { return DirDialogs::ShowOpenDialog(this, DirFileDialogs::mergeSpec()); };
    hooks.addToTree = [this](std::shared_ptr<CArvoDirEntry>& entry) { return addToTree(entry); };
    hooks.showDirectory = [this](const std::shared_ptr<CArvoDirectory>& dir) {
        m_hadDirectory = true;
        m_tree->setDirectory(dir);
    };
    hooks.statusText = [this](const QString& text) {
        m_panel2->setPath(text);
    };
    // The hooks use m_tree and m_panel2, which are created further down. They look the members up
    // when called, so no command may run before the constructor has finished.
    m_logic = std::make_unique<DirManagerLogic>(std::move(hooks));

    m_tree = new AVDirTree(this);
    setCentralWidget(m_tree);
    connect(m_tree, &AVDirTree::GetNewLogDetails, this, &frmDirectoryManagement::chooseLocalLog);

    // Menu titles and items start out empty. Their object names are what action() searches for,
    // and Load supplies the texts.
    QMenu* file = menuBar()->addMenu(QString());
    file->setObjectName(QStringLiteral("mnuFile"));
    addItem(file, "mnuFileNew", 2504);
    addItem(file, "mnuFileOpen", 2505);
    addItem(file, "mnuFileSave", 2506);
    addItem(file, "mnuFileSaveAs", 2507);
    file->addSeparator();
    addItem(file, "mnuFileExit", 2511);
    m_settings = menuBar()->addMenu(QString());
    m_settings->setObjectName(QStringLiteral("mnuLogs"));
    m_openLast = addItem(m_settings, "mnuLogsOpenLast", 2516);
    m_openLast->setCheckable(true);
    QMenu* help = menuBar()->addMenu(QString());
    help->setObjectName(QStringLiteral("mnuHelp"));
    addItem(help, "mnuHelpCHM", 2518)->setEnabled(false);
    help->addSeparator();
    addItem(help, "mnuHelpAbout", 2519);

    // action() returns null for an unknown name, so these connections must come after the items
    // are added and must spell the names the same way.
    connect(action(QStringLiteral("mnuFileNew")), &QAction::triggered, this, [this] { m_logic->NewDirectory(); });
    connect(action(QStringLiteral("mnuFileOpen")), &QAction::triggered, this, [this] { m_logic->OpenDirectory(QString()); });
    connect(action(QStringLiteral("mnuFileSave")), &QAction::triggered, this, [this] { m_logic->SaveDirectory(false); });
    connect(action(QStringLiteral("mnuFileSaveAs")), &QAction::triggered, this, [this] { m_logic->SaveDirectory(true); });
    connect(action(QStringLiteral("mnuFileExit")), &QAction::triggered, this, &QWidget::close);
    // triggered is sent for a user's click but not for setChecked, so showing the stored value in
    // Load does not write the setting back.
    connect(m_openLast, &QAction::triggered, this,
            [this](bool on) { DirManagerLogic::setAutoOpenLastDir(on); });
    connect(action(QStringLiteral("mnuHelpAbout")), &QAction::triggered, this, &frmDirectoryManagement::showAbout);

    m_toolbar = addToolBar(QStringLiteral("Toolbar1"));
    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    m_toolbar->setMovable(false);
    // The same icon family and size as the directory tree's buttons beside it (the style's tool bar
    // size grows with the font; the tree's buttons keep theirs).
    m_toolbar->setIconSize(QSize(AVDirTree::kButtonPicture, AVDirTree::kButtonPicture));
    const struct {
        const char* key;
        const char* icon;
        const char* tip;
    } buttons[] = {{"NEW", ThemeIcons::kNew, "New Directory"},
                   {"OPEN", ThemeIcons::kBrowse, "Open Directory"},
                   {"SAVE", ThemeIcons::kSave, "Save Directory"},
                   {"MERGEDIR", ThemeIcons::kNewFolder, "Merge another Directory into this one"}};
    for (const auto& b : buttons) {
        QAction* a = m_toolbar->addAction(ThemeIcons::icon(b.icon), QString());
        a->setObjectName(QString::fromLatin1(b.key));
        a->setToolTip(QString::fromLatin1(b.tip));
        const QString key = QString::fromLatin1(b.key);
        // The key is captured by value, since the loop variable is gone by the time the button is
        // pressed.
        connect(a, &QAction::triggered, this, [this, key] { buttonClick(key); });
    }

    m_panel1 = new QLabel(this);
    m_panel2 = new PathLabel(this);
    m_panel2->setTextFormat(Qt::PlainText);
    m_panel1->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(m_panel1);
    // The stretch of 1 gives the path the width that the first panel leaves over.
    statusBar()->addWidget(m_panel2, 1);
}

frmDirectoryManagement::~frmDirectoryManagement() = default;

// Stores the text's resource number on the action, so that Load can fill in the text without a
// second table.
QAction* frmDirectoryManagement::addItem(QMenu* menu, const char* name, int stringId)
{
    QAction* a = menu->addAction(QString());
    a->setObjectName(QString::fromLatin1(name));
    a->setProperty("stringId", stringId);
    return a;
}

// Searches the menu items first and then the menus themselves. A menu's name sits on the QMenu and
// not on its action, so "mnuFile" is found in the second loop and its menuAction is returned.
QAction* frmDirectoryManagement::action(const QString& name) const
{
    for (QAction* a : menuBar()->findChildren<QAction*>())
        if (a->objectName() == name)
            return a;
    for (QMenu* m : menuBar()->findChildren<QMenu*>())
        if (m->objectName() == name)
            return m->menuAction();
    return nullptr;
}

QAction* frmDirectoryManagement::toolButton(const QString& key) const
{
    for (QAction* a : m_toolbar->actions())
        if (a->objectName() == key)
            return a;
    return nullptr;
}

QString frmDirectoryManagement::panelText(int panel) const
{
    return panel == 1 ? m_panel1->text() : m_panel2->path();   // the whole text, however it is shown
}

// Finishes the window before it is shown: texts first, then the directory that m_mode calls for,
// then the position. m_mode and m_isLocal must have their values by now.
void frmDirectoryManagement::Load()
{
    for (QAction* a : menuBar()->findChildren<QAction*>())
        if (a->property("stringId").isValid())
            a->setText(GetResString(a->property("stringId").toInt()));
    const struct {
        const char* name;
        int id;
    } menus[] = {{"mnuFile", 2503}, {"mnuLogs", 2521}, {"mnuHelp", 2517}};
    for (const auto& m : menus)
        if (QAction* a = action(QString::fromLatin1(m.name)))
            a->setText(GetResString(m.id));
    // These keys must match the ones in the constructor, as the result is used without a null
    // test. MERGEDIR is not in this list and keeps the tip it was built with.
    toolButton(QStringLiteral("NEW"))->setToolTip(GetResString(2520));
    toolButton(QStringLiteral("OPEN"))->setToolTip(GetResString(2522));
    toolButton(QStringLiteral("SAVE"))->setToolTip(GetResString(2523));
    m_panel1->setText(GetResString(2529));

    // Must come before the switch, because case 0 reads the check mark to decide whether to open
    // the last directory.
    m_openLast->setChecked(DirManagerLogic::autoOpenLastDir());
    switch (m_mode) {
    // The last directory is opened if the setting is on and a name is stored; otherwise the window
    // starts with no directory.
    case 0: {
        const QString last = DirManagerLogic::lastDir();
        if (m_openLast->isChecked() && !last.isEmpty())
            m_logic->OpenDirectory(last);
        break;
    }
    case 1:
        // This mode has a fixed directory, so the menu with the open-last setting is hidden.
        m_settings->menuAction()->setVisible(false);
        // The panel text is set after the open, so that it replaces any status text the open put
        // there. After a refused open it is left alone.
        if (m_logic->OpenSystemDirectory(LocalLogs::LocalSystemDirectory()))
            m_panel2->setPath(QStringLiteral("Local System Directory"));
        break;
    case 2: {
        const QString chosen = DirDialogs::ShowOpenDialog(this, DirFileDialogs::openAtStartSpec());
        // Passing an empty name on would make OpenDirectory bring up a second chooser, so a
        // cancelled one ends here.
        if (!chosen.isEmpty())
            m_logic->OpenDirectory(chosen);
        break;
    }
    default:
        break;
    }
    m_tree->setIsLocal(m_isLocal);
    // The result is kept for showEvent, which needs to know whether a stored position was applied.
    m_placed = FormPosition::RestoreFormPosition(DirManagerStrings::settingsKey(), this);
}

void frmDirectoryManagement::showEvent(QShowEvent* event)
{
    // Opened from the capture program, it opens over its owner where its own place is not on the
    // owner's screen (the operator looks there, and the window holds the owner up); alone, at its
    // own place, or in the middle of the free area the first time.
    if (!event->spontaneous())
        ScreenFit::placeForShow(this, m_placed);
    QMainWindow::showEvent(event);
}

// Gives the outermost owner this window's icon. It does nothing for a local window or for one
// without an owner.
void frmDirectoryManagement::MakeVisibleInTaskbar()
{
    if (m_isLocal)
        return;
    // The window's own icon is the program's; the desktop shows the taskbar button itself.
    QWidget* top = this;
    // Climbs from window to owner window until one has no parent. Without an owner, top stays this
    // and nothing is changed.
    while (top->parentWidget())
        top = top->parentWidget()->window();
    if (top != this)
        top->setWindowIcon(windowIcon());
}

// Turns a tool bar key into a command, and a key that is not listed does nothing. Merge is reached
// from here alone, as the menus have no item for it.
void frmDirectoryManagement::buttonClick(const QString& key)
{
    if (key == QLatin1String("NEW"))
        m_logic->NewDirectory();
    else if (key == QLatin1String("OPEN"))
        m_logic->OpenDirectory(QString());
    else if (key == QLatin1String("SAVE"))
        m_logic->SaveDirectory(false);
    else if (key == QLatin1String("MERGEDIR"))
        m_logic->Merge();
}

void frmDirectoryManagement::showAbout()
{
    frmDirAbout about(this);
    DialogRunner::run(about);
}

// Adds an entry at the top of the tree on behalf of a merge. Without a directory there is nothing
// to add to, and false reports the entry as not merged.
bool frmDirectoryManagement::addToTree(std::shared_ptr<CArvoDirEntry>& entry)
{
    std::shared_ptr<CArvoDirEntry> top = m_tree->Directory();
    if (!top)
        return false;
    return m_tree->AddEntry(top, entry, false);
}

// The two strings are outputs. They are left untouched when no log was chosen, so the caller's own
// values then remain.
void frmDirectoryManagement::chooseLocalLog(QString& logName, QString& logPath)
{
    frmDirChooseLog chooser(this);
    DialogRunner::run(chooser);
    if (chooser.Selected() != -1) {
        logName = LocalLogs::LocalLogNames(chooser.Selected());
        logPath = LocalLogs::LocalLogPaths(chooser.Selected());
    }
}

// Lets the window close if there is no directory or if the logic agrees. An exception is caught
// here because it must not pass into Qt's event loop; it is logged and the window stays open, so
// unsaved edits are not lost.
void frmDirectoryManagement::closeEvent(QCloseEvent* event)
{
    try {
        if (!m_logic->directory()) {
            event->accept();
            return;
        }
        // False covers a cancelled question as well as a save that was cancelled or failed, and
        // the edits stay in the open window.
        if (!m_logic->QueryClose()) {
            event->ignore();
            return;
        }
        // The position is stored once the close is settled, so a refused close does not write it.
        FormPosition::SaveFormPosition(DirManagerStrings::settingsKey(), this);
        event->accept();
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("Closing the directory manager: %1").arg(QString::fromLocal8Bit(e.what())), dlFailure);
        event->ignore();
    }
}
