// The editor of the sender's details a support package carries.
#pragma once

#include <QDialog>

#include "capture/shell/periphery/core/personaldetails.h"

class QLineEdit;
class QPushButton;

class frmPersonalDetails : public QDialog {
    Q_OBJECT
public:
    explicit frmPersonalDetails(const PersonalDetails& details, QWidget* owner = nullptr);
    void Store(PersonalDetails& details) const;

    QLineEdit* txtName = nullptr;
    QLineEdit* txtCompany = nullptr;
    QLineEdit* txtTelephone = nullptr;
    QLineEdit* txtEmail = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    // Makes this dialog the editor of PersonalDetails::Edit.
    static void Install();
    // Called with each editor before it runs (tests fill and answer it); empty: the user does.
    static void SetRunHook(std::function<int(frmPersonalDetails&)> hook);

private:
    void updateOk();
};
