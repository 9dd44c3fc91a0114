// The directory manager window: one directory file around a directory tree, with menus, a
// toolbar and a two-field status bar. Its file decisions are DirManagerLogic.
#pragma once

#include <QMainWindow>

#include <memory>

#include "directories/core/dirmanagerlogic.h"

class AVDirTree;
class QAction;
class PathLabel;
class QLabel;
class QMenu;
class QToolBar;

class frmDirectoryManagement : public QMainWindow {
    Q_OBJECT
public:
    explicit frmDirectoryManagement(QWidget* owner = nullptr);
    ~frmDirectoryManagement() override;

    // Set by the starter before Load.
    void setIsLocal(bool local) { m_isLocal = local; }
    bool isLocal() const { return m_isLocal; }
    void setMode(qint32 mode) { m_mode = mode; }
    qint32 Mode() const { return m_mode; }

    // Texts, settings tick, the mode's directory, the tree's local flag, the saved position.
    void Load();
    // Shows the program's taskbar button with its icon (not in local mode).
    void MakeVisibleInTaskbar();

    DirManagerLogic& logic() { return *m_logic; }
    AVDirTree* tree() const { return m_tree; }
    QString panelText(int panel) const;   // 1 or 2
    QAction* action(const QString& name) const;   // menu items by name (mnuFileNew, ...)
    QAction* toolButton(const QString& key) const;   // NEW, OPEN, SAVE, MERGEDIR
    QMenu* settingsMenu() const { return m_settings; }
    QToolBar* toolbar() const { return m_toolbar; }

    // The toolbar's button click by key; other keys do nothing.
    void buttonClick(const QString& key);
    void showAbout();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QAction* addItem(QMenu* menu, const char* name, int stringId);
    void chooseLocalLog(QString& logName, QString& logPath);
    bool addToTree(std::shared_ptr<CArvoDirEntry>& entry);

    bool m_isLocal = false;
    qint32 m_mode = 0;
    bool m_hadDirectory = false;
    bool m_placed = false;   // a place of its own was restored
    std::unique_ptr<DirManagerLogic> m_logic;
    AVDirTree* m_tree;
    QToolBar* m_toolbar;
    QLabel* m_panel1;
    PathLabel* m_panel2;   // the directory file: elided in the middle, whole in its tip
    QMenu* m_settings = nullptr;
    QAction* m_openLast = nullptr;
};
