// The error list window: the list of failures, "Clear Client Error" and, with a debug level, a
// button that sets a test error. It shows itself at the main window's corner and flashes on
// every report; its close box, its Close button and Escape only hide it.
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

    // Shows the window at the owner's top-left corner (keeping its size) and flashes it.
    void showAtOwner();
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
