// The support file dialog: gathers the settings, hour files, marks, action logs and optionally the
// audio of a span for one log or all logs into a package, then mails it or saves it.
#pragma once

#include <QDialog>
#include <QList>
#include <QPair>

#include "platform/widgetry/iprogress.h"
#include "platform/widgetry/loopwait.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class SupportFileGenerator;

class frmSupportFile : public QDialog, public IProgress {
    Q_OBJECT
public:
    // How long the logs' settings are waited for before their files are listed by default names.
    static constexpr LoopWait::Bound kSettingsBound{20000};

    explicit frmSupportFile(QWidget* owner = nullptr);
    // The personal-details editor and the save chooser of a windowed program, unless others are
    // already in place (tests put their own).
    static void InstallDefaultDialogs();
    ~frmSupportFile() override;

    qint32 Product() const { return m_product; }
    void setProduct(qint32 product);
    void AddLog(const QString& sName, const QString& sPath, qint32 iIndex);
    // The system directory file the main window holds; none: nothing is added for it.
    void setSystemDirectoryFile(const QString& file) { m_directoryFile = file; m_hasDirectory = true; }
    QString SystemDirectoryFile() const { return m_directoryFile; }
    // The log folder of table entry `index`; "" when there is none.
    QString LogFolder(qint32 index) const
    {
        return index >= 0 && index < m_logs.size() ? m_logs.at(index).second : QString();
    }

    // IProgress: the bar of the log being listed.
    qint32 Max() const override { return 100; }
    void setMax(qint32) override {}
    qint32 Min() const override { return 0; }
    void setMin(qint32) override {}
    qint32 Value() const override { return m_percent; }
    void setValue(qint32 value) override;

    void cmdMakeFile_Click();
    void cmdStop_Click();
    void cmdEditPerson_Click();
    bool Busy() const { return m_busy; }
    bool StopRequested() const { return m_stop; }

    SupportFileGenerator* SupportFileGenerator1 = nullptr;
    QComboBox* cboLogs = nullptr;
    QDateEdit* dtpStartDate = nullptr;
    QDateTimeEdit* dtpStartTime = nullptr;
    QDateEdit* dtpEndDate = nullptr;
    QDateTimeEdit* dtpEndTime = nullptr;
    QCheckBox* chkDataOnly = nullptr;
    QGroupBox* fraManual = nullptr;
    QGroupBox* fraReason = nullptr;
    QPlainTextEdit* txtReason = nullptr;
    QLineEdit* txtSupportID = nullptr;
    QPushButton* cmdMakeFile = nullptr;
    QPushButton* cmdEditPerson = nullptr;
    QPushButton* cmdHelp = nullptr;
    QWidget* pnlStatus = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* prgProgress = nullptr;
    QPushButton* cmdStop = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowProgress(const QString& caption);
    void HideProgress();
    void OfferUpload();
    void setBar(int value);
    QString chosenLogName() const;

    qint32 m_product = 0;
    QList<QPair<QString, QString>> m_logs{{QString(), QString()}};
    bool m_busy = false;
    bool m_stop = false;
    int m_current = 0, m_first = 0, m_last = 0;
    qint32 m_percent = 0;
    QString m_directoryFile;
    bool m_hasDirectory = false;
};
