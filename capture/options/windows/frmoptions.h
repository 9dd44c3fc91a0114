// The capture program's options window: a category tree and one page at a time, committed by Apply.
#pragma once

#include "capture/options/core/optionsapply.h"

#include <QDialog>
#include <QHash>

#include <functional>
#include <memory>

class HoverCommand;
#include "capture/options/core/ioptionshost.h"
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class bdSerial;

// Windows the options window opens that belong to other parts of the program.
struct OptionsWindowHooks {
    // The lock password change window (it checks the old password itself): the new password, or
    // "*" when cancelled. Empty: the button is disabled.
    std::function<QString(QWidget* owner)> changeLockPassword;
    // Where the serial decoders are listed from (empty: beside the serial control).
    QString pluginFolder;
    // The folder the automatic logon settings are looked up under.
    QString autoLogonRoot = QStringLiteral("/");
};

class frmOptions : public QDialog {
    Q_OBJECT
public:
    frmOptions(IOptionsHost& host, QWidget* owner = nullptr, OptionsWindowHooks hooks = {});
    ~frmOptions() override;

    // The tree keys in the order the nodes are added.
    static QStringList TreeKeys();

    QTreeWidget* tvwCats = nullptr;
    QTreeWidget* lvwChildNodes = nullptr;
    QStackedWidget* pages = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdApply = nullptr;
    bdSerial* Lineloom1 = nullptr;
    QLineEdit* txtInput = nullptr;

    // General
    QLabel* lblAutoLogon = nullptr;
    QPushButton* cmdAutoLogon = nullptr;
    QCheckBox* chkAddLogWizard = nullptr;
    QCheckBox* chkEditLogWizard = nullptr;
    // Logic units, one each
    QComboBox* cboCardType[3] = {};
    QLabel* PortAddressL[3] = {};
    QLineEdit* PortAddressT[3] = {};
    QLabel* ComportL[3] = {};
    QComboBox* ComPortlist[3] = {};
    QTableWidget* grdLineProp[3] = {};
    // Serial sources
    QTreeWidget* lvwSerial = nullptr;
    HoverCommand* cmdAddSerial = nullptr;
    HoverCommand* cmdEditSerial = nullptr;
    HoverCommand* cmdRemoveSerial = nullptr;
    // Directory
    QLineEdit* lblDirectoryFolder = nullptr;
    HoverCommand* cmdDirectoryBrowse = nullptr;
    // Sound card
    QComboBox* cboSampleRate = nullptr;
    QRadioButton* optMono = nullptr;
    QRadioButton* optStereo = nullptr;
    QCheckBox* chkMonitorFlashName = nullptr;
    QComboBox* cboMonitorSel = nullptr;
    // System lock
    QLineEdit* txtLockOutPeriod = nullptr;
    QCheckBox* chkLockMonitor = nullptr;
    QPushButton* cmdSetLockPass = nullptr;
    // E-mail alerts
    QLineEdit* txtEmailServer = nullptr;
    QLineEdit* txtEmailFrom = nullptr;
    QTreeWidget* lvwAdminAddress = nullptr;
    QPushButton* cmdAddAddr = nullptr;
    QPushButton* cmdEditAddress = nullptr;
    QPushButton* cmdRemoveAdmin = nullptr;
    QPushButton* cmdTestEmail = nullptr;
    // Backup
    QLineEdit* txtBackLocation = nullptr;
    QPushButton* cmdBrowseBackup = nullptr;
    QLineEdit* txtMinBackupSet = nullptr;
    QLineEdit* txtBackupExpiry = nullptr;
    HoverCommand* cmdBackupRestore = nullptr;
    // Calibration
    QLineEdit* txtGVNumBuffers = nullptr;
    QLineEdit* txtBufferRatio = nullptr;
    QLineEdit* txtBufferReturnMultiple = nullptr;
    // Log processor and disk space
    QLineEdit* txtStartTime = nullptr;
    QPushButton* cmdRunNow = nullptr;
    QCheckBox* chkCheckLowDiskSpace = nullptr;
    QLineEdit* txtLogWarnLevel = nullptr;
    QLabel* lblLogDiskSpaceWarnGB = nullptr;
    QLabel* lblLogDiskSpaceWarnDesc = nullptr;
    QLineEdit* txtSysWarnLevel = nullptr;
    QLabel* lblSysDiskSpaceWarnGB = nullptr;
    QLabel* lblSysDiskSpaceWarnDesc = nullptr;
    QCheckBox* chkDiskSpaceWarnEmail = nullptr;
    QLineEdit* txtLowDiskShutdown = nullptr;

    // The frame of a tree key ("GENERAL" ...), nullptr for the grouping keys.
    QFrame* Page(const QString& key) const { return m_frames.value(key); }
    // The page showing now (a frame or the child list).
    QWidget* CurrentPage() const;
    void SelectPage(const QString& key);
    bool ApplySettings();
    OptionsModel& Model() { return m_model; }

    void RefreshAdminList();
    void RefreshSerialList();
    void ShowAutoLogonStatus();

    // Lets tests answer the modal show.
    static void setRunner(std::function<void(frmOptions&)> runner);
    void run();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTree();
    void buildPages();
    QFrame* makeFrame(const QString& key, const QString& caption);
    void buildUnitPage(int i);
    void showNode(QTreeWidgetItem* node);
    void loadControls();
    void storeControls();
    void lowDiskRule();
    void fillUnit(int i);
    void gridClick(int i);
    void openEditor(int i);
    void commitEditor();
    void cancelEditor();
    int selectedUnit() const;
    void rowRange(int i, int& first, int& last) const;
    void numericBox(QLineEdit* box, const QString& extra = QString());
    void addAdmin();
    void editAdmin();
    void removeAdmin();
    void testEmail();
    void addSerial();
    void editSerial();
    void removeSerial();

    IOptionsHost& m_host;
    OptionsWindowHooks m_hooks;
    OptionsModel m_model;
    QHash<QString, QFrame*> m_frames;
    QHash<QString, QTreeWidgetItem*> m_nodes;
    QWidget* m_current = nullptr;
    bool m_editCancelled = false;
    int m_editUnit = -1;
    int m_firstEdited = 0;
    int m_lastEdited = 0;
    bool m_filling = false;
};

// Installs the folder browser and the message box of the settings backup's restore.
void InstallBackupWindowHooks();

// A host's boxes as the capture program shows them: message boxes with the program's title, and
// a refused value's page selected in the options window showing it.
class OptionsHostBoxes : public IOptionsHost {
public:
    ~OptionsHostBoxes() override;
    void Warn(const QString& text) override;
    void Inform(const QString& text) override;
    bool Ask(const QString& text) override;
    // The options window selects the page itself (OptionsModel::onSelectPage).
    void SelectPage(const QString& key) override { Q_UNUSED(key); }
    void SetBusy(bool busy) override;

private:
    bool m_busy = false;
};
