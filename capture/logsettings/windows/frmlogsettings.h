// The per-log settings dialog: eight tabs over one log's settings, committed into the live log by
// Apply. Each tab is a class of its own (logsettings*tab.h); the dialog holds the working state they
// share, the totals under the tabs, the in-place editor, the buttons and the keys.
#pragma once

#include "capture/logsettings/core/logsettingshost.h"
#include "capture/logsettings/core/logsettingsvalues.h"
#include "capture/logsettings/windows/logsettingsclienttab.h"
#include "capture/logsettings/windows/logsettingsformatstab.h"
#include "capture/logsettings/windows/logsettingsgeneraltab.h"
#include "capture/logsettings/windows/logsettingsinplaceeditor.h"
#include "capture/logsettings/windows/logsettingslinestab.h"
#include "capture/logsettings/windows/logsettingsperiodstab.h"
#include "capture/logsettings/windows/logsettingsserialtab.h"
#include "capture/logsettings/windows/logsettingssilencetab.h"
#include "capture/logsettings/windows/logsettingstab.h"
#include "capture/logsettings/windows/logsettingszirtab.h"
#include "capture/logsettings/windows/tabstripfit.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class ClogPeriods;
class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;
class frmDiskSpaceCalc;

class frmLogSettings : public QDialog, public LogSettingsPrompts {
    Q_OBJECT
public:
    static constexpr qint32 errLogIndex = qint32(0x80044E20);

    explicit frmLogSettings(LogSettingsHost& host, QWidget* parent = nullptr);
    ~frmLogSettings() override;

    // The log edited; outside 1..the host's log count raises errLogIndex and keeps the old value.
    qint16 logNum() const { return m_work.logNum; }
    void setlogNum(qint16 value);
    // Fills the controls from the log (done when the dialog is shown for the first time).
    void LoadLog();

    // Locks (Disable) or unlocks (Enable) the controls of tab 0 or tab 3 while the log records.
    void EnableTab(qint16 tab);
    void DisableTab(qint16 tab);
    // The log processor reports a log active (number) or idle (0): the folder choosers follow.
    void ProcessorActivity(int activeLogNumber) { m_general->ProcessorActivity(activeLogNumber); }
    void ReCalcTotal();

    // Runs Apply; false when it was refused (the Apply button's Tag then reads "1").
    bool Apply();
    QString applyTag() const;

    // In-place editing of output names and serial tags.
    void BeginEditFormatName();
    void EndEditCommit() { m_editor->Commit(); }
    void EndEdit() { m_editor->End(); }
    void SetSerialRow(bool used, int row) { m_serial->SetSerialRow(used, row); }

    // The values the controls hold now, as Apply takes them.
    LogSettingsValues CollectValues() const;
    const std::vector<std::shared_ptr<ClogPeriods>>& workingOutputs() const { return m_work.periods; }

    // The dialog open for a log (the one to bring to the front), or nothing.
    static frmLogSettings* openFor(int logNum);
    // Opens the settings of a log: an open dialog comes to the front, else a new one is shown (modal for a
    // new log, which then returns when it closes).
    static frmLogSettings* ShowLogSettings(LogSettingsHost& host, int logNum, QWidget* owner, bool modal);

    // The tabs, in their order.
    LogSettingsGeneralTab* generalTab() const { return m_general; }
    LogSettingsClientTab* clientTab() const { return m_client; }
    LogSettingsPeriodsTab* periodsTab() const { return m_periodsTab; }
    LogSettingsFormatsTab* formatsTab() const { return m_formats; }
    LogSettingsLinesTab* linesTab() const { return m_lines; }
    LogSettingsSilenceTab* silenceTab() const { return m_silence; }
    LogSettingsZirTab* zirTab() const { return m_zir; }
    LogSettingsSerialTab* serialTab() const { return m_serial; }

