// The error list window: the list of failures, "Clear Client Error" and, with a debug level, a
// button that sets a test error. It shows itself frame on frame with the main window (the title
// bars level, moved in as far as the screen's free area needs), in front of it, and flashes on
// every report; its close box, its Close button and Escape only hide it. A report that comes while
// the main window is still to be shown (a log's trouble found by the start) waits for it: the
// window shows once the main window is on the screen, and keeps to its corner while the main
// window settles there, until the window is moved or hidden.
#pragma once

#include <QWidget>

#include <memory>

class ErrorList;
class GrowingText;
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

    // A report: a hidden window shows at the owner's corner (keeping its size), or as soon as the
    // owner is on the screen; it flashes.
    void showAtOwner();
    // The menu's command: the window at the owner's corner, in front.
    void openAtOwner();
    int flashes() const { return m_flashes; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    // Shown at the owner's frame corner, in front of the owner.
    void showInFront();
    // Placed at the owner's corner again while it is still where it was put.
    void followOwner();
    ErrorList& m_list;
    QWidget* m_owner;
    std::unique_ptr<GrowingText> m_entries;   // only a report's own lines are laid out when it comes
    int m_flashes = 0;
    bool m_waitingForOwner = false;   // a report came before the owner was shown
    bool m_following = false;         // keeps to the owner's corner while the owner settles
    bool m_watchingHandle = false;
    QPoint m_placedAt;                // where this put its frame last
};
