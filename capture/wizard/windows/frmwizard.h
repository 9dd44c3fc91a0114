// The setup wizard window: holds the wizard frame (MainAVWizard) and every page frame, runs the
// first-run, add-log, edit-log and logic-card wizards, hands the frame's page events to the page
// of the shown identifier and commits a run closed on its finish page.
#pragma once

#include "capture/wizard/core/wizardcommit.h"
#include "capture/wizard/core/wizardflow.h"
#include "capture/wizard/core/wizardtexts.h"
#include "capture/wizard/windows/wizardpage.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class ProgramSettings;
class QCheckBox;
class QFrame;
class QTimer;
class WizardManager;
namespace Twips {
class TwipForm;
}

class frmWizard : public QDialog, public WizardPageHost {
    Q_OBJECT
public:
    // Makes the page frames of the window (the program's: CreateWizardPages).
    using PageFactory = std::function<std::vector<WizardPage*>(WizardPageHost& host, QWidget* parent)>;

    explicit frmWizard(QWidget* parent = nullptr, PageFactory pages = {});
    ~frmWizard() override;

    // The first-run wizard; the caller learns the outcome from the store.
    void StartMainWizard();
    // Runs the add-log wizard on copies of a log. True when it was closed on its finish page
    // (then startLog tells whether to start the log now); false when cancelled (startLog is left
    // as it was) or when the log's number is beyond what a run holds.
    bool StartAddLogWizard(const CLog& log, const CStream& stream, bool& bStartLog);
    // Runs the edit-log wizard on copies of a log; true when finished, false when cancelled.
    bool StartEditLogWizard(const CLog& log, const CStream& stream);
    // The logic card pages alone; they store the units and nothing else.
    void StartLICWizard();

    // Where the commit finds the recorder of a running log (none: no log is running).
    void setRecorderLookup(WizardCommit::RecorderLookup lookup) { m_recorderLookup = std::move(lookup); }
    // The running program's settings, which the commit stores through so the program follows at
    // once (none: the commit reads and writes the store through settings of its own).
    void setProgramSettings(ProgramSettings* settings) { m_programSettings = settings; }

    // The run's logs by number (1 to the log limit); RaisedError 9 outside.
    std::shared_ptr<CLog> Logs(int index);
    std::shared_ptr<CStream> Streams(int index);
    void setLogs(int index, std::shared_ptr<CLog> log);
    void setStreams(int index, std::shared_ptr<CStream> stream);

    // True once the run ended without saving.
    bool Cancelled() const { return m_run.m_bCancelled; }
    // Whether the frame of a page identifier is a blank stand-in (its page is not in this build).
    bool IsPlaceholder(qint32 pageId) const;
    // The size a page frame is given before the wizard frame adopts it: its own, what its layout
    // asks for, and at least the page area the window is designed around, at `font`.
    static QSize PageSize(const QWidget* page, const QFont& font);

    // WizardPageHost
    WizardRunState& Run() override { return m_run; }
    WizardFlow& Flow() override { return *m_flow; }
    WizardManager* Frame() override { return MainAVWizard; }
    void SetFocusLater(QWidget* control) override;
    WizardPage* Page(qint32 pageId) override;
    // The loaded logs through the recorder lookup: logs 1 to the count each have a recorder.
    int GetLogCount() override;
    CLogRecorder* GetLogRecorder(int logNum) override;

    // Controls.
    WizardManager* MainAVWizard = nullptr;
    QFrame* fraFinishOptions = nullptr;
    QCheckBox* chkStartLog = nullptr;
    QTimer* tmrSetFocus = nullptr;

public slots:
    // The close box cancels a running wizard.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    using RunKind = WizardTexts::Run;

    Twips::TwipForm* m_twipForm = nullptr;

    void FormLoad(const PageFactory& factory);
    void prepareRun(RunKind kind);
    void registerPages(std::initializer_list<qint32> ids);
    void showRun();
    void presetLoggedLines(int logNum);
    void copyProgramUnits();

    void MainAVWizard_LoadPage(qint32 direction);
    void MainAVWizard_SavePage(qint32 direction, bool& cancel);
    void MainAVWizard_WizardFinished(bool saveData);
    void SaveWizardSettings();

    WizardRunState m_run;
    std::unique_ptr<WizardFlow> m_flow;
    std::map<qint32, WizardPage*> m_frames;
    QPointer<QWidget> m_oFocusControl;
    RunKind m_runKind = RunKind::FirstRun;
    bool m_running = false;
    WizardCommit::RecorderLookup m_recorderLookup;
    ProgramSettings* m_programSettings = nullptr;
};
