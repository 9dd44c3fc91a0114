// The per-log settings dialog: eight tabs over one log's settings, committed into the live log by Apply.
#pragma once

#include "capture/logsettings/core/logsettingshost.h"
#include "capture/logsettings/core/logsettingsvalues.h"

#include <QDialog>
#include <QPointer>

#include <functional>

#include <array>
#include <memory>
#include <vector>

class ClogPeriods;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QSlider;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class frmDiskSpaceCalc;
class uFormatEditor;
class uLogLength;

class frmLogSettings : public QDialog, public LogSettingsPrompts {
    Q_OBJECT
public:
    static constexpr qint32 errLogIndex = qint32(0x80044E20);

    explicit frmLogSettings(LogSettingsHost& host, QWidget* parent = nullptr);
    ~frmLogSettings() override;

    // The log edited; outside 1..the host's log count raises errLogIndex and keeps the old value.
    qint16 logNum() const { return m_logNum; }
    void setlogNum(qint16 value);
    // Fills the controls from the log (done when the dialog is shown for the first time).
    void LoadLog();

    // Locks (Disable) or unlocks (Enable) the controls of tab 0 or tab 3 while the log records.
    void EnableTab(qint16 tab);
    void DisableTab(qint16 tab);
    // The log processor reports a log active (number) or idle (0): the folder choosers follow.
    void ProcessorActivity(int activeLogNumber);
    void ReCalcTotal();

    // Runs Apply; false when it was refused (the Apply button's Tag then reads "1").
    bool Apply();
    QString applyTag() const;

    // In-place editing of output names and serial tags.
    void BeginEditFormatName();
    void EndEditCommit();
    void EndEdit();
    void SetSerialRow(bool used, int row);

    // The values the controls hold now, as Apply takes them.
    LogSettingsValues CollectValues() const;
    const std::vector<std::shared_ptr<ClogPeriods>>& workingOutputs() const { return m_periods; }

    // The dialog open for a log (the one to bring to the front), or nothing.
    static frmLogSettings* openFor(int logNum);
    // Opens the settings of a log: an open dialog comes to the front, else a new one is shown (modal for a
    // new log, which then returns when it closes).
    static frmLogSettings* ShowLogSettings(LogSettingsHost& host, int logNum, QWidget* owner, bool modal);

