// The capture program's menu bar and its commands, built on the main window through IMenuHost.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class IMenuHost;
class QAction;
class QMenu;

class MainMenus : public QObject {
    Q_OBJECT
public:
    // programFolder: where the help file, "Tutorials", "tipofday.txt" and "updates.rtf" are
    // looked for (the program's folder unless given).
    explicit MainMenus(IMenuHost& host, const QString& programFolder = QString(), QObject* parent = nullptr);
    ~MainMenus() override;

    // Fills the host window's menu bar from the table.
    void Build();
    // What the main window's load decides: the crash entry, the help entries, "Delete Logs".
    void ApplyLoadStates();
    // The lock disables its entries and turns "Lock" into "Unlock"; the unlock reverses it.
    void ApplyLock(bool locked);
    // "Delete Logs" follows whether an enabled log remains.
    void UpdateRemoveLogs();

    QAction* action(const QString& name) const;
    QMenu* menu(const QString& name) const;

    // The help file the help commands open: the one the settings name, else the program's own.
    QString HelpFile() const;
    // Where the web and help commands go: the desktop's handler unless a test sets its own.
    using UrlOpener = std::function<bool(const QUrl&)>;
    static void SetUrlOpener(UrlOpener opener);

    // The crash test's kinds.
    static QString GpfButton() { return QStringLiteral("GPF"); }
    static QString RuntimeErrorButton() { return QStringLiteral("Run-time Error"); }

    // Commands.
    void mnuFileAddLog_Click();
    void mnuFileRemoveLogs_Click();
    void mnuFileViewErrorLog_Click();
    void mnuFileDirectory_Click();
    void mnuFileOpenDir_Click();
    void mnuCrashSystem_Click();
    void mnuAutoStartAll_Click();
    void mnuAutoStartNone_Click();
    void mnuHelpContents_Click();
    void mnuHelpSearch_Click();
    void mnuHelpTip_Click();
    void mnuHelpCreateSupportFile_Click();
    void mnuHelpUpdateInfo_Click();
    void mnuHelpAbout_Click();
    void FillLocalLogTable();

private:
    void connectCommands();
    bool openHelp();
    QString programFile(const QString& name) const;

    IMenuHost& m_host;
    QString m_programFolder;
    QHash<QString, QAction*> m_actions;
    QHash<QString, QMenu*> m_menus;
};
