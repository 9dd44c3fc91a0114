// A message box drawn with the program's own controls: the standard button and icon styles and
// result codes, optionally disabling its owner while shown. Each call gets its own window.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

class frmMsgBox : public QDialog {
    Q_OBJECT
public:
    // Shows text and waits (running events) for a button: 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore,
    // 6 Yes, 7 No. A style whose buttons (bits 0x0F) are above 5 returns 3 and shows nothing.
    static int msg(const QString& text, qint32 style, const QString& title, QWidget* owner, bool disableOwner);

    // Plays a system sound by alias; tests and quiet hosts replace it.
    using BeepHook = std::function<void(const QString& alias)>;
    static void setBeepHook(BeepHook hook);
    // Called with each box once it is shown, before the wait (tests answer through it).
    using ShownHook = std::function<void(frmMsgBox& box)>;
    static void setShownHook(ShownHook hook);

    QPushButton* button(int code) const;   // by result code
    QLabel* lblMsg() const { return m_label; }
    QLabel* picIcon() const { return m_icon; }
    QString iconKey() const { return m_iconKey; }
    bool isBusy() const { return m_busy; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    explicit frmMsgBox(QWidget* owner);
    bool setUp(const QString& text, qint32 style, const QString& title);
    // Sizes the box for its text and places the label and buttons, in twips at the font's scale.
    void arrange();
    void finish(int code);

    QLabel* m_icon;
    QLabel* m_label;
    QList<QPushButton*> m_buttons;   // indexed by result code - 1
    QString m_iconKey;
    QFont m_designFont;
    int m_buttonSet = -1;   // the style's button bits once set up
    bool m_hasIcon = false;
    int m_result = 0;
    bool m_busy = false;
};
