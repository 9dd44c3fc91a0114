// The options window: its tree, the page shown for a node, loading and Apply over the options model.
#include "capture/options/windows/frmoptions.h"

#include "Common/Components/SerialSource/bdserial.h"
#include "capture/options/core/cbackup.h"
#include "capture/options/windows/optionsgrideditor.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/shelldialogs.h"
#include "platform/widgetry/windows/screenfit.h"
#include "platform/widgetry/windows/textroom.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

// Builds the options window from a fixed node table and moves values between the model and the
// pages. Each tree item carries a key: a node with children shows them as a list, a leaf shows the
// page registered under its key. The constructor's order matters: tree, pages, loading, tab order,
// event filters, then signals. ApplySettings collects the pages' values into m_model and lets the
// model commit them; OK closes the window only if that succeeds. The host's message boxes and busy
// cursor are here as well.
std::function<void(frmOptions&)>& runner()
{
    static std::function<void(frmOptions&)> r;
    return r;
}

// One tree node; parent is the key of another entry, or nullptr for the root.
struct Node {
    const char* key;
    const char* caption;
    const char* parent;
};
// A parent must stand before its children, because buildTree looks it up among the items already
// made. Each leaf key needs a page whose Key() is the same text: the 15 entries are 3 groups and
// 12 leaves, and buildPages adds 12 pages.
constexpr Node kNodes[] = {
    {"MYCOMPUTER", "Local Server", nullptr}, {"GENERAL", "General", "MYCOMPUTER"},
    {"HARDWARE", "Hardware Cards", "MYCOMPUTER"}, {"HARDWARE1", "Unit 1", "HARDWARE"},
    {"HARDWARE2", "Unit 2", "HARDWARE"}, {"HARDWARE3", "Unit 3", "HARDWARE"},
    {"SERIAL", "Serial Sources", "MYCOMPUTER"}, {"DIRECTORY", "Directory", "MYCOMPUTER"},
    {"SOUND", "Sound Card", "MYCOMPUTER"}, {"SYSLOCK", "System Lock", "MYCOMPUTER"},
    {"EMAIL", "Email Alerts", "MYCOMPUTER"}, {"BACKUP", "Backup", "MYCOMPUTER"},
    {"ADVANCED", "Advanced", "MYCOMPUTER"}, {"CALIBRATION", "Calibration", "ADVANCED"},
    {"LOGPROC", "Log Processor", "ADVANCED"},
};

// Items of the tree and of the child list both keep their key under this role, so either can be
// turned into a page without using the caption.
constexpr int kKeyRole = Qt::UserRole;

} // namespace

void InstallBackupWindowHooks()
{
    // The owner arrives as a window id; 0 means no parent, and QWidget::find also gives nullptr
    // for an id that is no widget of this process.
    CBackup::SetFolderChooser([](qint64 owner, const QString& prompt, const QString& start) {
        return ShellDialogs::BrowseForFolder(owner ? QWidget::find(WId(owner)) : nullptr, prompt, start, true, 0);
    });
    CBackup::SetNoticeHandler([](qint64, const QString& text) { MsgBox(text, vbOKOnly | vbExclamation); });
}

void frmOptions::setRunner(std::function<void(frmOptions&)> r) { runner() = std::move(r); }

QStringList frmOptions::TreeKeys()
{
    QStringList keys;
    for (const Node& n : kNodes)
        keys << QString::fromLatin1(n.key);
    return keys;
}

