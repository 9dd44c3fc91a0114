// The log chooser: one of the local logs (loggers with a folder), by logger number.
#pragma once

#include <QDialog>

class QComboBox;
class QPushButton;

class frmDirChooseLog : public QDialog {
    Q_OBJECT
public:
    explicit frmDirChooseLog(QWidget* owner = nullptr);
    // The chosen logger number, -1 for none.
    int Selected() const { return m_selected; }
    QComboBox* cboLogs() const { return m_logs; }
    QPushButton* cmdOK() const { return m_ok; }
    QPushButton* cmdCancel() const { return m_cancel; }

private:
    QComboBox* m_logs;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    int m_selected = -1;
};