    // Controls, by the names the rest of the program and the tests use.
    QTabWidget* tbsOptions() const { return m_tabs; }
    QLineEdit* txtLogName() const { return m_general->txtLogName; }
    QLineEdit* txtLogDescription() const { return m_general->txtLogDescription; }
    QLabel* lblLogPath() const { return m_general->lblLogPath; }
    QToolButton* cmdChooseLogPath() const { return m_general->cmdChooseLogPath; }
    QLabel* Label30() const { return m_general->Label30; }
    QLabel* lblAltCommentLoc() const { return m_general->lblAltCommentLoc; }
    QToolButton* cmdChooseAltCommentLoc() const { return m_general->cmdChooseAltCommentLoc; }
    QToolButton* cmdDeleteAltComment() const { return m_general->cmdDeleteAltComment; }
    QComboBox* cboSoundCard() const { return m_general->cboSoundCard; }
    QComboBox* cboSegmentCount() const { return m_general->cboSegmentCount; }
    QLabel* lblRecordSpace() const { return m_general->lblRecordSpace; }
    QLabel* lblChannels() const { return m_general->lblChannels; }
    QPushButton* cmdChangeLogQuality() const { return m_general->cmdChangeLogQuality; }
    QComboBox* cboChannelMode() const { return m_general->cboChannelMode; }
    QLabel* lblClientLogPath() const { return m_client->lblClientLogPath; }
    QLabel* lblClientAltCommentLoc() const { return m_client->lblClientAltCommentLoc; }
    QToolButton* cmdDeleteClientAltComment() const { return m_client->cmdDeleteClientAltComment; }
    QCheckBox* chkAllowRemote() const { return m_client->chkAllowRemote; }
    QLineEdit* txtLegalMin() const { return m_client->txtLegalMin; }
    QLineEdit* txtMaxAllowed() const { return m_client->txtMaxAllowed; }
    uLogLength* PeriodLength(int i) const { return m_periodsTab->PeriodLength(i); }
    QPushButton* cmdDSC() const { return m_periodsTab->cmdDSC; }
    frmDiskSpaceCalc* diskSpaceCalc() const { return m_periodsTab->DiskSpaceCalc(); }
    // Opens the disk space planner over this log (editable) and the others (fixed).
    void openPlanner() { m_periodsTab->OpenPlanner(); }
    // Tests answer the planner instead of showing it modally.
    static void setPlannerRunner(std::function<void(frmDiskSpaceCalc&)> runner)
    {
        LogSettingsPeriodsTab::setPlannerRunner(std::move(runner));
    }
    QListWidget* lstOutputFormats() const { return m_formats->lstOutputFormats; }
    uFormatEditor* FormatEditor(int i) const { return m_formats->FormatEditor(i); }
    QTreeWidget* lstSelectedLogic() const { return m_lines->lstSelectedLogic; }
    QLabel* picNoLogicBlanker() const { return m_lines->picNoLogicBlanker; }
    QCheckBox* chkUseSD() const { return m_silence->chkUseSD; }
    QComboBox* cboSilenceMode() const { return m_silence->cboSilenceMode; }
    QSlider* sldVolThreshold() const { return m_silence->sldVolThreshold; }
    QLineEdit* txtPeriod() const { return m_silence->txtPeriod; }
    QCheckBox* chkSilenceAlarm() const { return m_silence->chkSilenceAlarm; }
    QCheckBox* chkAdminMailPerSilence() const { return m_silence->chkAdminMailPerSilence; }
    QCheckBox* chkPersonMailPerSilence() const { return m_silence->chkPersonMailPerSilence; }
    QLineEdit* txtEmailAddress() const { return m_silence->txtEmailAddress; }
    QCheckBox* chkSilAlarmHW() const { return m_silence->chkSilAlarmHW; }
    QLineEdit* txtHWLinePeriod() const { return m_silence->txtHWLinePeriod; }
    QCheckBox* chkZIREnable() const { return m_zir->chkZIREnable; }
    QLineEdit* txtServiceName() const { return m_zir->txtServiceName; }
    QLineEdit* txtServicePass() const { return m_zir->txtServicePass; }
    QCheckBox* chkPassThru() const { return m_zir->chkPassThru; }
    QLineEdit* txtIPAddr() const { return m_zir->txtIPAddr; }
    QLineEdit* txtBounceServiceName() const { return m_zir->txtBounceServiceName; }
    QLineEdit* txtBounceServicePass() const { return m_zir->txtBounceServicePass; }
    QTableWidget* grdSerial() const { return m_serial->grdSerial; }
    QLineEdit* txtInput() const { return m_editor->txtInput(); }
    QPushButton* cmdOK() const { return m_cmdOK; }
    QPushButton* cmdApply() const { return m_cmdApply; }
    QPushButton* cmdCancel() const { return m_cmdCancel; }
    QLabel* lblTotalSpcMB() const { return m_lblTotalSpcMB; }
    QLabel* lblTotalLoggingPeriod() const { return m_lblTotalLoggingPeriod; }

    // The period checks of the silence tab: true when the box holds an accepted value (else it says why).
    bool ValidatePeriod() { return m_silence->ValidatePeriod(); }
    bool ValidateHWLinePeriod() { return m_silence->ValidateHWLinePeriod(); }

    // Change flags (read by tests and Apply).
    const LogSettingsValues& flags() const { return m_work.flags; }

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
    void addTab(LogSettingsTab* tab, const QString& caption);
    QFrame* buildTotals();
    void connectTabs();
    void editSerialTags(int row);
    void fitTabs();
    void okClicked();
    void cancelClicked();

    LogSettingsHost& m_host;
    LogSettingsWork m_work;
    bool m_loaded = false;
    QString m_applyTag;

    QTabWidget* m_tabs = nullptr;
    std::unique_ptr<TabStripFit> m_tabStrip;
    std::vector<LogSettingsTab*> m_tabPages;
    LogSettingsGeneralTab* m_general = nullptr;
    LogSettingsClientTab* m_client = nullptr;
    LogSettingsPeriodsTab* m_periodsTab = nullptr;
    LogSettingsFormatsTab* m_formats = nullptr;
    LogSettingsLinesTab* m_lines = nullptr;
    LogSettingsSilenceTab* m_silence = nullptr;
    LogSettingsZirTab* m_zir = nullptr;
    LogSettingsSerialTab* m_serial = nullptr;
    LogSettingsInPlaceEditor* m_editor = nullptr;
    QPushButton* m_cmdOK = nullptr;
    QPushButton* m_cmdApply = nullptr;
    QPushButton* m_cmdCancel = nullptr;
    QLabel* m_lblTotalSpcMB = nullptr;
    QLabel* m_lblTotalLoggingPeriod = nullptr;
};
