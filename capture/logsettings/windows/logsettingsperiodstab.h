// Tab 2 "Logging Periods" of the log settings dialog: how long each of the production, standard and
// archive periods keeps the audio, with the disk space planner over this log and the others.
#pragma once

#include "capture/logsettings/windows/logsettingstab.h"

#include <QPointer>

#include <array>
#include <functional>

class QPushButton;
class frmDiskSpaceCalc;
class uLogLength;

class LogSettingsPeriodsTab : public LogSettingsTab {
    Q_OBJECT
public:
    explicit LogSettingsPeriodsTab(LogSettingsWork& work, QWidget* parent = nullptr);

    void Load(const LogSettingsValues& v) override;
    void Collect(LogSettingsValues& v) const override;

    // The disk space each length shows follows the outputs' formats.
    void RefreshDisplay();
    // Hours and bytes of the three periods together.
    double TotalDiskSize() const;
    float TotalHours() const;

    // Opens the disk space planner over this log (editable) and the others (fixed).
    void OpenPlanner();
    frmDiskSpaceCalc* DiskSpaceCalc() const;
    // Tests answer the planner instead of showing it modally.
    static void setPlannerRunner(std::function<void(frmDiskSpaceCalc&)> runner);

    uLogLength* PeriodLength(int i) const { return m_periodLength[size_t(i)]; }
    QPushButton* cmdDSC = nullptr;

signals:
    // A length changed: the totals follow.
    void TotalsChanged();

private:
    std::array<uLogLength*, 3> m_periodLength{};
    QPointer<frmDiskSpaceCalc> m_frmDSC;
    static std::function<void(frmDiskSpaceCalc&)> s_plannerRunner;
};
