// The error list window: the list of failures, "Clear Client Error" and, with a debug level, a
// button that sets a test error. It shows itself frame on frame with the main window (the title
// bars level, moved in as far as the screen's free area needs) and flashes on every report; its
// close box, its Close button and Escape only hide it.
#pragma once

#include <QWidget>

class ErrorList;
class QPlainTextEdit;
class QPushButton;

class frmErrMsg : public QWidget {
    Q_OBJECT
public:
    explicit frmErrMsg(ErrorList& list, QWidget* owner);
    ~frmErrMsg() override;

    QPlainTextEdit* txtMsg = nullptr;
    QPushButton* cmdClose = nullptr;
    QPushButton* cmdClearError = nullptr;
    QPushButton* cmdSetClientError = nullptr;

    // A report: a hidden window shows at the owner's corner (keeping its size); it flashes.
    void showAtOwner();
    // The menu's command: the window at the owner's corner, in front.
    void openAtOwner();
    int flashes() const { return m_flashes; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    ErrorList& m_list;
    QWidget* m_owner;
    int m_flashes = 0;
};
