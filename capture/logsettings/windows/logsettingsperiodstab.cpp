// The "Logging Periods" tab of the log settings dialog.
#include "capture/logsettings/windows/logsettingsperiodstab.h"

#include "capture/engine/clogrecorder.h"
#include "capture/logsettings/core/applyrules.h"
#include "capture/logsettings/windows/frmdiskspacecalc.h"
#include "capture/logsettings/windows/udiskspacecalc.h"
#include "capture/logsettings/windows/uloglength.h"
#include "shared/logmodel/cstream.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "platform/widgetry/windows/windowwait.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

// Edits the lengths of three consecutive storage periods and sums their hours and disk sizes. Each
// uLogLength asks for its bytes per hour through GetHourDiskSize and reports edits through Change,
// which refreshes the totals and touches the shared work. OpenPlanner gives the planner this log's
// lengths as they stand in the boxes, beside the other logs, and takes planned lengths back
// through SaveLog. The boxes hold separate lengths whereas CLog holds cumulative end points, so
// values are converted in both directions.
std::function<void(frmDiskSpaceCalc&)> LogSettingsPeriodsTab::s_plannerRunner;

LogSettingsPeriodsTab::LogSettingsPeriodsTab(LogSettingsWork& work, QWidget* parent) : LogSettingsTab(work, parent)
{
    setObjectName(QStringLiteral("tabLoggingPeriods"));
    auto* g = new QGridLayout(this);
    const char* texts[3] = {
        "'Production' audio is most often used to allow clips from recent shows to be re-broadcast.  Usually it is "
        "stored at a very high quality and so is only kept for short periods of time.",
        "'Standard' audio is for longer term storage while still keeping enough fidelity to allow re-broadcasting.  "
        "A common use is for Transmission Certificates for Advert plays.",
        "'Archive' audio is used for long term storage of material.  It is usually very low fidelity and heavily "
        "compressed to give more hours per GB of disk space."};
    for (int i = 0; i < 3; ++i) {
        m_periodLength[size_t(i)] = new uLogLength(this);
        m_periodLength[size_t(i)]->setObjectName(QStringLiteral("PeriodLength%1").arg(i));
        auto* text = new QLabel(QLatin1String(texts[i]), this);
        text->setWordWrap(true);
        g->addWidget(m_periodLength[size_t(i)], i, 0);
        g->addWidget(text, i, 1);
        // The answer travels back through the reference, so the slot must run before the emit
        // returns. Outputs add up: two that need 32000 and 16000 bytes per second give 48000 *
        // 3600 = 172,800,000 bytes per hour. An empty output, or one without this period, adds
        // nothing.
        connect(m_periodLength[size_t(i)], &uLogLength::GetHourDiskSize, this, [this, i](double& bytes) {
            for (const auto& output : Work().periods)
                if (output && output->Period(i))
                    bytes += output->Period(i)->DataSize(1.0f) * 3600.0;
        });
        connect(m_periodLength[size_t(i)], &uLogLength::Change, this, [this] {
            emit TotalsChanged();
            // A change that arrives during loading still refreshes the totals and calls Touch, but
            // does not count as an edit of the periods.
            if (!Work().loading)
                Work().flags.periodsChanged = true;
            Work().Touch();
        });
    }
    cmdDSC = new QPushButton(QStringLiteral("Disk Space Calculator"), this);
    // Push buttons in a dialog are auto-default, so without this Enter could open the planner.
    cmdDSC->setAutoDefault(false);
    g->addWidget(cmdDSC, 3, 0);
    g->setRowStretch(4, 1);
    connect(cmdDSC, &QPushButton::clicked, this, &LogSettingsPeriodsTab::OpenPlanner);
}

void LogSettingsPeriodsTab::Load(const LogSettingsValues& v)
{
    for (int i = 0; i < 3; ++i)
        m_periodLength[size_t(i)]->setValue(float(v.periodLength[size_t(i)]));
}

