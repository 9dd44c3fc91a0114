// The directory tree control.
#include "Common/Components/DirTree/windows/avdirtree.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeWidget>

#include <cstdlib>

#include "Common/Components/DirTree/core/dirtreelogic.h"
#include "Common/Components/DirTree/windows/frmlogentry.h"
#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "platform/errors/raisederror.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/themeicons.h"
#include "shared/logtypes/carvodirectory.h"
#include "shared/logtypes/carvodirentrylist.h"
#include "shared/logtypes/cavcomutils.h"

namespace {
// Shows a directory of logs, groups and links as a tree beside a strip of buttons, and turns
// clicks, keys, menus and drags into changes of the model. A command changes the model first; the
// nodes then follow, singly through AddEntryNode and removeNode or by a full rebuild in
// FillDirectory. Two maps tie both sides together and must stay in step with the items: m_nodes
// leads from identifier to node, m_entries from node to entry. The root is in m_entries but not in
// m_nodes, so it has to be recognised by comparing with m_root.
constexpr int kButton = 25;   // 375 twips
constexpr int kGap = 2;       // 30 twips
constexpr int kDragPixels = 4;   // 60 twips: a drag starts beyond this
const QString kTitle = QStringLiteral("Arvo v4 Directory");

// Insertion, lookup and removal in m_nodes all use this key, so they agree on which identifiers
// are the same.
QString keyOf(const QString& guid)
{
    return CArvoDirEntryList::identifierKey(guid);
}
}

// The node pictures come from the program's icon theme, as the tool strip's do: a log, a
// directory, a closed or open sub-tree; "_LOCK" adds the padlock of a directory that cannot be
// edited in the corner.
QIcon AVDirTree::picture(const QString& key, int size)
{
    // Each picture is drawn once per key and size, for example under "LOG_LOCK@16", and then
    // shared by all trees of the program.
    static QHash<QString, QIcon> cache;
    const QString id = key + QLatin1Char('@') + QString::number(size);
    if (cache.contains(id))
        return cache.value(id);
    // Matching by prefix gives a locked key the same base picture as the plain one. "CLOSED" has
    // no test of its own and ends at the folder picture.
    const char* name = key.startsWith(QLatin1String("LOG"))         ? ThemeIcons::kLog
                       : key.startsWith(QLatin1String("DIRECTORY")) ? ThemeIcons::kDirectory
                       : key.startsWith(QLatin1String("OPEN"))      ? ThemeIcons::kBrowse
                                                                    : ThemeIcons::kFolder;
    QPixmap image = ThemeIcons::icon(name).pixmap(size, size);
    if (key.endsWith(QLatin1String("_LOCK"))) {
        // Five eighths of the side, rounded: 10 pixels on a 16-pixel picture, drawn from (6, 6),
        // and 20 on a 32-pixel one, drawn from (12, 12).
        const int lock = (size * 5 + 4) / 8;
        QPainter p(&image);
        p.drawPixmap(size - lock, size - lock, ThemeIcons::icon(ThemeIcons::kLock).pixmap(lock, lock));
    }
    const QIcon icon(image);
    cache.insert(id, icon);
    return icon;
}

