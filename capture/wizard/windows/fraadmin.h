// Page 1 of the setup wizard: the administrators who receive the alert e-mails. Each add, edit and
// removal reaches the run's e-mail settings at once; the list is rebuilt after every change.
#pragma once

#include "capture/wizard/windows/wizardpage.h"

class QGroupBox;
class QLabel;
class QToolButton;
class QTreeWidget;

class FraAdmin : public WizardPage {
    Q_OBJECT
public:
    FraAdmin(WizardPageHost& host, QWidget* parent = nullptr);

    void FormLoad() override;
    void LoadPage(qint32 direction) override;
    void SavePage(qint32 direction, bool& cancel) override;

    // Rebuilds the list from the settings; rows carry their 1-based index as tag.
    void FillAdminList();

    QLabel* lblIntro = nullptr;
    QGroupBox* fraAdmins = nullptr;
    QTreeWidget* lvwAdminAddress = nullptr;
    QToolButton* cmdAddAddr = nullptr;
    QToolButton* cmdEditAddress = nullptr;
    QToolButton* cmdRemoveAdmin = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sizeColumns();
    void addAddress();
    void editAddress();
    void removeAddress();
    int selectedTag() const;
};