void LogSettingsPeriodsTab::Collect(LogSettingsValues& v) const
{
    for (int i = 0; i < 3; ++i)
        v.periodLength[size_t(i)] = double(m_periodLength[size_t(i)]->Value());
}

void LogSettingsPeriodsTab::RefreshDisplay()
{
    for (uLogLength* p : m_periodLength)
        p->RefreshDisplay();
}

double LogSettingsPeriodsTab::TotalDiskSize() const
{
    double bytes = 0;
    for (const uLogLength* p : m_periodLength)
        bytes += p->DiskSize();
    return bytes;
}

float LogSettingsPeriodsTab::TotalHours() const
{
    float hours = 0;
    for (const uLogLength* p : m_periodLength)
        hours += p->Value();
    return hours;
}

frmDiskSpaceCalc* LogSettingsPeriodsTab::DiskSpaceCalc() const
{
    return m_frmDSC;
}

void LogSettingsPeriodsTab::OpenPlanner()
{
    // Closing the planner unloads it, so every use starts from an empty one.
    auto* window = new frmDiskSpaceCalc;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::ApplicationModal);
    // A QPointer, so DiskSpaceCalc returns null once the window has deleted itself.
    m_frmDSC = window;
    // Captured by value, so the handler keeps comparing with the log the planner was opened for.
    const qint16 logNum = Work().logNum;
    connect(window, &frmDiskSpaceCalc::SaveLog, this, [this, logNum](CLog& log) {
        if (log.logNum() != logNum)
            return;
        // Turns end points back into lengths: ends of 24, 720 and 8760 hours give 24, 720 - 24 =
        // 696 and 8760 - 720 = 8040.
        m_periodLength[0]->setValue(float(log.StandardHours()));
        m_periodLength[1]->setValue(float(log.ArchiveHours() - log.StandardHours()));
        m_periodLength[2]->setValue(float(log.DeleteHours() - log.ArchiveHours()));
    });
    uDiskSpaceCalc* planner = window->uDiskSpaceCalc1();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<std::shared_ptr<CLog>> copies;
    LogSettingsHost& host = Work().host;
    for (int k = 1; k <= host.GetLogCount(); ++k) {
        CLogRecorder* recorder = host.GetLogRecorder(k);
        if (!recorder || !recorder->Log() || !recorder->Stream())
            continue;
        if (k == logNum) {
            // The planner gets a copy of this log, so the box values can be written into it
            // without changing the recorder's own log. Its number is set explicitly because the
            // SaveLog handler ignores a log with a different one.
            auto copy = recorder->Log()->Copy(0);
            copy->setlogNum(qint16(k));
            const auto ends = ApplyRules::PeriodEnds({m_periodLength[0]->Value(), m_periodLength[1]->Value(),
                                                      m_periodLength[2]->Value()});
            copy->setStandardHours(ends[0]);
            copy->setArchiveHours(ends[1]);
            copy->setDeleteHours(ends[2]);
            planner->AddLog(recorder->Stream()->LogPath(), *copy);
            // AddLog receives the object and not the shared_ptr, so this vector keeps the copy
            // alive while the window is shown.
            copies.push_back(copy);
        } else {
            planner->AddLog(recorder->Stream()->LogPath(), *recorder->Log());
        }
    }
    planner->setEditableLog(logNum);
    planner->setOtherLogsLocked(true);
    QApplication::restoreOverrideCursor();
    if (s_plannerRunner) {
        s_plannerRunner(*window);
        return;
    }
    // The window deletes itself when closed, which makes this pointer null, and the delete below
    // then does nothing. If it was merely hidden, that delete frees it.
    QPointer<frmDiskSpaceCalc> open(window);
    window->show();
    // Gone before the copies it was given.
    WaitUntilHidden(open);
    delete open;
}

// The runner is static and so shared by all instances of the tab; passing an empty function brings
// the modal window back.
void LogSettingsPeriodsTab::setPlannerRunner(std::function<void(frmDiskSpaceCalc&)> runner)
{
    s_plannerRunner = std::move(runner);
}