AVDirTree::AVDirTree(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AVDirTree"));
    frmLogEntry::installEditWindow();
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("tvwDir"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    // Labels open for editing just through the editItem call in editSelected, which first checks
    // whether the group may be changed.
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setIndentation(16);
    // Two filters are needed because mouse events arrive at the viewport while key presses arrive
    // at the tree itself.
    m_tree->viewport()->installEventFilter(this);
    m_tree->installEventFilter(this);

    // The order matters: the connections below pick the buttons by index, UpdateButtons treats
    // index 0 as Add, and resizeEvent stacks them from top to bottom in this order.
    const struct { const char* name; const char* tip; const char* icon; } buttons[] = {
        {"cmdAddViewItem", "Add a New Log", ThemeIcons::kAdd},
        {"cmdEditViewItem", "Edit the Selected Item", ThemeIcons::kEdit},
        {"cmdMoveViewItemUp", "Move the selected Item up the list", ThemeIcons::kUp},
        {"cmdMoveViewItemDown", "Move the selected Item down the list", ThemeIcons::kDown},
        {"cmdDeleteViewItem", "Delete the selected Item", ThemeIcons::kDelete},
    };
    for (const auto& b : buttons) {
        auto* button = new HoverCommand(this);
        button->setObjectName(QLatin1String(b.name));
        button->setCaption(QString());
        button->setToolTip(QLatin1String(b.tip));
        button->setAccessibleName(QLatin1String(b.tip));
        button->setBorderStyle(2);
        button->setAlignPictureH(3);
        HoverPicture picture;
        picture.icon = ThemeIcons::icon(b.icon);
        button->setPicture(picture);
        button->resize(kButton, kButton);   // the strip lays them out at the size they need
        button->setEnabled(false);
        m_buttons << button;
    }
    connect(m_buttons[0], &HoverCommand::Click, this, &AVDirTree::addCommand);
    connect(m_buttons[1], &HoverCommand::Click, this, &AVDirTree::editSelected);
    connect(m_buttons[2], &HoverCommand::Click, this, [this] { moveSelected(true); });
    connect(m_buttons[3], &HoverCommand::Click, this, [this] { moveSelected(false); });
    connect(m_buttons[4], &HoverCommand::Click, this, &AVDirTree::deleteSelected);

    m_folderMenu = new QMenu(QStringLiteral("Folder Menu"), this);
    m_folderMenu->setObjectName(QStringLiteral("mnuFolderContext"));
    // This item and the submenu below carry the same caption; PrepareFolderMenu shows one of the
    // two, depending on m_isLocal.
    m_folderAddLog = m_folderMenu->addAction(QStringLiteral("Add Log"));
    m_folderAddLog->setObjectName(QStringLiteral("mnuFolderAddLog"));
    connect(m_folderAddLog, &QAction::triggered, this, &AVDirTree::addExternalLog);
    m_addMenu = m_folderMenu->addMenu(QStringLiteral("Add Log"));
    m_addMenu->setObjectName(QStringLiteral("mnuAdd"));
    QAction* local = m_addMenu->addAction(QStringLiteral("Add a Log from this machine"));
    local->setObjectName(QStringLiteral("mnuAddLocal"));
    connect(local, &QAction::triggered, this, &AVDirTree::addLocalLog);
    QAction* external = m_addMenu->addAction(QStringLiteral("Add an external Log "));
    external->setObjectName(QStringLiteral("mnuAddExternal"));
    connect(external, &QAction::triggered, this, &AVDirTree::addExternalLog);
    // Groups and links come only from directory files: these commands stay hidden.
    for (const char* name : {"mnuFolderAddGroup", "mnufolderLinkDir", "", "mnuFolderDelete", "mnuFolderUnlinkDir"}) {
        static const QHash<QString, QString> captions{{QStringLiteral("mnuFolderAddGroup"), QStringLiteral("Add Group")},
                                                      {QStringLiteral("mnufolderLinkDir"), QStringLiteral("Add a Directory Link")},
                                                      {QStringLiteral("mnuFolderDelete"), QStringLiteral("Delete Group")},
                                                      {QStringLiteral("mnuFolderUnlinkDir"), QStringLiteral("Unlink Directory")}};
        QAction* a = *name ? m_folderMenu->addAction(captions.value(QLatin1String(name))) : m_folderMenu->addSeparator();
        a->setObjectName(QLatin1String(name));
        m_hiddenFolderItems << a;
    }
    m_logMenu = new QMenu(QStringLiteral("Log Menu"), this);
    m_logMenu->setObjectName(QStringLiteral("mnuLogContext"));
    QAction* edit = m_logMenu->addAction(QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("mnuLogEdit"));
    connect(edit, &QAction::triggered, this, &AVDirTree::editSelected);
    m_logMenu->addSeparator();
    QAction* del = m_logMenu->addAction(QStringLiteral("Delete"));
    del->setObjectName(QStringLiteral("mnuLogDelete"));
    connect(del, &QAction::triggered, this, &AVDirTree::deleteSelected);

    // An open group or link has another picture than a closed one, so the image is chosen again at
    // each change.
    connect(m_tree, &QTreeWidget::itemExpanded, this, &AVDirTree::SetNodeImage);
    connect(m_tree, &QTreeWidget::itemCollapsed, this, &AVDirTree::SetNodeImage);
    // itemChanged also fires when the code sets a text, an icon or a background. The handler
    // therefore acts just when editSelected has raised m_editingLabel, and lowers it before it
    // renames the entry.
    connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (!m_editingLabel || item == m_root)
            return;
        m_editingLabel = false;
        const auto entry = entryOf(item);
        if (!entry)
            return;
        entry->setName(item->text(0));
        if (entry->EntryType() == AVDirectory && m_showDirPaths) {
            const QSignalBlocker block(m_tree);
            item->setText(0, DirTreeLogic::nodeText(*entry, false, true));
        }
    });
    // No entries exist yet, so this merely sets the 16-pixel size and the indentation.
    setIconSize(0);
    resize(300, 200);
}

