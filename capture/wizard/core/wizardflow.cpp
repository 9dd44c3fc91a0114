// The order of a setup wizard run's pages.
#include "capture/wizard/core/wizardflow.h"

#include "shared/general/bdgeneral.h"
#include "shared/logmodel/logsettingsgroups.h"

namespace {

// Builds and changes the sequence of pages of a run and fills the table of logs those pages work
// on. The initial orders are made by clearing the page order and inserting before its last page,
// so the pages end up in the order of the calls. A log's entry has to be in the run before its
// pages are built, by AdoptLog or AddWizardLog for example; without the entry, its pages are left
// out. The pages of a log carry the CLog as user data, and PagesOfLog finds them by it.
const QString kCards = QStringLiteral("Hardware Interface Cards");

}  // namespace

WizardFlow::WizardFlow(WizardRunState& run, std::shared_ptr<CPageOrder> order) : m_run(run), m_order(std::move(order))
{
}

void WizardFlow::insertBefore(const std::shared_ptr<CPage>& ref, qint32 id, const QString& headline,
                              const QString& sub, const DataValue& userData)
{
    ref->InsertPage(Before, CWizardUtilities::MakeWizardPage(id, headline, sub, userData));
}

void WizardFlow::BuildFirstRunOrder()
{
    m_order->ClearList();
    // Fetched after the clear, because this page is the anchor for all inserts below.
    std::shared_ptr<CPage> finish = m_order->LastPage();
    insertBefore(finish, WizardPageId::Email, QStringLiteral("System Administration"),
                 QStringLiteral("Set the email account to send notification message from."));
    insertBefore(finish, WizardPageId::HardwareCards, kCards, QStringLiteral("Configure Physical Devices"));
    insertBefore(finish, WizardPageId::HardwareComplete, kCards, QStringLiteral("Configuration Complete"));
    insertBefore(finish, WizardPageId::LogPaths, QStringLiteral("Log Folder Location"),
                 QStringLiteral("Choose where to store your logs"));
    // Without an entry for log 1 the folder page is followed directly by the disk space review.
    if (WizardLogEntry* first = m_run.entry(1))
        InsertLogPages(first->Log, finish);
    insertBefore(finish, WizardPageId::DiskSpaceCalc, QStringLiteral("Review your Log Settings"),
                 QStringLiteral("Disk space review"));
}

void WizardFlow::BuildLogRunOrder()
{
    m_order->ClearList();
    // Null makes InsertLogPages choose the order's last page as the one to insert before.
    std::shared_ptr<CPage> finish;
    if (WizardLogEntry* e = m_run.entry(m_run.m_iEditLogNum))
        InsertLogPages(e->Log, finish);
}

void WizardFlow::BuildLogicCardOrder()
{
    m_order->ClearList();
    std::shared_ptr<CPage> finish = m_order->LastPage();
    insertBefore(finish, WizardPageId::HardwareCards, kCards, QStringLiteral("Configure Physical Devices"));
    insertBefore(finish, WizardPageId::HardwareComplete, kCards, QStringLiteral("Configuration Complete"));
}

bool WizardFlow::AdoptLog(const CLog& log, const CStream& stream)
{
    const int n = log.logNum();
    // Numbers start at 1; 0 or MaxLogs + 1 is refused before anything in the run changes.
    if (n < 1 || n > WizardLimits::MaxLogs) {
        WriteDebugLog(QStringLiteral("Setup wizard: logger number %1 is beyond the %2 logs a run holds")
                          .arg(n)
                          .arg(WizardLimits::MaxLogs),
                      dlFailure);
        return false;
    }
    // An entry already stored under this number keeps its other fields; just Log and Stream are
    // replaced.
    WizardLogEntry& e = m_run.m_Logs[n];
    // The copy keeps the log's GUID: the commit finds the log's directory entry by it, and the
    // running recorder and its settings file must go on naming the same log.
    e.Log = log.Copy(LogSettings::CopyGuid);
    e.Log->setlogNum(qint16(n));
    // The copy keeps the stream's folders: changing its number would put the defaults back.
    e.Stream = stream.Copy();
    if (e.Stream->logNum() != n) {
        // Both folders have to be read before setLogNum and written back after it. A stream
        // numbered 2 and adopted as 5 thus becomes number 5 with its old folders.
        const QString path = e.Stream->LogPath();
        const QString client = e.Stream->DirLogPath;
        e.Stream->setLogNum(qint16(n));
        e.Stream->setLogPath(path);
        e.Stream->DirLogPath = client;
    }
    m_run.m_iEditLogNum = n;
    m_run.m_iCurrentLog = n - 1;
    return true;
}

