// The order of a setup wizard run's pages: the initial orders of the four runs, the page set of a
// log, the pages that come and go as the operator answers, and the logs the run adds. Works on the
// run state and the frame's page order; no widgets.
#pragma once

#include "Common/Components/WizardFrame/cpageorder.h"
#include "Common/Components/WizardFrame/cwizardutilities.h"
#include "capture/wizard/core/wizardpageids.h"
#include "capture/wizard/core/wizardrunstate.h"

#include <functional>
#include <memory>

class WizardFlow {
public:
    // Called for each log the run creates, after its defaults are set (presets its logic lines).
    using LogCreatedHook = std::function<void(int logNum)>;

    WizardFlow(WizardRunState& run, std::shared_ptr<CPageOrder> order);

    void setLogCreatedHook(LogCreatedHook hook) { m_logCreated = std::move(hook); }
    std::shared_ptr<CPageOrder> Order() const { return m_order; }

    // The initial orders (each clears the order first).
    // First run: 2, 3, 5, 6, the pages of log 1, 17.
    void BuildFirstRunOrder();
    // Add-log and edit-log runs: the pages of the run's log (m_iEditLogNum).
    void BuildLogRunOrder();
    // Logic-card run: 3, 5.
    void BuildLogicCardOrder();

    // Puts copies of a log and its stream into the run under the log's own number, for the
    // add-log and edit-log runs. False (and a debug line) for a number beyond the run's table.
    bool AdoptLog(const CLog& log, const CStream& stream);

    // Appends a log with default settings; its folder is the automatic folder of its number.
    // Returns its number, or 0 when the run's table is full.
    int AddWizardLog();
    bool CanAddLog() const { return m_run.m_iLogCount < WizardLimits::MaxLogs; }

    // Inserts the page set of a log before refPage; a null refPage means the finish page, and
    // refPage is then set to it.
    void InsertLogPages(const std::shared_ptr<CLog>& log, std::shared_ptr<CPage>& refPage);

    // A page that follows `current` while `condition` holds: inserted directly after it when the
    // next page is another, removed when the condition fails and the next page is this one.
    static void InsertConditionalPage(const std::shared_ptr<CPage>& current, bool condition, qint32 pageId,
                                      const QString& headline, const QString& subHeadline,
                                      const DataValue& userData = DataValue());
    // The line name pages after the card page: one per enabled unit, in unit order.
    void InsertUnitPages(const std::shared_ptr<CPage>& cardPage);

    // "<name> (Logger <n>)" of the current log: the headline of the alarm and pass-through pages.
    QString GetLogHeadline() const;
    // "Logger <n>": the headline of a log's page set and of an output page added to it.
    static QString LoggerHeadline(int logNum);
    // Gives every log of the run the automatic folder of its number under m_sBaseLogPath.
    void AssignAutomaticLogPaths();
    QString AutomaticLogPath(int logNum) const;

    // The pages of the order whose user data is this log (its page set and its pages 13 and 15).
    QList<std::shared_ptr<CPage>> PagesOfLog(const std::shared_ptr<CLog>& log) const;

private:
    void insertBefore(const std::shared_ptr<CPage>& ref, qint32 id, const QString& headline, const QString& sub,
                      const DataValue& userData = DataValue());

    WizardRunState& m_run;
    std::shared_ptr<CPageOrder> m_order;
    LogCreatedHook m_logCreated;
};