AVDirTree::~AVDirTree() = default;

HoverCommand* AVDirTree::button(const char* name) const
{
    for (HoverCommand* b : m_buttons)
        if (b->objectName() == QLatin1String(name))
            return b;
    return nullptr;
}

// One side serves the whole strip: if one button asks for 28 by 27 pixels, all five become 28 by
// 28.
int AVDirTree::buttonSide() const
{
    // 375 twips as designed, or as large as a button needs for its picture and borders.
    int side = kButton;
    for (const HoverCommand* b : m_buttons)
        side = qMax(side, qMax(b->sizeHint().width(), b->sizeHint().height()));
    return side;
}

QSize AVDirTree::minimumSizeHint() const
{
    // The strip whole, beside a tree of a few pixels.
    const int side = buttonSide();
    // With 25-pixel buttons this is 25 + 2 + 8 = 35 wide and 5 * 27 - 2 = 133 high; the gap after
    // the last button is taken off.
    return QSize(side + kGap + 4 * kGap, int(m_buttons.size()) * (side + kGap) - kGap);
}

void AVDirTree::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The strip grows with its buttons; the tree takes the rest.
    const int side = buttonSide();
    // With a side of 25 the buttons start at 0, 27, 54, 81 and 108. In a control 300 wide they
    // stand at 275 and the tree gets 273, which leaves the gap of 2.
    int top = 0;
    for (HoverCommand* b : m_buttons) {
        b->setGeometry(width() - side, top, side, side);
        top += side + kGap;
    }
    m_tree->setGeometry(0, 0, qMax(0, width() - side - kGap), height());
}

// Gives null for an identifier without a node. The root is not found here either.
QTreeWidgetItem* AVDirTree::nodeOf(const QString& guid) const
{
    return m_nodes.value(keyOf(guid));
}

// A null item, such as the current item of an empty tree, simply gives no entry; callers rely on
// this and test the result.
std::shared_ptr<CArvoDirEntry> AVDirTree::entryOf(const QTreeWidgetItem* item) const
{
    return m_entries.value(item);
}

// The entry whose list contains this one, read from the position in the tree. The root has no
// parent node and gets null.
std::shared_ptr<CArvoDirEntry> AVDirTree::holderOf(const QTreeWidgetItem* item) const
{
    return item && item->parent() ? entryOf(item->parent()) : nullptr;
}

std::shared_ptr<CArvoDirEntry> AVDirTree::SelectedEntry() const
{
    return entryOf(m_tree->currentItem());
}

void AVDirTree::setDirectory(const std::shared_ptr<CArvoDirectory>& directory)
{
    // The clearing is done here as well because FillDirectory returns at once for a null
    // directory, and the old nodes would otherwise stay.
    m_tree->clear();
    m_nodes.clear();
    m_entries.clear();
    m_root = nullptr;
    m_directory = directory;
    FillDirectory(directory, nullptr);
    UpdateButtons();
    emit propertyChanged(QStringLiteral("Directory"));
}

// Without a parent node this rebuilds the whole tree under a new root; with one it adds a linked
// directory's entries below the link's node. A rebuild deletes the items, so node pointers held
// from before are dead afterwards. To find a node again, keep its identifier and use nodeOf.
void AVDirTree::FillDirectory(const std::shared_ptr<CArvoDirectory>& directory, QTreeWidgetItem* parentNode)
{
    if (!directory)
        return;
    m_tree->setUpdatesEnabled(false);
    QList<std::shared_ptr<CArvoDirectory>> path;
    if (!parentNode) {
        m_tree->clear();
        m_nodes.clear();
        m_entries.clear();
        m_root = new QTreeWidgetItem(m_tree);
        m_root->setText(0, DirTreeLogic::rootText(*directory, m_showDirPaths));
        m_root->setData(0, GuidRole, QStringLiteral("ROOT"));
        // Must come before SetNodeImage, which finds the entry through this map and does nothing
        // without it.
        m_entries.insert(m_root, directory);
        SetNodeImage(m_root);
        parentNode = m_root;
    }
    // The directories on the way to this one: a link back to one of them stops there.
    for (QTreeWidgetItem* up = parentNode; up; up = up->parent()) {
        // Example: A links to B and B links back to A. While B is filled the path holds B and A,
        // so the link to A gets a node but no children, and the recursion ends. Directories are
        // compared as objects, not by file name.
        const auto e = entryOf(up);
        if (const auto d = std::dynamic_pointer_cast<CArvoDirectory>(e))
            path << d;
        else if (e && e->EntryType() == AVDirectory && e->SubDirectory())
            path << e->SubDirectory();
    }
    if (const auto list = directory->SubEntries())
        for (const auto& entry : list->entries())
            AddEntryNode(parentNode, entry, path);
    // From here the root is the current item and NodeClick is announced for it, also after the
    // fill of a link deep in the tree. A caller that wants another selection must set it after
    // this call.
    parentNode->setExpanded(true);
    m_tree->setUpdatesEnabled(true);
    m_tree->setCurrentItem(m_root);
    nodeClicked(m_root);
    UpdateButtons();
}

