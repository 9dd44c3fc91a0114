// A page-by-page dialog that picks one log, from the local logs or from a log folder anywhere,
// and leaves its name and folder in WizardEntry.
#pragma once

#include <QDialog>
#include <QList>

#include <memory>

#include "shared/logtypes/carvodirentry.h"

class CArvoDirEntry;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class frmDirWizard : public QDialog {
    Q_OBJECT
public:
    explicit frmDirWizard(bool local = false, QWidget* owner = nullptr);

    // The entry the wizard fills; Name "CANCEL" after Cancel.
    static std::shared_ptr<CArvoDirEntry>& WizardEntry();

    QList<int> order() const { return m_order; }
    int currentPage() const { return m_order.value(m_position); }
    QRadioButton* optLocal() const { return m_optLocal; }
    QRadioButton* optRemote() const { return m_optRemote; }
    QLineEdit* txtLogPath() const { return m_path; }
    QLabel* lblLogName() const { return m_name; }
    QComboBox* cboLocalLogs() const { return m_localLogs; }
    QPlainTextEdit* summary() const { return m_summary; }
    QPushButton* cmdBack() const { return m_back; }
    QPushButton* cmdNext() const { return m_next; }
    QPushButton* cmdCancel() const { return m_cancel; }
    QPushButton* cmdBrowse() const { return m_browse; }
    QFrame* page(int n) const { return m_pages.value(n); }

    void next();
    void back();
    void browse();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowWizardPage();
    void UpdateNextButton();
    void FillWizardEntry();

    bool m_local;
    bool m_done = false;
    // The last folder of the path box looked at, and what its settings file said once answered.
    struct Looked {
        QString folder;
        bool answered = false;
        CArvoDirEntry::LogFolderFacts facts;
    };
    Looked m_looked;
    bool m_nameFromLook = false;        // Browse's folder: its name is shown once looked at
    bool m_focusNextWhenLooked = false;
    bool m_closing = false;
    QList<int> m_order{0, 1, 2, 99};
    int m_position = 0;
    int m_previous = -1;
    QList<QFrame*> m_pages;
    QRadioButton* m_optLocal;
    QRadioButton* m_optRemote;
    QLineEdit* m_path;
    QLabel* m_name;
    QComboBox* m_localLogs;
    QPlainTextEdit* m_summary;
    QPushButton* m_back;
    QPushButton* m_next;
    QPushButton* m_cancel;
    QPushButton* m_browse;
};