    // Controls, by the names the rest of the program and the tests use.
    QTabWidget* tbsOptions() const { return m_tabs; }
    QLineEdit* txtLogName() const { return m_txtLogName; }
    QLineEdit* txtLogDescription() const { return m_txtLogDescription; }
    QLabel* lblLogPath() const { return m_lblLogPath; }
    QToolButton* cmdChooseLogPath() const { return m_cmdChooseLogPath; }
    QLabel* lblAltCommentLoc() const { return m_lblAltCommentLoc; }
    QToolButton* cmdChooseAltCommentLoc() const { return m_cmdChooseAltCommentLoc; }
    QToolButton* cmdDeleteAltComment() const { return m_cmdDeleteAltComment; }
    QComboBox* cboSoundCard() const { return m_cboSoundCard; }
    QComboBox* cboSegmentCount() const { return m_cboSegmentCount; }
    QLabel* lblRecordSpace() const { return m_lblRecordSpace; }
    QLabel* lblChannels() const { return m_lblChannels; }
    QPushButton* cmdChangeLogQuality() const { return m_cmdChangeLogQuality; }
    QComboBox* cboChannelMode() const { return m_cboChannelMode; }
    QLabel* lblClientLogPath() const { return m_lblClientLogPath; }
    QLabel* lblClientAltCommentLoc() const { return m_lblClientAltCommentLoc; }
    QToolButton* cmdDeleteClientAltComment() const { return m_cmdDeleteClientAltComment; }
    QCheckBox* chkAllowRemote() const { return m_chkAllowRemote; }
    QLineEdit* txtLegalMin() const { return m_txtLegalMin; }
    QLineEdit* txtMaxAllowed() const { return m_txtMaxAllowed; }
    uLogLength* PeriodLength(int i) const { return m_periodLength[size_t(i)]; }
    QPushButton* cmdDSC() const { return m_cmdDSC; }
    frmDiskSpaceCalc* diskSpaceCalc() const { return m_frmDSC; }
    // Opens the disk space planner over this log (editable) and the others (fixed).
    void openPlanner();
    // Tests answer the planner instead of showing it modally.
    static void setPlannerRunner(std::function<void(frmDiskSpaceCalc&)> runner);
    QListWidget* lstOutputFormats() const { return m_lstOutputFormats; }
    uFormatEditor* FormatEditor(int i) const { return m_formatEditor[size_t(i)]; }
    QTreeWidget* lstSelectedLogic() const { return m_lstSelectedLogic; }
    QLabel* picNoLogicBlanker() const { return m_picNoLogicBlanker; }
    QCheckBox* chkUseSD() const { return m_chkUseSD; }
    QComboBox* cboSilenceMode() const { return m_cboSilenceMode; }
    QSlider* sldVolThreshold() const { return m_sldVolThreshold; }
    QLineEdit* txtPeriod() const { return m_txtPeriod; }
    QCheckBox* chkSilenceAlarm() const { return m_chkSilenceAlarm; }
    QCheckBox* chkAdminMailPerSilence() const { return m_chkAdminMail; }
    QCheckBox* chkPersonMailPerSilence() const { return m_chkPersonMail; }
    QLineEdit* txtEmailAddress() const { return m_txtEmailAddress; }
    QCheckBox* chkSilAlarmHW() const { return m_chkSilAlarmHW; }
    QLineEdit* txtHWLinePeriod() const { return m_txtHWLinePeriod; }
    QCheckBox* chkZIREnable() const { return m_chkZIREnable; }
    QLineEdit* txtServiceName() const { return m_txtServiceName; }
    QLineEdit* txtServicePass() const { return m_txtServicePass; }
    QCheckBox* chkPassThru() const { return m_chkPassThru; }
    QLineEdit* txtIPAddr() const { return m_txtIPAddr; }
    QLineEdit* txtBounceServiceName() const { return m_txtBounceServiceName; }
    QLineEdit* txtBounceServicePass() const { return m_txtBounceServicePass; }
    QTableWidget* grdSerial() const { return m_grdSerial; }
    QLineEdit* txtInput() const { return m_txtInput; }
    QPushButton* cmdOK() const { return m_cmdOK; }
    QPushButton* cmdApply() const { return m_cmdApply; }
    QPushButton* cmdCancel() const { return m_cmdCancel; }
    QLabel* lblTotalSpcMB() const { return m_lblTotalSpcMB; }
    QLabel* lblTotalLoggingPeriod() const { return m_lblTotalLoggingPeriod; }

    // The period checks of the silence tab: true when the box holds an accepted value (else it says why).
    bool ValidatePeriod();
    bool ValidateHWLinePeriod();

    // Change flags (read by tests and Apply).
    const LogSettingsValues& flags() const { return m_flags; }

    // LogSettingsPrompts: the dialog's own message boxes, tabs and busy state.
    int Message(const QString& text, int style) override;
    QString CustomMessage(const QString& prompt, const QStringList& buttons, int icon) override;
    void SelectTab(int tab) override;
    void SetBusy(bool busy, bool disableDialog) override;
    void TransferStarted(FolderTransferJob& job, const QString& title) override;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitTabs();
    void buildGeneralTab();
    void buildClientTab();
    void buildPeriodsTab();
    void buildFormatsTab();
    void buildLinesTab();
    void buildSilenceTab();
    void buildZirTab();
    void buildSerialTab();
    void buildLists();
    void showChannels();
    void setPathLabel(QLabel* label, const QString& text);
    void chooseFolder(QLabel* target);
    void segmentChanged();
    void showSelectedOutput();
    void formatEditorChanged(int k);
    void useSDClicked();
    void silenceAlarmClicked();
    void adminMailClicked();
    void personMailClicked();
    void silAlarmHWClicked();
    void zirEnableClicked();
    void passThruClicked();
    void allowRemoteClicked();
    void serialCellClicked(int row, int column);
    void okClicked();
    void cancelClicked();
    void touch();