// Adds the node for one entry and everything below it. A null parent node stands for the root. The
// path holds the linked directories being filled above this entry, and the result is null when no
// node was made.
QTreeWidgetItem* AVDirTree::AddEntryNode(QTreeWidgetItem* parentNode, const std::shared_ptr<CArvoDirEntry>& entry,
                                         QList<std::shared_ptr<CArvoDirectory>>& path)
{
    if (!entry)
        return nullptr;
    if (!parentNode)
        parentNode = m_root;
    // Without a key the node could not be found again, so such an entry is not shown. The check
    // for a known key also keeps m_nodes at one node per identifier when the same entry is reached
    // by two ways.
    const QString key = keyOf(entry->GUID());
    if (!parentNode || key.isEmpty() || m_nodes.contains(key))
        return nullptr;   // an identifier already in the tree gets no second node
    auto* item = new QTreeWidgetItem(parentNode);
    item->setText(0, DirTreeLogic::nodeText(*entry, m_showLogPaths, m_showDirPaths));
    item->setData(0, GuidRole, entry->GUID());
    // Both maps are filled before the image is set and before the children are added: SetNodeImage
    // and the walk up in FillDirectory look the entry up by its node.
    m_nodes.insert(key, item);
    m_entries.insert(item, entry);
    SetNodeImage(item);
    if (entry->EntryType() == AVDirectory) {
        // A link gets its node in any case; it is followed just when it has a directory that is
        // not already on the path.
        const auto linked = entry->SubDirectory();
        if (linked && !path.contains(linked)) {
            path << linked;
            FillDirectory(linked, item);
            path.removeLast();
        }
    } else if (entry->EntryType() == AVSubTree && entry->SubEntries()) {
        // A group stays in the same directory, so its children are added with the path unchanged.
        for (const auto& child : entry->SubEntries()->entries())
            AddEntryNode(item, child, path);
        item->setExpanded(false);
    }
    return item;
}

void AVDirTree::SetNodeImage(QTreeWidgetItem* item)
{
    const auto entry = entryOf(item);
    if (!entry)
        return;
    // The key depends on whether the node is expanded at this moment, so this has to run again
    // after each change of that state.
    const QString key = DirTreeLogic::imageKey(*entry, item->isExpanded());
    item->setData(0, ImageKeyRole, key);
    item->setIcon(0, picture(key, m_iconSize == 1 ? 32 : 16));
}

void AVDirTree::UpdateButtons()
{
    QTreeWidgetItem* selected = m_tree->currentItem();
    int nodes = 0;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        ++nodes;
    // Edit, move and delete need a selected entry other than the root, while Add is content with
    // the root. In a tree that shows just the root, Add alone is enabled.
    const bool others = selected && nodes > 1 && selected != m_root;
    for (HoverCommand* b : m_buttons)
        b->setEnabled(b == m_buttons[0] ? selected != nullptr : others);
}

// Updates the buttons before telling the listeners, so that they find the strip in its new state.
// Nothing here reads cancel afterwards.
void AVDirTree::nodeClicked(QTreeWidgetItem* item)
{
    UpdateButtons();
    bool cancel = false;
    emit NodeClick(entryOf(item), cancel);
}

void AVDirTree::setShowLogPaths(bool show)
{
    // Without a directory the flag is merely stored; FillDirectory uses it when the nodes are
    // made.
    m_showLogPaths = show;
    if (!m_directory)
        return;
    retextAll();
    emit propertyChanged(QStringLiteral("ShowLogPaths"));
}