int WizardFlow::AddWizardLog()
{
    if (!CanAddLog()) {
        WriteDebugLog(QStringLiteral("Setup wizard: the run already holds %1 logs").arg(m_run.m_iLogCount), dlFailure);
        return 0;
    }
    // The raised count is the new log's number: a run with 2 logs gets log 3.
    const int n = ++m_run.m_iLogCount;
    WizardLogEntry& e = m_run.m_Logs[n];
    // Clears the slot, so nothing of an earlier entry with this number is carried over.
    e = WizardLogEntry{};
    e.Stream = std::make_shared<CStream>();
    e.Stream->setLogNum(qint16(n));
    e.Stream->LoadDefaults();
    // Has to follow setLogNum, which puts the default folders back.
    e.Stream->setLogPath(AutomaticLogPath(n));
    e.Stream->setSoundCardDevNum(qint16(m_run.m_iDefaultSoundCard));
    e.Log = std::make_shared<CLog>();
    e.Log->setlogNum(qint16(n));
    e.Log->LoadDefaults(LogSettings::All);
    // Set again after LoadDefaults, so that the log ends up with number n whatever the defaults
    // hold.
    e.Log->setlogNum(qint16(n));
    e.Log->setOutputFormatCount(WizardLimits::MaxLogOutputs);
    // Called last, when stream and log are both complete, so the hook can look up entry n and
    // change it. A hook is optional.
    if (m_logCreated)
        m_logCreated(n);
    return n;
}

void WizardFlow::InsertLogPages(const std::shared_ptr<CLog>& log, std::shared_ptr<CPage>& refPage)
{
    if (!refPage)
        refPage = m_order->LastPage();
    const QString headline = LoggerHeadline(log->logNum());
    // PagesOfLog compares with this very object, not with the log number. If an entry's Log is
    // replaced by a copy, the pages made earlier still point to the old one and are no longer
    // found.
    const DataValue data(std::static_pointer_cast<QObject>(log));
    const struct {
        qint32 id;
        const char* sub;
    } set[] = {
        {WizardPageId::LogName, "Set the Log Name and Folder"},
        {WizardPageId::LogRecord, "Choose an Audio Source to record from"},
        {WizardPageId::Format, "Configure an Output Format"},
        {WizardPageId::LogPeriods, "Set the Logging Periods"},
        {WizardPageId::LogHardware, "Set the hardware lines that this log should monitor"},
        {WizardPageId::LogSilence, "Configure Silence Detection"},
        {WizardPageId::LogZIR, "Configure ZIR DLS Logging"},
        {WizardPageId::LogComplete, "Log Configuration Complete"},
    };
    for (const auto& page : set)
        insertBefore(refPage, page.id, headline, QString::fromLatin1(page.sub), data);
}

void WizardFlow::InsertConditionalPage(const std::shared_ptr<CPage>& current, bool condition, qint32 pageId,
                                       const QString& headline, const QString& subHeadline,
                                       const DataValue& userData)
{
    // Just the direct neighbour is examined. A second call with the same condition finds the page
    // as wanted and changes nothing, so this can be called on each change of the control.
    const std::shared_ptr<CPage> next = current->NextPage();
    const bool present = next && next->PageID() == pageId;
    if (condition && !present)
        current->InsertPage(After, CWizardUtilities::MakeWizardPage(pageId, headline, subHeadline, userData));
    else if (!condition && present)
        next->Remove();
}

void WizardFlow::InsertUnitPages(const std::shared_ptr<CPage>& cardPage)
{
    // Drops the unit pages of an earlier call first. The next page is read from cardPage again
    // after each removal, as the removed page is no longer a place to step on from.
    for (std::shared_ptr<CPage> next = cardPage->NextPage(); next && next->PageID() == WizardPageId::HardwareLines;
         next = cardPage->NextPage())
        next->Remove();
    // Each page goes directly after cardPage, so counting down gives ascending order: with units 1
    // and 3 enabled, 3 is inserted first, then 1 in front of it.
    for (int unit = 3; unit >= 1; --unit) {
        if (m_run.m_HardwareCards[size_t(unit - 1)].CardType == 0)
            continue;
        cardPage->InsertPage(After, CWizardUtilities::MakeWizardPage(WizardPageId::HardwareLines, kCards,
                                                                     QStringLiteral("Configure Line Names and Colours"),
                                                                     DataValue(unit)));
    }
}

QString WizardFlow::LoggerHeadline(int logNum)
{
    return QStringLiteral("Logger ") + QString::number(logNum);
}

QString WizardFlow::GetLogHeadline() const
{
    // A missing entry or log gives an empty name, and the headline is then just the number part.
    const WizardLogEntry* e = m_run.entry(m_run.m_iCurrentLog);
    const QString name = e && e->Log ? e->Log->Name() : QString();
    return name + QStringLiteral(" (Logger ") + QString::number(m_run.m_iCurrentLog) + QLatin1Char(')');
}

QString WizardFlow::AutomaticLogPath(int logNum) const
{
    // With the base path "D:/Logs", log 2 gets "D:/Logs/Logger2".
    return m_run.m_sBaseLogPath + QStringLiteral("/Logger") + QString::number(logNum);
}

void WizardFlow::AssignAutomaticLogPaths()
{
    // Overwrites the folder of each log that has a stream, including one set individually before.
    for (auto& [n, e] : m_run.m_Logs)
        if (e.Stream)
            e.Stream->setLogPath(AutomaticLogPath(n));
}

QList<std::shared_ptr<CPage>> WizardFlow::PagesOfLog(const std::shared_ptr<CLog>& log) const
{
    QList<std::shared_ptr<CPage>> pages;
    for (const std::shared_ptr<CPage>& page : m_order->pages())
        if (page->UserData().object() == log)
            pages << page;
    return pages;
}
