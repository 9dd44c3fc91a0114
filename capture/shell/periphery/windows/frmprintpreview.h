// The text viewer: shows one rich-text or plain-text file (the update notice) and lets the
// operator reload, print and save it. One window serves the whole program.
#pragma once

#include <QByteArray>
#include <QDialog>

class QAction;
class QPushButton;
class QTextEdit;
class QToolBar;

class frmPrintPreview : public QDialog {
    Q_OBJECT
public:
    // The one window of the program.
    static frmPrintPreview& instance();
    static bool exists();

    // Shows sFile; iModal 1 waits until the window is closed, 0 returns at once. A missing file
    // shows nothing. The window opens on `owner`'s screen (the program's main window), else on the
    // screen it stands on.
    static void DisplayFile(const QString& sFile, const QString& sTitle, qint32 iModal, const QWidget* owner = nullptr);

    QString FilePath() const { return m_path; }
    void ReloadFile();
    void SaveFile();
    void PrintFile();
    // Runs a toolbar button by its key ("refresh", "print", "save"; any case).
    void ButtonClick(const QString& key);

    QTextEdit* rtfFile = nullptr;
    QToolBar* toolButtons = nullptr;
    QPushButton* cmdOK = nullptr;
    QAction* button(const QString& key) const;

    // Whether a printer is installed (tests may answer).
    static bool PrinterInstalled();

    ~frmPrintPreview() override;

protected:
    void done(int result) override;
    void closeEvent(QCloseEvent* event) override;

private:
    explicit frmPrintPreview(QWidget* parent = nullptr);
    void place(const QWidget* owner);
    void unload();

    QString m_path;
    QByteArray m_original;
    QAction* m_save = nullptr;
    QAction* m_refresh = nullptr;
    QAction* m_print = nullptr;
    bool m_waiting = false;
};