void AVDirTree::setShowDirPaths(bool show)
{
    m_showDirPaths = show;
    if (!m_directory)
        return;
    retextAll();
    emit propertyChanged(QStringLiteral("ShowDirPaths"));
}

void AVDirTree::retextAll()
{
    // Blocks the widget's own signals, so the new texts do not reach the itemChanged handler as if
    // the user had typed them. The view still repaints, since it listens to the model and not to
    // the widget.
    const QSignalBlocker block(m_tree);
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        // The map's keys are const pointers, hence the cast. Changing a text leaves the map alone,
        // so the iteration stays valid.
        auto* item = const_cast<QTreeWidgetItem*>(it.key());
        if (item == m_root)
            item->setText(0, DirTreeLogic::rootText(*m_directory, m_showDirPaths));
        else
            item->setText(0, DirTreeLogic::nodeText(*it.value(), m_showLogPaths, m_showDirPaths));
    }
}

QFont AVDirTree::Font() const
{
    return m_tree->font();
}

void AVDirTree::setFont(const QFont& font)
{
    m_tree->setFont(font);
    emit propertyChanged(QStringLiteral("Font"));
}

void AVDirTree::setIconSize(qint32 size)
{
    m_iconSize = size;
    // Size 1 means 32 pixels; any other value means 16, the same choice as in SetNodeImage.
    const int px = size == 1 ? 32 : 16;
    m_tree->setIconSize(QSize(px, px));
    // Existing nodes keep the icon they were given, so each has to receive one of the new size.
    reimageAll();
    // Integer division gives 15 pixels.
    m_tree->setIndentation(239 / 15);
    emit propertyChanged(QStringLiteral("IconSize"));
}

void AVDirTree::reimageAll()
{
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        SetNodeImage(const_cast<QTreeWidgetItem*>(it.key()));
}

void AVDirTree::Refresh()
{
    if (!m_directory)
        throw RaisedError(91, QStringLiteral("AVDirTree.Refresh"), QStringLiteral("Object variable or With block variable not set"));
    // Reads the directory again from its own file name. The rebuild that follows replaces the
    // nodes and puts the selection on the root.
    m_directory->Load(m_directory->Filename());
    FillDirectory(m_directory, nullptr);
}

// Adds to the model first and to the tree second. DirTreeLogic decides whether and where the entry
// goes; the return value tells whether the model took it, not whether a node appeared.
bool AVDirTree::AddEntry(std::shared_ptr<CArvoDirEntry>& oParent, std::shared_ptr<CArvoDirEntry>& oNew, bool bSilent)
{
    if (!m_directory)
        throw RaisedError(91, QStringLiteral("AVDirTree.AddEntry"), QStringLiteral("Object variable or With block variable not set"));
    DirTreeLogic::Prompts prompts;
    // Both callbacks are message boxes, so the call below can wait for the user before it returns.
    prompts.askYesNo = [](const QString& q) { return MsgBox(q, vbYesNo | vbQuestion) == vbYes; };
    prompts.show = [](const QString& text) { MsgBox(text, vbExclamation, kTitle); };
    // Beside a log: the holder is the entry of the log's node's parent.
    std::shared_ptr<CArvoDirEntry> beside;
    if (oParent)
        if (QTreeWidgetItem* node = nodeOf(oParent->GUID()); node && node != m_root)
            beside = holderOf(node);
    const auto holder = DirTreeLogic::addEntry(m_directory, oParent, beside, oNew, bSilent, prompts);
    bool added = false;
    if (holder) {
        // The top-level directory has to be matched by object because its node is not in m_nodes.
        // Any other holder, a group or a link, is found by its identifier.
        QTreeWidgetItem* parentNode = std::dynamic_pointer_cast<CArvoDirectory>(holder) == m_directory
                                          ? m_root
                                          : nodeOf(holder->GUID());
        QList<std::shared_ptr<CArvoDirectory>> path;
        if (QTreeWidgetItem* item = AddEntryNode(parentNode, oNew, path)) {
            m_tree->setCurrentItem(item);
            added = true;
        } else {
            added = true;   // in the model; its node comes with the next rebuild
        }
    }
    UpdateButtons();
    return added;
}

void AVDirTree::addCommand()
{
    if (!m_tree->currentItem())
        m_tree->setCurrentItem(m_root);
    if (m_isLocal) {
        // The submenu opens here without its parent menu, directly below the Add button, and
        // offers a local or an external log.
        PrepareFolderMenu();
        HoverCommand* b = m_buttons[0];
        m_addMenu->popup(mapToGlobal(QPoint(b->x(), b->y() + b->height())));
    } else {
        addExternalLog();
    }
}

