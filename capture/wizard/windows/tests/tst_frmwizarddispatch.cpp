// How the setup wizard window hands the frame's page events to its page frames: each load and
// save reaches the frame of the shown identifier with its direction, a refusal or a failing handler
// keeps the operator, a page may skip itself, the deferred focus lands, and the log lines page is
// refilled from the units at page 5 and at the start of the add-log run.
#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/wizard/core/wizardpageids.h"
#include "capture/wizard/windows/frmwizard.h"
#include "platform/errors/raisederror.h"
#include "platform/registry/registrystore.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "testsupport/polling.h"
#include "testsupport/testsandbox.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A page frame that records what the window asks of it and does what the test tells it.
class DispatchRecordingPage : public WizardPage {
public:
    DispatchRecordingPage(WizardPageHost& host, qint32 id, QStringList& journal, QWidget* parent)
        : WizardPage(host, id, parent), m_journal(journal)
    {
        auto* layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("txtPage%1").arg(id));
        layout->addWidget(edit);
    }

    void FormLoad() override { m_journal << QStringLiteral("formload %1").arg(PageId()); }
    void LoadPage(qint32 direction) override
    {
        m_journal << QStringLiteral("load %1 %2").arg(PageId()).arg(direction);
        if (skip) {
            const auto current = Host().Frame()->CurrentPage();
            Host().Frame()->setCurrentPage(direction == Forward ? current->NextPage() : current->PrevPage());
        }
        if (focus)
            Host().SetFocusLater(edit);
    }
    void SavePage(qint32 direction, bool& cancel) override
    {
        m_journal << QStringLiteral("save %1 %2").arg(PageId()).arg(direction);
        if (fail == Failure::Raised)
            throw RaisedError(5, QStringLiteral("DispatchRecordingPage.SavePage"), QStringLiteral("broken"));
        if (fail == Failure::NotAnException)
            throw 7;
        cancel = refuse;
    }
    void FillLogicLineList() override
    {
        m_journal << QStringLiteral("fill %1 unit1 type %2").arg(PageId()).arg(Run().m_HardwareCards[0].CardType);
    }

    enum class Failure { None, Raised, NotAnException };
    bool refuse = false;
    Failure fail = Failure::None;
    bool skip = false;
    bool focus = false;
    QLineEdit* edit = nullptr;

private:
    QStringList& m_journal;
};

struct DispatchRig {
    QStringList journal;
    std::map<qint32, DispatchRecordingPage*> pages;

    frmWizard::PageFactory factory(std::initializer_list<qint32> ids)
    {
        std::vector<qint32> list(ids);
        return [this, list](WizardPageHost& host, QWidget* parent) {
            std::vector<WizardPage*> out;
            for (qint32 id : list) {
                auto* page = new DispatchRecordingPage(host, id, journal, parent);
                pages[id] = page;
                out.push_back(page);
            }
            return out;
        };
    }
};

qint32 shownId(frmWizard& w)
{
    const auto page = w.MainAVWizard->CurrentPage();
    return page ? page->PageID() : -1;
}

void press(frmWizard& w, int button, int times = 1)
{
    for (int i = 0; i < times; ++i)
        QTest::mouseClick(w.MainAVWizard->navButton(button), Qt::LeftButton);
}

void runModal(frmWizard& w, const std::function<void()>& start, const std::function<void()>& drive)
{
    QTimer::singleShot(0, &w, [&w, drive] {
        drive();
        if (w.isVisible())
            w.close();
    });
    start();
}

class FrmWizardDispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_CAPTURE_DATA", QFile::encodeName(testsupport::makeTempFolder(QStringLiteral("data"))));
        platform::RegistryStore::instance().deleteKey(QStringLiteral("SOFTWARE"));
        HardwareAPI::ResetTable();
    }
};

