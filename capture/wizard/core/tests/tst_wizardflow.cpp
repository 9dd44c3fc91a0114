// Page orders of the setup wizard runs and the pages that come and go.
#include "capture/wizard/core/wizardflow.h"
#include "shared/logmodel/logsettingsgroups.h"


#include <gtest/gtest.h>

namespace {

// Drives WizardFlow without windows and compares the page identifiers of the resulting CPageOrder
// with the expected sequences. The fixture ties a run, a page order and a flow together and adds
// log 1 before a test starts. The tests then build an order, change the run, and insert or remove
// pages around a page looked up by identifier.
QList<qint32> ids(const std::shared_ptr<CPageOrder>& order)
{
    QList<qint32> out;
    for (const auto& page : order->pages())
        out << page->PageID();
    return out;
}

// Without a frame window nobody registers pages; here every identifier counts as registered.
std::shared_ptr<CPageOrder> everyPageValid(std::shared_ptr<CPageOrder> order)
{
    // The answer goes back through the bool reference. That works because a lambda connected
    // without a receiver is called directly, before the emitting code reads the value.
    QObject::connect(order.get(), &CPageOrder::IsPageValid, [](qint32, bool& valid) { valid = true; });
    return order;
}

class WizardFlowTest : public ::testing::Test {
protected:
    WizardRunState run;
    std::shared_ptr<CPageOrder> order = everyPageValid(CPageOrder::create());
    // Members are initialised in the order they are declared, and flow takes run and order, so it
    // must stay below both.
    WizardFlow flow{run, order};
    QList<int> created;

    void SetUp() override
    {
        run.m_sBaseLogPath = QStringLiteral("/srv/arvo");
        // The hook has to be in place before the first log is added, or created would miss log 1.
        // The base path comes earlier still, because the log's folder is derived from it:
        // /srv/arvo/Logger1.
        flow.setLogCreatedHook([this](int n) { created << n; });
        flow.AddWizardLog();
    }

