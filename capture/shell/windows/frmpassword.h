// The unlock prompt "Enter Password": its outcome is its Tag ("OK" or "Cancel") and the typed text.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class frmPassword : public QDialog {
    Q_OBJECT
public:
    explicit frmPassword(QWidget* owner);
    QLabel* Label1 = nullptr;
    QLineEdit* txtInput = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QString Tag;

    // Every button and text change counts as operator activity.
    std::function<void()> activity;

protected:
    void closeEvent(QCloseEvent* event) override;
};

// "Change Password": the new lock password in Tag, or "*" when cancelled. Letters are upper-cased
// as they are typed; only letters and digits are taken.
class frmChangePassword : public QDialog {
    Q_OBJECT
public:
    // The old password typed is checked against the stored lock password (kept only as a hash).
    explicit frmChangePassword(QWidget* owner);
    QLineEdit* txtOldPassword = nullptr;
    QLineEdit* txtNewPassword = nullptr;
    QLineEdit* txtReNewPassword = nullptr;
    QPushButton* OKB = nullptr;
    QPushButton* Cancel = nullptr;
    QString Tag = QStringLiteral("*");

    // The filter of a typed character: upper case; 0 when it is refused.
    static QChar filterKey(QChar c);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ok();
};