namespace {

// The category tree: as wide as designed, or as its longest caption needs at a larger font, and no
// wider (the page beside it takes the rest). The captions are measured from the items themselves
// (each at its depth), not from the view's laid out rows, which do not exist yet when the window
// first asks.
class CategoryTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    // The preferred width equals the minimum, so the tree asks for no more than its captions need.
    QSize sizeHint() const override { return QSize(minimumSizeHint().width(), QTreeWidget::sizeHint().height()); }
    QSize minimumSizeHint() const override
    {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        int widest = 0;
        // A std::function because the lambda calls itself for the children; collapsed branches are
        // measured too, so opening one does not need more width.
        std::function<void(QTreeWidgetItem*, int)> measure = [&](QTreeWidgetItem* item, int depth) {
            const QModelIndex index = indexFromItem(item);
            const int width = itemDelegateForIndex(index)->sizeHint(option, index).width();
            // At an indentation of 20 with a decorated root, an item at depth 2 starts at (2 + 1)
            // * 20 = 60, so a caption 80 wide needs 140.
            widest = qMax(widest, (depth + (rootIsDecorated() ? 1 : 0)) * indentation() + width);
            for (int i = 0; i < item->childCount(); ++i)
                measure(item->child(i), depth + 1);
        };
        for (int i = 0; i < topLevelItemCount(); ++i)
            measure(topLevelItem(i), 0);
        // Room for the scroll bar is always counted, so its appearance does not cover the longest
        // caption.
        const int content = widest + 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
        return QSize(qMax(170, content), QTreeWidget::minimumSizeHint().height());
    }
};

}  // namespace

// The hooks parameter is moved into m_hooks, so the body must use the member. m_context is built
// from m_model and m_hooks and relies on the header declaring it after them.
frmOptions::frmOptions(IOptionsHost& host, QWidget* owner, OptionsWindowHooks hooks)
    : QDialog(owner), m_host(host), m_hooks(std::move(hooks)), m_model(host), m_context{host, m_model, m_hooks}
{
    InstallBackupWindowHooks();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(m_host.ProgramTitle() + QStringLiteral(" Settings"));
    Lineloom1 = m_hooks.pluginFolder.isEmpty() ? new bdSerial(this) : new bdSerial(this, m_hooks.pluginFolder);
    Lineloom1->ReadProperties({});

    tvwCats = new CategoryTree(this);
    tvwCats->setHeaderHidden(true);
    lvwChildNodes = new QTreeWidget(this);
    lvwChildNodes->setHeaderLabels({QStringLiteral("Item")});
    lvwChildNodes->setRootIsDecorated(false);
    pages = new QStackedWidget(this);
    pages->addWidget(lvwChildNodes);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdApply = new QPushButton(QStringLiteral("Apply"), this);
    cmdOK->setDefault(true);
    // The context has to be complete before buildPages, which hands it to each page's constructor.
    // The grid editor below is needed by then too, as the hardware pages take a reference to it.
    m_context.cmdOK = cmdOK;
    m_context.cmdCancel = cmdCancel;
    m_context.serialControl = Lineloom1;
    m_gridEditor = new OptionsGridEditor(this, cmdOK);
    txtInput = m_gridEditor->txtInput();

    // The pages scroll where the screen is smaller than the tallest of them (a large font on a small
    // display), so OK, Cancel and Apply stay in reach.
    auto* pageArea = new ScreenFit::FittingScrollArea(this);
    pageArea->setObjectName(QStringLiteral("pageArea"));
    pageArea->setWidget(pages);
    auto* top = new QHBoxLayout;
    top->addWidget(tvwCats);
    top->addWidget(pageArea, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdApply);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    TextRoom::keepWrappedTextsWhole(this);   // the pages' descriptions wrap
    ScreenFit::keepOnScreen(this);

    // Set before the model loads, so a page it asks for by key can be shown from the start.
    m_model.onSelectPage = [this](const QString& key) { SelectPage(key); };
    buildTree();
    buildPages();
    loadControls();
    orderTabStops(pageArea);

    // Every key in the window counts as the operator's activity for the automatic lock.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);

    // Needed beside currentItemChanged: clicking the item that is already current does not emit
    // that signal, yet the page may have changed, for example when collapsing another group showed
    // its child list.
    connect(tvwCats, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        m_host.TouchLastUsed();
        showNode(item);
    });
    connect(tvwCats, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            showNode(item);
    });
    connect(tvwCats, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { showNode(item); });
    connect(lvwChildNodes, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (!item)
            return;
        // The key is copied out first, because showing another group clears this list and deletes
        // the item; it must not be used after this call.
        SelectPage(item->data(0, kKeyRole).toString());
        // Opening a group from the list shows a list again, so the focus stays there for the next
        // choice.
        if (m_current == lvwChildNodes)
            lvwChildNodes->setFocus();
    });
    connect(cmdOK, &QPushButton::clicked, this, [this] {
        if (ApplySettings())
            accept();
    });
    // The result is ignored: Apply leaves the window open either way.
    connect(cmdApply, &QPushButton::clicked, this, [this] { ApplySettings(); });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    QApplication::restoreOverrideCursor();
}

