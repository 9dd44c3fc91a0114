// The log entry dialog: one log entry's folder and name with OK and Cancel. It is the window the
// directory classes open to edit an entry.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class AVDirEntry;
class CArvoDirEntry;
class QPushButton;

class frmLogEntry : public QDialog {
    Q_OBJECT
public:
    explicit frmLogEntry(QWidget* parent = nullptr);

    std::shared_ptr<CArvoDirEntry> LogEntry() const;
    // Nothing raises &H80040000 "You can not pass Nothing".
    void setLogEntry(const std::shared_ptr<CArvoDirEntry>& entry);
    bool IsEntryValid() const { return m_valid; }

    AVDirEntry* EditEntry() const { return m_editor; }
    QPushButton* cmdOK() const { return m_ok; }
    QPushButton* cmdCancel() const { return m_cancel; }

    // Makes this dialog the directory classes' edit window (once per program).
    static void installEditWindow();
    // Shows the dialog modally; tests put their own runner in its place.
    using Runner = std::function<void(frmLogEntry& dialog)>;
    static void setRunner(Runner runner);
    static void run(frmLogEntry& dialog);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void okClicked();

    AVDirEntry* m_editor;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    bool m_valid = false;
};