    // Counts from 0 in page order. nth goes down only on a matching identifier, so find(4, 1)
    // passes the first page 4 and returns the second. Too few matches give a null pointer.
    std::shared_ptr<CPage> find(qint32 id, int nth = 0)
    {
        for (const auto& page : order->pages())
            if (page->PageID() == id && nth-- == 0)
                return page;
        return nullptr;
    }
};

TEST_F(WizardFlowTest, FirstRunOrderAndTheFirstLog)
{
    flow.BuildFirstRunOrder();
    EXPECT_EQ(ids(order), (QList<qint32>{0, 2, 3, 5, 6, 7, 8, 10, 9, 11, 12, 14, 16, 17, 99}));
    EXPECT_EQ(find(8)->Headline(), QStringLiteral("Logger 1"));
    EXPECT_EQ(find(17)->SubHeadline(), QStringLiteral("Disk space review"));
    EXPECT_EQ(find(7)->UserData().object(), run.m_Logs[1].Log);
    EXPECT_EQ(created, QList<int>{1});
    EXPECT_EQ(run.m_Logs[1].Stream->LogPath(), QStringLiteral("/srv/arvo/Logger1"));
    EXPECT_EQ(run.m_Logs[1].Log->OutputFormatCount(), WizardLimits::MaxLogOutputs);
}

TEST_F(WizardFlowTest, LogicCardAndLogRunOrders)
{
    flow.BuildLogicCardOrder();
    EXPECT_EQ(ids(order), (QList<qint32>{0, 3, 5, 99}));

    // A separate run, since the fixture's already holds log 1 and would not show what AdoptLog
    // alone sets up.
    WizardRunState other;
    auto otherOrder = everyPageValid(CPageOrder::create());
    WizardFlow logRun(other, otherOrder);
    CLog log;
    log.LoadDefaults(LogSettings::All);
    log.setlogNum(3);
    CStream stream;
    stream.setLogNum(3);
    stream.setLogPath(QStringLiteral("/data/three"));
    ASSERT_TRUE(logRun.AdoptLog(log, stream));
    logRun.BuildLogRunOrder();
    EXPECT_EQ(ids(otherOrder), (QList<qint32>{0, 7, 8, 10, 9, 11, 12, 14, 16, 99}));
    EXPECT_EQ(otherOrder->pages()[1]->Headline(), QStringLiteral("Logger 3"));
    EXPECT_EQ(other.m_Logs[3].Stream->LogPath(), QStringLiteral("/data/three"));
    // A copy, with the log's own GUID.
    EXPECT_NE(other.m_Logs[3].Log.get(), &log);
    EXPECT_EQ(other.m_Logs[3].Log->GUID(), log.GUID());
    EXPECT_EQ(other.m_iCurrentLog, 2);

    // The first number above the limit is refused.
    log.setlogNum(qint16(WizardLimits::MaxLogs + 1));
    EXPECT_FALSE(logRun.AdoptLog(log, stream));
}

TEST_F(WizardFlowTest, ConditionalPageComesOnceAndGoes)
{
    flow.BuildFirstRunOrder();
    const auto email = find(2);
    // Asks for the page twice, as happens when a user goes back and forward again; page 1 must
    // still appear once.
    for (int pass = 0; pass < 2; ++pass)
        WizardFlow::InsertConditionalPage(email, true, 1, QStringLiteral("System Administration"), QString());
    EXPECT_EQ(ids(order).mid(0, 4), (QList<qint32>{0, 2, 1, 3}));
    WizardFlow::InsertConditionalPage(email, false, 1, QString(), QString());
    EXPECT_EQ(ids(order).mid(0, 3), (QList<qint32>{0, 2, 3}));
}

TEST_F(WizardFlowTest, UnitPagesFollowTheCardPageInUnitOrder)
{
    flow.BuildFirstRunOrder();
    run.m_HardwareCards[0].CardType = 4;
    run.m_HardwareCards[1].CardType = 5;
    flow.InsertUnitPages(find(3));
    // Two units in use give two pages with the same identifier 4, told apart by the unit number in
    // their user data, 1 and 2. Disabling the second unit and inserting again takes its page away.
    EXPECT_EQ(ids(order).mid(0, 6), (QList<qint32>{0, 2, 3, 4, 4, 5}));
    EXPECT_EQ(find(4, 0)->UserData().value().toInt(), 1);
    EXPECT_EQ(find(4, 1)->UserData().value().toInt(), 2);
    run.m_HardwareCards[1].CardType = 0;
    flow.InsertUnitPages(find(3));
    EXPECT_EQ(ids(order).mid(0, 5), (QList<qint32>{0, 2, 3, 4, 5}));
}

TEST_F(WizardFlowTest, AnotherLogFollowsTheReviewPageAndPathsFollowTheBase)
{
    flow.BuildFirstRunOrder();
    ASSERT_EQ(flow.AddWizardLog(), 2);
    // The page that follows log 1's review page 16 is page 17. The new log's eight pages go in
    // before it, so the disk space review stays behind both logs.
    std::shared_ptr<CPage> after = find(16)->NextPage();
    flow.InsertLogPages(run.m_Logs[2].Log, after);
    EXPECT_EQ(ids(order), (QList<qint32>{0, 2, 3, 5, 6, 7, 8, 10, 9, 11, 12, 14, 16, 7, 8, 10, 9, 11, 12, 14, 16, 17, 99}));
    EXPECT_EQ(find(16, 1)->Headline(), QStringLiteral("Logger 2"));
    EXPECT_EQ(flow.PagesOfLog(run.m_Logs[2].Log).size(), 8);

    run.m_sBaseLogPath = QStringLiteral("/mnt/audio");
    flow.AssignAutomaticLogPaths();
    EXPECT_EQ(run.m_Logs[2].Stream->LogPath(), QStringLiteral("/mnt/audio/Logger2"));

    run.m_iCurrentLog = 2;
    run.m_Logs[2].Log->setName(QStringLiteral("Morning Show"));
    // A log with a name of its own shows its number in brackets behind it.
    EXPECT_EQ(flow.GetLogHeadline(), QStringLiteral("Morning Show (Logger 2)"));
}

TEST_F(WizardFlowTest, AFullRunAddsNoLog)
{
    run.m_iLogCount = WizardLimits::MaxLogs;
    EXPECT_FALSE(flow.CanAddLog());
    // 0 can stand for "no log added" because log numbers start at 1.
    EXPECT_EQ(flow.AddWizardLog(), 0);
    EXPECT_EQ(run.m_iLogCount, WizardLimits::MaxLogs);
}

}  // namespace
