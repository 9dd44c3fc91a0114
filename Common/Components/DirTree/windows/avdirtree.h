// The directory tree control: one log directory as a tree of logs, groups and links, with buttons
// (a strip at its right, as wide as they need) and menus to add, edit, move and delete entries and
// drag and drop to move them. Its decisions are DirTreeLogic; every change goes into the
// directory object, which the host saves.
#pragma once

#include <QFont>
#include <QHash>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class CArvoDirEntry;
class CArvoDirectory;
class HoverCommand;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

class AVDirTree : public QWidget {
    Q_OBJECT
public:
    // Data roles of the tree's items, for hosts and tests.
    static constexpr int ImageKeyRole = Qt::UserRole + 1;
    static constexpr int GuidRole = Qt::UserRole + 2;
    // The pictures of the buttons beside the tree; a window that shows the tree gives its own
    // tool bar pictures of this size, so they are of one size at any font.
    static constexpr int kButtonPicture = 16;

    explicit AVDirTree(QWidget* parent = nullptr);
    ~AVDirTree() override;

    std::shared_ptr<CArvoDirectory> Directory() const { return m_directory; }
    void setDirectory(const std::shared_ptr<CArvoDirectory>& directory);
    bool IsLocal() const { return m_isLocal; }
    void setIsLocal(bool local) { m_isLocal = local; }
    bool ShowLogPaths() const { return m_showLogPaths; }
    void setShowLogPaths(bool show);
    bool ShowDirPaths() const { return m_showDirPaths; }
    void setShowDirPaths(bool show);
    QFont Font() const;
    void setFont(const QFont& font);
    qint32 IconSize() const { return m_iconSize; }
    void setIconSize(qint32 size);
    // Reloads the directory from its file and rebuilds the tree; raises an error without a directory.
    void Refresh();
    std::shared_ptr<CArvoDirEntry> SelectedEntry() const;
    // Adds oNew under oParent (beside it for a log); false, with the library's last-error text, when refused.
    bool AddEntry(std::shared_ptr<CArvoDirEntry>& oParent, std::shared_ptr<CArvoDirEntry>& oNew, bool bSilent);

    void ReadProperties(const QVariantMap& bag);
    QVariantMap WriteProperties() const;

    // Commands, as the buttons, menus and keys run them.
    void addCommand();
    void addExternalLog();
    void addLocalLog();
    void editSelected();
    void deleteSelected();
    void moveSelected(bool up);

    QTreeWidget* tvwDir() const { return m_tree; }
    HoverCommand* button(const char* name) const;
    QMenu* folderMenu() const { return m_folderMenu; }
    QMenu* logMenu() const { return m_logMenu; }
    QTreeWidgetItem* nodeOf(const QString& guid) const;
    QTreeWidgetItem* rootNode() const { return m_root; }
    std::shared_ptr<CArvoDirEntry> entryOf(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* dropTarget() const { return m_dropTarget; }
    bool dragging() const { return m_dragging; }

    // The pictures of the tree by key ("LOG", "OPEN_LOCK", ...) at 16 or 32 pixels.
    static QIcon picture(const QString& key, int size);

    QSize minimumSizeHint() const override;

signals:
    void DblClick(const std::shared_ptr<CArvoDirEntry>& SelEntry, bool& Cancel);
    void Click(const std::shared_ptr<CArvoDirEntry>& SelEntry, bool& Cancel);
    void Error(const QString& errObj);
    void NodeClick(const std::shared_ptr<CArvoDirEntry>& SelEntry, bool& Cancel);
    void GetNewLogDetails(QString& LogName, QString& LogPath);
    void propertyChanged(const QString& name);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The side of the strip's square buttons: as designed, or what their pictures need.
    int buttonSide() const;
    void FillDirectory(const std::shared_ptr<CArvoDirectory>& directory, QTreeWidgetItem* parentNode);
    QTreeWidgetItem* AddEntryNode(QTreeWidgetItem* parentNode, const std::shared_ptr<CArvoDirEntry>& entry,
                                  QList<std::shared_ptr<CArvoDirectory>>& path);
    void SetNodeImage(QTreeWidgetItem* item);
    void UpdateButtons();
    void nodeClicked(QTreeWidgetItem* item);
    void removeNode(QTreeWidgetItem* item);
    void retextAll();
    void reimageAll();
    void showContextMenuFor(QTreeWidgetItem* item, const QPoint& globalPos);
    void PrepareFolderMenu();
    void finishDrag(bool drop);
    std::shared_ptr<CArvoDirEntry> holderOf(const QTreeWidgetItem* item) const;

    std::shared_ptr<CArvoDirectory> m_directory;
    bool m_isLocal = false;
    bool m_showLogPaths = false;
    bool m_showDirPaths = false;
    qint32 m_iconSize = 0;
    QTreeWidget* m_tree;
    QTreeWidgetItem* m_root = nullptr;
    QHash<QString, QTreeWidgetItem*> m_nodes;   // by identifier key
    QHash<const QTreeWidgetItem*, std::shared_ptr<CArvoDirEntry>> m_entries;
    QList<HoverCommand*> m_buttons;
    QMenu* m_folderMenu;
    QMenu* m_logMenu;
    QMenu* m_addMenu;
    QAction* m_folderAddLog;
    QList<QAction*> m_hiddenFolderItems;
    QPoint m_dragStart;
    bool m_armed = false;
    bool m_dragging = false;
    QTreeWidgetItem* m_dropTarget = nullptr;
    bool m_editingLabel = false;
};