TEST_F(FrmWizardDispatchTest, LoadAndSaveReachTheShownPagesFrameWithTheirDirection)
{
    DispatchRig rig;
    frmWizard w(nullptr, rig.factory({WizardPageId::LogPaths, WizardPageId::LogName, WizardPageId::LogRecord,
                                      WizardPageId::LogHardware}));
    // Every frame loads with the window, before the run's first log exists.
    EXPECT_EQ(rig.journal.mid(0, 4), (QStringList{"formload 6", "formload 7", "formload 8", "formload 11"}));
    EXPECT_TRUE(w.IsPlaceholder(WizardPageId::Email));
    EXPECT_FALSE(w.IsPlaceholder(WizardPageId::LogName));
    EXPECT_FALSE(w.IsPlaceholder(WizardPageId::HardwareComplete));
    EXPECT_EQ(w.Page(WizardPageId::LogName), rig.pages[WizardPageId::LogName]);
    EXPECT_EQ(w.Page(42), nullptr);
    rig.journal.clear();

    runModal(w, [&] { w.StartMainWizard(); }, [&] {
        // welcome -> 2 -> 3 -> 5 -> 6 -> 7 -> 8, then back to 7.
        press(w, 3, 6);
        ASSERT_EQ(shownId(w), WizardPageId::LogRecord);
        press(w, 2);
        ASSERT_EQ(shownId(w), WizardPageId::LogName);
        EXPECT_EQ(rig.journal, (QStringList{"fill 11 unit1 type 0", "load 6 0", "save 6 0", "load 7 0", "save 7 0",
                                            "load 8 0", "save 8 1", "load 7 1"}));

        // A refusal keeps the page and loads nothing.
        rig.journal.clear();
        rig.pages[WizardPageId::LogName]->refuse = true;
        press(w, 3);
        EXPECT_EQ(shownId(w), WizardPageId::LogName);
        EXPECT_EQ(rig.journal, QStringList{"save 7 0"});
        rig.pages[WizardPageId::LogName]->refuse = false;

        // A handler that fails, with a raised error or with anything else thrown, keeps the operator
        // too, and the window goes on.
        for (const auto failure : {DispatchRecordingPage::Failure::Raised, DispatchRecordingPage::Failure::NotAnException}) {
            rig.journal.clear();
            rig.pages[WizardPageId::LogName]->fail = failure;
            press(w, 3);
            EXPECT_EQ(shownId(w), WizardPageId::LogName);
            EXPECT_EQ(rig.journal, QStringList{"save 7 0"});
        }
        rig.pages[WizardPageId::LogName]->fail = DispatchRecordingPage::Failure::None;

        // A page that skips itself: the frame shows the next one and loads it.
        rig.journal.clear();
        rig.pages[WizardPageId::LogHardware]->skip = true;
        press(w, 3, 4);   // 8, 10, 9, then 11 skips to 12
        EXPECT_EQ(shownId(w), WizardPageId::LogSilence);
        EXPECT_TRUE(rig.journal.contains("load 11 0"));
        press(w, 2);   // back from 12: 11 skips back to 9
        EXPECT_EQ(shownId(w), WizardPageId::LogPeriods);
        EXPECT_TRUE(rig.journal.contains("load 11 1"));
        EXPECT_FALSE(rig.journal.contains("save 11 0"));
    });
    EXPECT_TRUE(w.Cancelled());
}

TEST_F(FrmWizardDispatchTest, TheDeferredFocusLandsOnThePagesControl)
{
    DispatchRig rig;
    frmWizard w(nullptr, rig.factory({WizardPageId::LogName}));
    rig.pages[WizardPageId::LogName]->focus = true;
    CLog log;
    log.LoadDefaults(LogSettings::All);
    log.setlogNum(2);
    CStream stream;
    stream.setLogNum(2);
    stream.LoadDefaults();
    runModal(w, [&] { w.StartEditLogWizard(log, stream); }, [&] {
        w.activateWindow();
        press(w, 3);
        ASSERT_EQ(shownId(w), WizardPageId::LogName);
        QLineEdit* edit = rig.pages[WizardPageId::LogName]->edit;
        // Not at once: once the page is shown.
        EXPECT_FALSE(edit->hasFocus());
        EXPECT_TRUE(testsupport::pollUntil([&] { return edit->hasFocus(); }, 5000));
    });
}

TEST_F(FrmWizardDispatchTest, TheLogRunsRefillTheLogLinesPageFromTheProgramsUnits)
{
    HardwareAPI::Unit(1).CardType = 5;
    HardwareAPI::Unit(2).CardType = 1;
    struct Case {
        const char* name;
        std::function<void(frmWizard&, CLog&, CStream&)> start;
    };
    const Case cases[] = {
        {"addlog",
         [](frmWizard& w, CLog& log, CStream& stream) {
             bool startLog = false;
             w.StartAddLogWizard(log, stream, startLog);
         }},
        {"editlog", [](frmWizard& w, CLog& log, CStream& stream) { w.StartEditLogWizard(log, stream); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DispatchRig rig;
        frmWizard w(nullptr, rig.factory({WizardPageId::LogHardware}));
        CLog log;
        log.LoadDefaults(LogSettings::All);
        log.setlogNum(4);
        CStream stream;
        stream.setLogNum(4);
        stream.LoadDefaults();
        rig.journal.clear();
        runModal(w, [&] { c.start(w, log, stream); }, [&] {
            EXPECT_EQ(w.Run().m_HardwareCards[0].CardType, 5);
            EXPECT_EQ(w.Run().m_HardwareCards[1].CardType, 1);
            EXPECT_EQ(rig.journal, QStringList{"fill 11 unit1 type 5"});
        });
    }
}

}  // namespace
