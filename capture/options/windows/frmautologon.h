// "Automatic Logon": whether the desktop logs a user on by itself after a restart.
#pragma once

#include "capture/options/core/autologonprovider.h"

#include <QDialog>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class frmAutoLogon : public QDialog {
    Q_OBJECT
public:
    // `root`: the folder the display manager's files are looked up under ("/" on a real machine).
    explicit frmAutoLogon(QWidget* owner = nullptr, const QString& root = QStringLiteral("/"));

    // The start-up reminder is due: automatic logon can be set, is off, and no "don't show again".
    static bool ShouldDisplay(const QString& root = QStringLiteral("/"));

    QLabel* Label1 = nullptr;
    QLabel* lblStatus = nullptr;
    QCheckBox* chkAutomaticLogon = nullptr;
    QFrame* fraLogon = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* txtUsername = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* txtPassword = nullptr;
    QLabel* lblDomainDesc = nullptr;
    QLineEdit* txtDomain = nullptr;
    QCheckBox* chkShowAgain = nullptr;
    QPushButton* cmdOK = nullptr;

    // Lets tests answer the modal show.
    static void setRunner(std::function<void(frmAutoLogon&)> runner);
    void run();

private:
    void applyCheckRule();
    void ok();

    AutoLogonProvider m_provider;
    AutoLogonProvider::Status m_status;
};
