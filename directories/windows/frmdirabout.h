// The directory manager's about box: title, version, description and the system information button.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class frmDirAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmDirAbout(QWidget* owner = nullptr);
    QLabel* lblTitle() const { return m_title; }
    QLabel* lblVersion() const { return m_version; }
    QLabel* lblDescription() const { return m_description; }
    QPushButton* cmdSysInfo() const { return m_sysInfo; }
    QPushButton* cmdOK() const { return m_ok; }

    // Starts the system information program, or says it is unavailable once the start is answered
    // (while context lives); nothing waits for the start.
    static void StartSysInfo(QObject* context);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_title;
    QLabel* m_version;
    QLabel* m_description;
    QPushButton* m_sysInfo;
    QPushButton* m_ok;
};
