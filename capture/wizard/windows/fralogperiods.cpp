// The storage period page of a log's page set.
#include "capture/wizard/windows/fralogperiods.h"

#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "capture/engine/clogrecorder.h"
#include "capture/logsettings/core/applyrules.h"
#include "capture/logsettings/windows/frmdiskspacecalc.h"
#include "capture/logsettings/windows/udiskspacecalc.h"
#include "capture/logsettings/windows/uloglength.h"
#include "platform/errors/guard.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/windowwait.h"
#include "shared/general/bdgeneral.h"
#include "shared/logmodel/clog.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <exception>

namespace {

// Edits how long a log keeps its audio in each storage period and shows the total. The boxes hold
// one length per period, while the log holds hours that run on from each other, so WizardPeriods
// converts on the way in and out. LoadPage fills the boxes and SavePage stores them once the total
// passes its check. The calculator button first stores the page's lengths, opens the planner and
// takes the planner's hours back when it returns; saves made in the planner arrive through
// frmDSC_SaveLog.
const char* const kPeriodTexts[WizardPeriods::kPeriodCount] = {
    "'Production' audio is most often used to allow clips from recent shows to be re-broadcast.  Usually it is "
    "stored at a very high quality and so is only kept for short periods of time.",
    "'Standard' audio is for longer term storage while still keeping enough fidelity to allow re-broadcasting.  A "
    "common use is for Transmission Certificates for Advert plays.",
    "'Archive' audio is used for long term storage of material.  It is usually very low fidelity and heavily "
    "compressed to give more hours per GB of disk space.",
};
// The names, the texts above and the length boxes share one index: 0 is production, 1 standard and
// 2 archive. A change of order has to be made in all of them.
const char* const kPeriodLabelNames[WizardPeriods::kPeriodCount] = {"lblProductionDesc", "lblStandardDesc",
                                                                    "lblArchiveDesc"};

// One runner serves all pages of this class. It is created empty on first use, and while it is
// empty the planner is shown modally.
FraLogPeriods::PlannerRunner& plannerRunner()
{
    static FraLogPeriods::PlannerRunner runner;
    return runner;
}

// show returns at once; the wait keeps this call from returning until the window is hidden. The
// caller needs that, since it reads the hours from the window next.
void showModally(frmDiskSpaceCalc& window)
{
    window.setWindowModality(Qt::ApplicationModal);
    window.show();
    WaitUntilHidden(&window);
}

}  // namespace

// Takes effect at the next click on the calculator button. An empty runner brings back the modal
// window.
void FraLogPeriods::setPlannerRunner(PlannerRunner runner)
{
    plannerRunner() = std::move(runner);
}

FraLogPeriods::FraLogPeriods(WizardPageHost& host, QWidget* parent) : WizardPage(host, WizardPageId::LogPeriods, parent)
{
    setObjectName(QStringLiteral("fraLogPeriods"));
    auto* grid = new QGridLayout(this);
    for (int p = 0; p < WizardPeriods::kPeriodCount; ++p) {
        auto* label = new QLabel(QString::fromLatin1(kPeriodTexts[p]), this);
        label->setObjectName(QLatin1String(kPeriodLabelNames[p]));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        auto* length = new uLogLength(this);
        length->setObjectName(QStringLiteral("PeriodLength%1").arg(p));
        length->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);   // its own size, at any font
        connect(length, &uLogLength::Change, this, &FraLogPeriods::UpdateTotalLength);
        // The answer goes back through the reference, so the connection must stay direct: the
        // value has to be there when the signal returns. The log is looked up at each call, so the
        // size follows the run's current log. Without a log the value is left as it came.
        connect(length, &uLogLength::GetHourDiskSize, this, [this, p](double& bytesPerHour) {
            if (CLog* log = currentLog())
                bytesPerHour += WizardPeriods::HourDiskSize(*log, p);
        });
        grid->addWidget(label, p, 0);
        grid->addWidget(length, p, 1, Qt::AlignTop);
        m_periodDesc[size_t(p)] = label;
        m_periodLength[size_t(p)] = length;
    }

    m_lblTotal = new QLabel(QStringLiteral("Overall Logging Period:"), this);
    m_lblTotal->setObjectName(QStringLiteral("lblTotalLoggingPeriod"));
    m_lblTotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_totalLength = new uLogLength(this);
    m_totalLength->setObjectName(QStringLiteral("TotalLength"));
    m_totalLength->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The total only shows the sum: read-only, greyed like a locked length, and out of the tab order.
    m_totalLength->setLocked(true);
    m_totalLength->setFocusPolicy(Qt::NoFocus);
    // The inner boxes take the focus in their own right, so the policy of the surrounding control
    // would not keep them out of the tab order.
    for (QLineEdit* box : {m_totalLength->txtDays(), m_totalLength->txtTime()})
        box->setFocusPolicy(Qt::NoFocus);
    // The total has no rate of its own. It is worked out from the lengths and disk sizes of the
    // three periods, and here the value is replaced rather than added to.
    connect(m_totalLength, &uLogLength::GetHourDiskSize, this, [this](double& bytesPerHour) {
        WizardPeriods::Lengths sizes{};
        for (int p = 0; p < WizardPeriods::kPeriodCount; ++p)
            sizes[size_t(p)] = m_periodLength[size_t(p)]->DiskSize();
        bytesPerHour = WizardPeriods::TotalHourDiskSize(m_totalLength->Value(), lengths(), sizes);
    });
    grid->addWidget(m_lblTotal, WizardPeriods::kPeriodCount, 0);
    grid->addWidget(m_totalLength, WizardPeriods::kPeriodCount, 1);

    m_cmdDiskSpaceCalc = new HoverCommand(this);
    m_cmdDiskSpaceCalc->setObjectName(QStringLiteral("cmdDiskSpaceCalc"));
    m_cmdDiskSpaceCalc->setCaption(QStringLiteral("Disk Space Calculator"));
    m_cmdDiskSpaceCalc->setMinimumSize(150, 25);
    connect(m_cmdDiskSpaceCalc, &HoverCommand::Click, this, &FraLogPeriods::cmdDiskSpaceCalc_Click);
    grid->addWidget(m_cmdDiskSpaceCalc, WizardPeriods::kPeriodCount + 1, 0, 1, 2, Qt::AlignLeft);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(WizardPeriods::kPeriodCount + 2, 1);
}