void AVDirTree::addExternalLog()
{
    frmLogEntry dialog(this);
    frmLogEntry::run(dialog);
    if (dialog.IsEntryValid()) {
        // The new entry goes to the selected one, or to the root when nothing is selected.
        // AddEntry takes both pointers by non-const reference, so they need named variables.
        std::shared_ptr<CArvoDirEntry> parent = SelectedEntry() ? SelectedEntry() : entryOf(m_root);
        std::shared_ptr<CArvoDirEntry> entry = dialog.LogEntry();
        AddEntry(parent, entry, false);
    }
}

void AVDirTree::addLocalLog()
{
    QString name, path;
    // The owner of the control supplies the details: a connected slot fills both strings through
    // the references before emit returns. If either is still empty, nothing is added.
    emit GetNewLogDetails(name, path);
    if (name.isEmpty() || path.isEmpty())
        return;
    auto entry = std::make_shared<CArvoDirEntry>();
    entry->setEntryType(AVLog);
    entry->setLocation(path);
    entry->setName(name);
    entry->ReadLogGUID();
    std::shared_ptr<CArvoDirEntry> parent = SelectedEntry() ? SelectedEntry() : entryOf(m_root);
    AddEntry(parent, entry, false);
}

// A log opens its edit window, a group is renamed in place in the tree, and for a link or the root
// nothing happens.
void AVDirTree::editSelected()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    const auto entry = entryOf(item);
    if (!item || !entry || item == m_root)
        return;
    if (entry->EntryType() == AVLog) {
        entry->ShowEditWindow(false);
        const QSignalBlocker block(m_tree);
        item->setText(0, entry->Name());
    } else if (entry->EntryType() == AVSubTree) {
        // A group in a read-only directory cannot be renamed. A group without an owning directory
        // is let through.
        const auto dir = entry->ParentDirectory();
        if (dir && !dir->CanEdit())
            return;
        // Edit the bare name: a " (...)" suffix is cut off first.
        QString text = item->text(0).left(256);
        const qsizetype open = text.lastIndexOf(QLatin1Char('('));
        if (open >= 0)
            text = text.left(qMax<qsizetype>(0, open - 1));
        {
            // Preparing the label must not look like a finished edit, so the text and the flag are
            // set with the widget's signals blocked.
            const QSignalBlocker block(m_tree);
            item->setText(0, text);
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        }
        // Raised before the editor opens, so that the itemChanged that ends the edit is taken as a
        // rename. It also stops a Return key reaching the tree from starting another edit.
        m_editingLabel = true;
        m_tree->editItem(item, 0);
    }
}

void AVDirTree::deleteSelected()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item || item == m_root)
        return;
    // The question comes before any change; every answer other than Yes leaves model and tree as
    // they were.
    if (MsgBox(QStringLiteral("Are you sure you want to delete this entry?"), vbYesNo | vbQuestion, kTitle) != vbYes)
        return;
    const auto entry = entryOf(item);
    // The model goes first. If the entry is not in its holder's list, the node stays too, and tree
    // and model still match.
    if (!entry || !DirTreeLogic::remove(entry, holderOf(item)))
        return;
    removeNode(item);
    // Deleting the node moves the selection, so the listeners are told of the entry that is
    // current now.
    nodeClicked(m_tree->currentItem());
}

// Takes a node and everything below it out of both maps before deleting it. The maps hold plain
// pointers, so an entry left behind would lead to a deleted item. The model is not touched here.
void AVDirTree::removeNode(QTreeWidgetItem* item)
{
    QList<QTreeWidgetItem*> pending{item};
    while (!pending.isEmpty()) {
        QTreeWidgetItem* n = pending.takeLast();
        for (int i = 0; i < n->childCount(); ++i)
            pending << n->child(i);
        if (const auto e = m_entries.take(n))
            m_nodes.remove(keyOf(e->GUID()));
    }
    // m_entries no longer knows the nodes about to go, so a drop target missing from it lay in
    // this branch and must be forgotten.
    if (m_dropTarget && !m_entries.contains(m_dropTarget))
        m_dropTarget = nullptr;
    // Deleting the item also deletes its children, which is why they were collected first.
    delete item;
}

