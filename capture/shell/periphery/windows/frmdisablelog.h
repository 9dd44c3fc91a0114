// The delete-log window: pick one of the enabled logs and delete it.
#pragma once

#include <QDialog>

class IMenuHost;
class QComboBox;
class QLabel;
class QPushButton;

class frmDisableLog : public QDialog {
    Q_OBJECT
public:
    frmDisableLog(IMenuHost& host, QWidget* owner);

    QLabel* Label1 = nullptr;
    QComboBox* cboStreams = nullptr;
    QPushButton* cmdDisable = nullptr;
    QPushButton* cmdClose = nullptr;

    void cmdDisable_Click();
    void cmdClose_Click();

private:
    IMenuHost& m_host;
};
