// Page 9 of a log's page set: how long each storage period keeps the log's audio, the total and the
// disk space they need, and the planner window for the current log.
#pragma once

#include "capture/wizard/core/wizardperiods.h"
#include "capture/wizard/windows/wizardpage.h"

#include <array>
#include <functional>

class CLog;
class HoverCommand;
class QLabel;
class frmDiskSpaceCalc;
class uLogLength;

class FraLogPeriods : public WizardPage {
    Q_OBJECT
public:
    FraLogPeriods(WizardPageHost& host, QWidget* parent = nullptr);

    void LoadPage(qint32 direction) override;
    void SavePage(qint32 direction, bool& cancel) override;

    // The total follows the shown periods; the output format page calls it after each format change.
    void UpdateTotalLength();
    // A period's disk space follows its formats (the output format page changed one).
    void RefreshPeriodLength(int period);

    uLogLength* PeriodLength(int period) const { return m_periodLength[size_t(period)]; }
    uLogLength* TotalLength() const { return m_totalLength; }
    QLabel* lblPeriodDesc(int period) const { return m_periodDesc[size_t(period)]; }
    QLabel* lblTotalLoggingPeriod() const { return m_lblTotal; }
    HoverCommand* cmdDiskSpaceCalc() const { return m_cmdDiskSpaceCalc; }

    // The planner window handler for a save of its planner (frmDSC_SaveLog).
    void frmDSC_SaveLog(CLog& log);

    // How the planner window is shown: the default shows it modally over the wizard window until it
    // closes; tests act on it instead.
    using PlannerRunner = std::function<void(frmDiskSpaceCalc& window)>;
    static void setPlannerRunner(PlannerRunner runner);

private:
    CLog* currentLog();
    WizardPeriods::Lengths lengths() const;
    void showLengths(const WizardPeriods::Lengths& lengths);
    void cmdDiskSpaceCalc_Click();
    void fillPlanner(frmDiskSpaceCalc& window);

    std::array<uLogLength*, WizardPeriods::kPeriodCount> m_periodLength{};
    std::array<QLabel*, WizardPeriods::kPeriodCount> m_periodDesc{};
    uLogLength* m_totalLength = nullptr;
    QLabel* m_lblTotal = nullptr;
    HoverCommand* m_cmdDiskSpaceCalc = nullptr;
    // Set while the planner window is shown from this page.
    frmDiskSpaceCalc* m_frmDSC = nullptr;
};