void AVDirTree::moveSelected(bool up)
{
    QTreeWidgetItem* item = m_tree->currentItem();
    const auto entry = entryOf(item);
    if (!item || !entry || item == m_root)
        return;
    // The list the node's parent holds, at any depth.
    DirTreeLogic::move(entry, holderOf(item), up);
    // The rebuild deletes this item; the identifier is what leads to its successor.
    const QString guid = entry->GUID();
    FillDirectory(m_directory, nullptr);
    if (QTreeWidgetItem* again = nodeOf(guid)) {
        // A rebuild leaves groups collapsed, so the way up to the moved entry is opened again to
        // keep it in view.
        for (QTreeWidgetItem* p = again->parent(); p; p = p->parent())
            p->setExpanded(true);
        m_tree->setCurrentItem(again);
    }
    UpdateButtons();
}

// Has to run before either menu opens, because m_isLocal decides which of the two "Add Log" items
// is visible.
void AVDirTree::PrepareFolderMenu()
{
    m_addMenu->menuAction()->setVisible(m_isLocal);
    m_folderAddLog->setVisible(!m_isLocal);
    for (QAction* a : m_hiddenFolderItems)
        a->setVisible(false);
}

void AVDirTree::showContextMenuFor(QTreeWidgetItem* item, const QPoint& globalPos)
{
    const auto entry = entryOf(item);
    if (!entry)
        return;
    // The root, groups and links share the folder menu; a log gets its own with Edit and Delete.
    if (item != m_root && entry->EntryType() == AVLog) {
        m_logMenu->popup(globalPos);
    } else {
        PrepareFolderMenu();
        m_folderMenu->popup(globalPos);
    }
}

// Clears the highlight and the drag state before anything else, so that each of the early returns
// below leaves the tree ready for the next press.
void AVDirTree::finishDrag(bool dropIt)
{
    QTreeWidgetItem* target = m_dropTarget;
    if (m_dropTarget)
        m_dropTarget->setData(0, Qt::BackgroundRole, QVariant());
    m_dropTarget = nullptr;
    const bool wasDragging = m_dragging;
    m_dragging = false;
    m_armed = false;
    QTreeWidgetItem* selected = m_tree->currentItem();
    // The target is null when the button is released over empty space. The root can be dropped on
    // but not dragged.
    if (!dropIt || !wasDragging || !target || !selected || target == selected || selected == m_root)
        return;
    const auto moved = entryOf(selected);
    const auto holder = DirTreeLogic::drop(moved, holderOf(selected), entryOf(target), holderOf(target));
    if (!holder)
        return;   // refused: nothing changed
    // The old node must go before the new one is made: AddEntryNode refuses an identifier that is
    // still in m_nodes, and the moved entry would end up without a node.
    removeNode(selected);
    QTreeWidgetItem* parentNode = std::dynamic_pointer_cast<CArvoDirectory>(holder) == m_directory
                                      ? m_root
                                      : nodeOf(holder->GUID());
    QList<std::shared_ptr<CArvoDirectory>> path;
    QTreeWidgetItem* item = AddEntryNode(parentNode, moved, path);
    // Set last, because adding a link with its contents passes through FillDirectory, which puts
    // the selection on the root.
    m_tree->setCurrentItem(item);
    UpdateButtons();
}