// Looked up afresh at each use, because the run's current entry changes while the page lives. The
// entry keeps ownership, so the pointer should not be held across a wait.
CLog* FraLogPeriods::currentLog()
{
    WizardLogEntry* e = Run().currentEntry();
    return e && e->Log ? e->Log.get() : nullptr;
}

// Reads all the boxes, those of hidden periods included; UpdateTotalLength passes along which of
// them are shown.
WizardPeriods::Lengths FraLogPeriods::lengths() const
{
    WizardPeriods::Lengths out{};
    for (int p = 0; p < WizardPeriods::kPeriodCount; ++p)
        out[size_t(p)] = m_periodLength[size_t(p)]->Value();
    return out;
}

void FraLogPeriods::showLengths(const WizardPeriods::Lengths& lengths)
{
    for (int p = 0; p < WizardPeriods::kPeriodCount; ++p)
        m_periodLength[size_t(p)]->setValue(float(lengths[size_t(p)]));
    // Called outright so that the total is right whether or not setting the boxes raised Change.
    UpdateTotalLength();
}

void FraLogPeriods::LoadPage(qint32)
{
    CLog* log = currentLog();
    if (!log)
        return;
    for (int p = 0; p < WizardPeriods::kPeriodCount; ++p) {
        // Visibility is set before the lengths are shown, because the total worked out in
        // showLengths depends on which boxes are hidden.
        const bool used = WizardPeriods::PeriodUsed(*log, p);
        m_periodLength[size_t(p)]->setVisible(used);
        m_periodDesc[size_t(p)]->setVisible(used);
    }
    showLengths(WizardPeriods::ShownLengths(*log));
}

void FraLogPeriods::SavePage(qint32 direction, bool& cancel)
{
    CLog* log = currentLog();
    if (!log)
        return;
    // A refused page stores nothing; Back stores whatever the total.
    const WizardPeriods::Lengths shown = lengths();
    // The hours run on from period to period, so the third one is the whole logging time and is
    // the figure to check.
    const qint32 total = WizardPeriods::HoursOfLengths(shown)[2];
    if (const auto refusal = WizardPeriods::LeaveCheck(total, direction == Forward)) {
        MsgBox(refusal->text, refusal->icon);
        cancel = true;
        return;
    }
    WizardPeriods::StoreLengths(*log, shown);
}

void FraLogPeriods::UpdateTotalLength()
{
    std::array<bool, WizardPeriods::kPeriodCount> shown{};
    // isHidden asks about the box itself. isVisible would be false for every box while the page is
    // off screen, and each period would then drop out of the total.
    for (int p = 0; p < WizardPeriods::kPeriodCount; ++p)
        shown[size_t(p)] = !m_periodLength[size_t(p)]->isHidden();
    m_totalLength->setValue(float(WizardPeriods::TotalLength(lengths(), shown)));
}

// A period outside the boxes' index range is ignored, so callers need not check it.
void FraLogPeriods::RefreshPeriodLength(int period)
{
    if (period >= 0 && period < WizardPeriods::kPeriodCount)
        m_periodLength[size_t(period)]->RefreshDisplay();
}