    LogSettingsHost& m_host;
    qint16 m_logNum = 0;
    bool m_loaded = false;
    bool m_loading = false;
    bool m_editOpen = false;
    // The button a refused period box lost the focus to: its press is the click that moved the
    // focus, and it does not go through (the refusal has been shown once).
    QWidget* m_refusedFocusTarget = nullptr;
    LogSettingsValues m_flags;   // the change flags live here
    int m_channels = 2;
    QString m_oldLogName;
    int m_editIndex = -1;
    int m_editRow = -1;
    QWidget* m_editTarget = nullptr;
    std::vector<std::shared_ptr<ClogPeriods>> m_periods;
    QString m_applyTag;

    QTabWidget* m_tabs = nullptr;
    QLineEdit* m_txtLogName;
    QLineEdit* m_txtLogDescription;
    QLabel* m_lblLogPath;
    QLabel* m_label30;
    QToolButton* m_cmdChooseLogPath;
    QLabel* m_lblAltCommentLoc;
    QLabel* m_lblAltCommentLocDesc;
    QToolButton* m_cmdChooseAltCommentLoc;
    QToolButton* m_cmdDeleteAltComment;
    QComboBox* m_cboSoundCard;
    QComboBox* m_cboSegmentCount;
    QLabel* m_lblRecordSpace;
    QLabel* m_lblChannels;
    QPushButton* m_cmdChangeLogQuality;
    QComboBox* m_cboChannelMode;
    QLabel* m_lblClientLogPath;
    QToolButton* m_cmdChooseClientPath;
    QLabel* m_lblClientAltCommentLoc;
    QToolButton* m_cmdChooseClientAltLoc;
    QToolButton* m_cmdDeleteClientAltComment;
    QCheckBox* m_chkAllowRemote;
    QLineEdit* m_txtLegalMin;
    QLineEdit* m_txtMaxAllowed;
    std::array<uLogLength*, 3> m_periodLength{};
    QPushButton* m_cmdDSC;
    QPointer<frmDiskSpaceCalc> m_frmDSC;
    static std::function<void(frmDiskSpaceCalc&)> s_plannerRunner;
    QListWidget* m_lstOutputFormats;
    QMenu* m_mnuPopupFormatList;
    std::array<uFormatEditor*, 3> m_formatEditor{};
    QTreeWidget* m_lstSelectedLogic;
    QTreeWidgetItem* m_logicTop = nullptr;
    QLabel* m_picNoLogicBlanker;
    QCheckBox* m_chkUseSD;
    QComboBox* m_cboSilenceMode;
    QSlider* m_sldVolThreshold;
    QLineEdit* m_txtPeriod;
    QCheckBox* m_chkSilenceAlarm;
    QCheckBox* m_chkAdminMail;
    QCheckBox* m_chkPersonMail;
    QLineEdit* m_txtEmailAddress;
    QCheckBox* m_chkSilAlarmHW;
    QLineEdit* m_txtHWLinePeriod;
    QCheckBox* m_chkZIREnable;
    QLineEdit* m_txtServiceName;
    QLineEdit* m_txtServicePass;
    QCheckBox* m_chkPassThru;
    QLineEdit* m_txtIPAddr;
    QLineEdit* m_txtBounceServiceName;
    QLineEdit* m_txtBounceServicePass;
    QTableWidget* m_grdSerial;
    QLineEdit* m_txtInput;
    QPushButton* m_cmdOK;
    QPushButton* m_cmdApply;
    QPushButton* m_cmdCancel;
    QLabel* m_lblTotalSpcMB;
    QLabel* m_lblTotalLoggingPeriod;
};