// Press, move and release together form the drag: a left press arms it, a move beyond the
// threshold starts it, and the release ends it. Events answered with true do not reach the tree;
// the others continue to its own handling.
bool AVDirTree::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tree->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (QTreeWidgetItem* item = m_tree->itemAt(e->position().toPoint()))
                m_tree->setCurrentItem(item);
            // Recorded at each press, because the distance in the move handler is measured from
            // here.
            m_dragStart = e->position().toPoint();
            m_armed = e->button() == Qt::LeftButton;
            break;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            // More than 4 pixels on one axis is enough: from a press at (10, 10), a move to (14,
            // 14) is still a click and one to (15, 10) starts the drag.
            const QPoint p = e->position().toPoint();
            if (m_armed && !m_dragging && m_tree->currentItem() && m_tree->currentItem() != m_root
                && (std::abs(p.x() - m_dragStart.x()) > kDragPixels || std::abs(p.y() - m_dragStart.y()) > kDragPixels))
                m_dragging = true;
            if (m_dragging) {
                QTreeWidgetItem* over = m_tree->itemAt(p);
                // Colours change just when the pointer reaches another node. An empty value gives
                // the old node back its normal background, and over empty space there is no
                // target.
                if (over != m_dropTarget) {
                    if (m_dropTarget)
                        m_dropTarget->setData(0, Qt::BackgroundRole, QVariant());
                    m_dropTarget = over;
                    if (over)
                        over->setData(0, Qt::BackgroundRole, palette().color(QPalette::Highlight).lighter(160));
                }
                // Withheld from the tree, which would otherwise treat the move as its own mouse
                // handling during a drag.
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (m_dragging) {
                // A release that ends a drag is not a click: no Click or NodeClick comes from here
                // and no menu opens.
                finishDrag(true);
                return true;
            }
            m_armed = false;
            QTreeWidgetItem* item = m_tree->itemAt(e->position().toPoint());
            // Released on the current node, Click is sent first and NodeClick second. Elsewhere,
            // such as over empty space, Click alone is sent, with the entry that is still
            // selected.
            if (item && item == m_tree->currentItem()) {
                bool cancel = false;
                UpdateButtons();
                emit Click(entryOf(item), cancel);
                nodeClicked(item);
            } else {
                bool cancel = false;
                UpdateButtons();
                emit Click(SelectedEntry(), cancel);
            }
            if (e->button() == Qt::RightButton && m_tree->currentItem())
                showContextMenuFor(m_tree->currentItem(), e->globalPosition().toPoint());
            break;
        }
        case QEvent::MouseButtonDblClick: {
            QTreeWidgetItem* item = m_tree->currentItem();
            if (item && item != m_root) {
                // Here cancel counts: a listener that sets it keeps the editor from opening.
                bool cancel = false;
                emit DblClick(entryOf(item), cancel);
                if (!cancel)
                    editSelected();
            }
            // Keeps the tree from expanding or collapsing the node, its usual answer to a double
            // click.
            return true;
        }
        default:
            break;
        }
    } else if (watched == m_tree && event->type() == QEvent::KeyPress) {
        auto* e = static_cast<QKeyEvent*>(event);
        QTreeWidgetItem* item = m_tree->currentItem();
        const auto entry = entryOf(item);
        if (e->key() == Qt::Key_F2) {
            if (item && item != m_root && entry)
                editSelected();
            return true;
        }
        // Return opens the editor for logs alone and leaves an open label editor in peace; in
        // other cases the key goes on to the tree.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && item && item != m_root && entry
            && entry->EntryType() == AVLog && !m_tree->isPersistentEditorOpen(item, 0) && !m_editingLabel) {
            editSelected();
            return true;
        }
        if (e->key() == Qt::Key_Menu && item) {
            // From the keyboard there is no pointer position, so the menu opens at the lower left
            // corner of the node.
            const QRect r = m_tree->visualItemRect(item);
            showContextMenuFor(item, m_tree->viewport()->mapToGlobal(r.bottomLeft()));
            return true;
        }
    } else if (watched == m_tree && event->type() == QEvent::ContextMenu) {
        return true;   // menus open on the button's release, as the tree's own handling
    }
    return QWidget::eventFilter(watched, event);
}

void AVDirTree::ReadProperties(const QVariantMap& bag)
{
    // Names are compared without case, so "iconsize" is found as well. A missing name gives an
    // invalid value, which reads as false for the two flags.
    auto find = [&bag](const char* key) -> QVariant {
        for (auto it = bag.cbegin(); it != bag.cend(); ++it)
            if (it.key().compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
                return it.value();
        return QVariant();
    };
    setShowDirPaths(find("ShowDirPaths").toBool());
    setShowLogPaths(find("ShowLogPaths").toBool());
    // Without a usable font in the bag the present one stays.
    const QVariant font = find("Font");
    if (font.canConvert<QFont>() && font.isValid())
        setFont(font.value<QFont>());
    bool ok = false;
    // A missing size or one that is no number falls back to 0, the small icons.
    const int size = find("IconSize").toInt(&ok);
    setIconSize(ok ? size : 0);
}

// Writes just what differs from the defaults. For the flags and the icon size this fits
// ReadProperties, which takes a missing name as false or 0.
QVariantMap AVDirTree::WriteProperties() const
{
    QVariantMap bag;
    if (m_showDirPaths)
        bag.insert(QStringLiteral("ShowDirPaths"), true);
    if (m_showLogPaths)
        bag.insert(QStringLiteral("ShowLogPaths"), true);
    if (m_tree->font() != QApplication::font(m_tree))
        bag.insert(QStringLiteral("Font"), m_tree->font());
    if (m_iconSize != 0)
        bag.insert(QStringLiteral("IconSize"), m_iconSize);
    return bag;
}
