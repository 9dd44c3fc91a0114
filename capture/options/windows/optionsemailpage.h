// The options window's "Email Alerts" page: the account alerts are sent from and the administrators
// they go to (edited in the program's e-mail settings at once), and a test e-mail.
#pragma once

#include "capture/options/windows/optionspage.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

class OptionsEmailPage : public OptionsPage {
    Q_OBJECT
public:
    explicit OptionsEmailPage(OptionsPageContext& context, QWidget* parent = nullptr);

    void Load(const OptionsPageValues& v) override;
    void Store(OptionsPageValues& v) const override;
    void RefreshAdminList();

    QLineEdit* txtEmailServer = nullptr;
    QLineEdit* txtEmailFrom = nullptr;
    QTreeWidget* lvwAdminAddress = nullptr;
    QPushButton* cmdAddAddr = nullptr;
    QPushButton* cmdEditAddress = nullptr;
    QPushButton* cmdRemoveAdmin = nullptr;
    QPushButton* cmdTestEmail = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addAdmin();
    void editAdmin();
    void removeAdmin();
    void testEmail();
};