frmOptions::~frmOptions() { m_current = nullptr; }

void frmOptions::orderTabStops(QWidget* pageArea)
{
    // The scroll area around the pages is no stop of its own: Tab goes from the tree through the
    // page shown, then to OK, Cancel and Apply (made before the pages, they would come first).
    pageArea->setFocusPolicy(Qt::NoFocus);
    // The focus chain is a ring, so the widget before the window is the last one in it. Walking
    // back skips the three buttons and widgets that take no focus, and stops at the window itself
    // if nothing else is left.
    QWidget* last = previousInFocusChain();
    while (last != this && (last == cmdOK || last == cmdCancel || last == cmdApply || last->focusPolicy() == Qt::NoFocus))
        last = last->previousInFocusChain();
    setTabOrder(last, cmdOK);
    setTabOrder(cmdOK, cmdCancel);
    setTabOrder(cmdCancel, cmdApply);
}

void frmOptions::buildTree()
{
    for (const Node& n : kNodes) {
        // Items are owned by their parent item or the tree; m_nodes only finds them by key.
        QTreeWidgetItem* item = n.parent ? new QTreeWidgetItem(m_nodes.value(QString::fromLatin1(n.parent)))
                                         : new QTreeWidgetItem(tvwCats);
        item->setText(0, QString::fromLatin1(n.caption));
        item->setData(0, kKeyRole, QString::fromLatin1(n.key));
        m_nodes.insert(QString::fromLatin1(n.key), item);
    }
    tvwCats->expandItem(m_nodes.value(QStringLiteral("MYCOMPUTER")));
    tvwCats->updateGeometry();   // its least width follows its captions
    // Called directly, since the tree's signals are not connected yet.
    showNode(m_nodes.value(QStringLiteral("MYCOMPUTER")));
}

// Registers a page in three places: m_pageList for loading and storing, m_frames for lookup by
// key, and the stack for showing. A page left out of one would be shown but not saved, or saved
// but never reachable. Returning P* keeps the concrete type for the public members.
template <typename P>
P* frmOptions::addPage(P* page)
{
    m_pageList.push_back(page);
    m_frames.insert(page->Key(), page);
    // Every page counts for the window's size while hidden too: the window is as tall as its
    // tallest page (wrapped descriptions included) from the start and does not change its size
    // from page to page.
    QSizePolicy policy = page->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    page->setSizePolicy(policy);
    pages->addWidget(page);
    return page;
}

void frmOptions::buildPages()
{
    generalPage = addPage(new OptionsGeneralPage(m_context, this));
    for (int i = 0; i < 3; ++i)
        hardwarePage[i] = addPage(new OptionsHardwarePage(m_context, i, *m_gridEditor, this));
    serialPage = addPage(new OptionsSerialPage(m_context, this));
    directoryPage = addPage(new OptionsDirectoryPage(m_context, this));
    soundPage = addPage(new OptionsSoundPage(m_context, this));
    lockPage = addPage(new OptionsLockPage(m_context, this));
    emailPage = addPage(new OptionsEmailPage(m_context, this));
    backupPage = addPage(new OptionsBackupPage(m_context, this));
    calibrationPage = addPage(new OptionsCalibrationPage(m_context, this));
    logProcPage = addPage(new OptionsLogProcPage(m_context, this));
}