void FraLogPeriods::fillPlanner(frmDiskSpaceCalc& window)
{
    uDiskSpaceCalc* planner = window.uDiskSpaceCalc1();
    WizardRunState& run = Run();
    // Entries without a log or a stream are passed over, since the planner needs both the path and
    // the settings.
    auto addEntry = [&](int n) {
        WizardLogEntry* e = run.entry(n);
        if (e && e->Log && e->Stream)
            planner->AddLog(e->Stream->LogPath(), *e->Log);
    };
    // Zero means the first-run wizard, where the logs to plan are the run's own entries, counted
    // from 1.
    if (run.m_iEditLogNum == 0) {
        for (int n = 1; n <= run.m_iLogCount; ++n)
            addEntry(n);
        return;
    }
    const int loaded = Host().GetLogCount();
    for (int n = 1; n <= loaded; ++n) {
        // The edited log comes from the run, so the planner shows the settings being edited, not
        // those of its recorder. Editing log 2 of 3 takes 1 and 3 from their recorders and 2 from
        // the run.
        if (n == run.m_iEditLogNum) {
            addEntry(n);
            continue;
        }
        CLogRecorder* recorder = Host().GetLogRecorder(n);
        if (recorder && recorder->Log() && recorder->Stream())
            planner->AddLog(recorder->Stream()->LogPath(), *recorder->Log());
    }
    // The log of the run is shown even when it has no log window yet.
    if (run.m_iEditLogNum > loaded)
        addEntry(run.m_iEditLogNum);
}

void FraLogPeriods::cmdDiskSpaceCalc_Click()
{
    CLog* log = currentLog();
    // m_frmDSC also marks the planner as open. Events still run while it is shown, and a second
    // click must not open another one.
    if (!log || m_frmDSC)
        return;
    const WizardPeriods::Lengths shown = lengths();
    // The planner starts from what the page shows, whatever the total.
    WizardPeriods::StoreLengths(*log, shown);

    // The window lives on the stack, so m_frmDSC has to be cleared before this method ends. Its
    // name hides QWidget::window from here on, hence the explicit this-> further down.
    frmDiskSpaceCalc window(this->window());
    m_frmDSC = &window;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    fillPlanner(window);
    window.uDiskSpaceCalc1()->setEditableLog(Run().m_iCurrentLog);
    window.uDiskSpaceCalc1()->setOtherLogsLocked(true);
    QApplication::restoreOverrideCursor();
    // Closing unsaved hands these back, so the page keeps its own lengths.
    window.SavedStandardHours = ApplyRules::RoundHalfEven(shown[0]);
    // Each hour adds its period's length to the rounded hour before it: lengths of 24, 72 and 168
    // become 24, 96 and 264.
    window.SavedArchiveHours = ApplyRules::RoundHalfEven(shown[1] + window.SavedStandardHours);
    window.SavedDeleteHours = ApplyRules::RoundHalfEven(shown[2] + window.SavedArchiveHours);
    window.move(this->window()->frameGeometry().topLeft() + QPoint(50, 50));
    // Connected before the window is shown, so that a save made while it is open reaches the page.
    // The connection ends when the window is destroyed.
    connect(&window, &frmDiskSpaceCalc::SaveLog, this, &FraLogPeriods::frmDSC_SaveLog);

    if (plannerRunner())
        plannerRunner()(window);
    else
        showModally(window);

    // The hours are turned back into separate lengths for the boxes: 24, 96 and 264 show as 24, 72
    // and 168.
    showLengths(WizardPeriods::LengthsOfHours(window.SavedStandardHours, window.SavedArchiveHours,
                                              window.SavedDeleteHours));
    // The log is looked up again instead of using the pointer from the start, because events ran
    // while the planner was open and the current entry may have changed.
    if (CLog* after = currentLog()) {
        after->setStandardHours(window.SavedStandardHours);
        after->setArchiveHours(window.SavedArchiveHours);
        after->setDeleteHours(window.SavedDeleteHours);
    }
    m_frmDSC = nullptr;
}

// Takes a save from the open planner and passes it to the owner of that log, chosen by the log's
// number: an entry of the run or a running recorder.
void FraLogPeriods::frmDSC_SaveLog(CLog& log)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    WizardRunState& run = Run();
    const int n = log.logNum();
    // An error in the merge goes to the handler below, which logs it; the wait cursor is then
    // taken off after the call.
    platform::guarded(
        [&] {
            // In the first run every log belongs to the run. Otherwise only the edited one does:
            // while log 2 is edited, a save of log 3 goes to its recorder.
            if (run.m_iEditLogNum == 0 || run.m_iEditLogNum == n) {
                WizardLogEntry* e = run.entry(n);
                if (e && e->Log) {
                    e->Log->Merge(2, log);
                    // The boxes show the current log only, so a save of another entry must not
                    // overwrite them.
                    if (n == run.m_iCurrentLog)
                        showLengths(WizardPeriods::LengthsOfHours(log.StandardHours(), log.ArchiveHours(),
                                                                  log.DeleteHours()));
                }
            } else if (CLogRecorder* recorder = Host().GetLogRecorder(n); recorder && recorder->Log()) {
                // Another running log: its recorder follows its settings object at once.
                recorder->Log()->Merge(2, log);
            } else {
                WriteDebugLog(QStringLiteral("Setup wizard: the planner saved logger %1, which is not loaded").arg(n), dlFailure);
            }
        },
        [n](const platform::CaughtError& e) {
            WriteDebugLog(QStringLiteral("Setup wizard: the planner's save of logger %1 failed: %2").arg(n).arg(e.description), dlFailure);
        });
    QApplication::restoreOverrideCursor();
}