// The model reads first, then each page fills its controls from the model's values.
void frmOptions::loadControls()
{
    m_model.Load();
    for (OptionsPage* page : m_pageList)
        page->Load(m_model.values);
}

bool frmOptions::ApplySettings()
{
    // A cell still being edited is finished first, so that the pages store what was typed.
    if (m_gridEditor->IsOpen())
        m_gridEditor->Commit();
    // All pages are stored, not just the visible one, so edits made on several pages are committed
    // together.
    for (const OptionsPage* page : m_pageList)
        page->Store(m_model.values);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = m_model.ApplySettings();
    QApplication::restoreOverrideCursor();
    return ok;
}

QWidget* frmOptions::CurrentPage() const { return m_current; }

void frmOptions::showNode(QTreeWidgetItem* node)
{
    if (!node)
        return;
    // A group has no page of its own; its direct children are copied into the list with caption
    // and key.
    if (node->childCount() > 0) {
        lvwChildNodes->clear();
        for (int c = 0; c < node->childCount(); ++c) {
            auto* item = new QTreeWidgetItem(lvwChildNodes);
            item->setText(0, node->child(c)->text(0));
            item->setData(0, kKeyRole, node->child(c)->data(0, kKeyRole));
        }
        m_current = lvwChildNodes;
        pages->setCurrentWidget(lvwChildNodes);
        return;
    }
    // A key without a registered page leaves the present page showing.
    if (QFrame* frame = m_frames.value(node->data(0, kKeyRole).toString())) {
        m_current = frame;
        pages->setCurrentWidget(frame);
    }
}

// An unknown key changes nothing. setCurrentItem may already show the node through its signal, but
// not when the node is current already or the signals are not connected; showing it twice gives
// the same result.
void frmOptions::SelectPage(const QString& key)
{
    QTreeWidgetItem* node = m_nodes.value(key);
    if (!node)
        return;
    tvwCats->setCurrentItem(node);
    showNode(node);
}

void frmOptions::keyPressEvent(QKeyEvent* event)
{
    m_host.TouchLastUsed();
    // With the grid editor open, Return and Escape are not turned into OK and Cancel here. With it
    // closed, click() is used, which does nothing on a disabled button.
    if (!m_gridEditor->IsOpen()) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            cmdOK->click();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            cmdCancel->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

bool frmOptions::eventFilter(QObject* watched, QEvent* event)
{
    // The key is only noted and then passed on, so the watched widget still receives it.
    if (event->type() == QEvent::KeyPress)
        m_host.TouchLastUsed();
    // A box taking the focus shows its text selected whole (the folder box keeps its own rule).
    if (event->type() == QEvent::FocusIn && watched != directoryPage->lblDirectoryFolder) {
        if (auto* box = qobject_cast<QLineEdit*>(watched))
            QTimer::singleShot(0, box, [box] { box->selectAll(); });
    }
    return QDialog::eventFilter(watched, event);
}

void frmOptions::run()
{
    if (runner()) {
        runner()(*this);
        return;
    }
    exec();
}

void OptionsHostBoxes::Warn(const QString& text) { MsgBox(text, vbOKOnly | vbExclamation); }
void OptionsHostBoxes::Inform(const QString& text) { MsgBox(text, vbOKOnly | vbInformation); }
// Anything other than Yes counts as a refusal.
bool OptionsHostBoxes::Ask(const QString& text) { return MsgBox(text, vbYesNo | vbQuestion) == vbYes; }

// Takes the wait cursor back if the host goes away while busy; in a destructor the call reaches
// this class's own SetBusy.
OptionsHostBoxes::~OptionsHostBoxes()
{
    SetBusy(false);
}

void OptionsHostBoxes::SetBusy(bool busy)
{
    // Qt stacks override cursors, and each one set needs its own restore. Ignoring repeats keeps
    // that balanced: true, true, false sets one cursor and restores one.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
