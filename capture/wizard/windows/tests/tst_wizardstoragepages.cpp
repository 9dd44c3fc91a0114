// The storage pages of the setup wizard in a real frame: output formats (page 10), storage periods
// (page 9), the planner window opened from page 9 and the disk space review (page 17).
#include "Common/Components/HoverButton/windows/hovercommand.h"
#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "capture/engine/clogrecorder.h"
#include "capture/logsettings/windows/frmchooseaudioformat.h"
#include "capture/logsettings/windows/frmdiskspacecalc.h"
#include "capture/logsettings/windows/plannerchart.h"
#include "capture/logsettings/windows/udiskspacecalc.h"
#include "capture/logsettings/windows/uformateditor.h"
#include "capture/logsettings/windows/uloglength.h"
#include "capture/wizard/core/wizardperiods.h"
#include "capture/wizard/windows/fradiskspacecalc.h"
#include "capture/wizard/windows/fraformat.h"
#include "capture/wizard/windows/fralogperiods.h"
#include "capture/wizard/windows/frmwizard.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/audiofiles/caudionct.h"
#include "shared/audiofiles/caudionull.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "testsupport/polling.h"
#include "testsupport/screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>

namespace {

// A page whose frame belongs elsewhere: it only lets the run move on. Page 7 keeps the run's
// current log and output as the log details page does; page 16 going back shows the log's last
// output page again, as the review page does.
class StorageStandInPage : public WizardPage {
public:
    StorageStandInPage(WizardPageHost& host, qint32 id, QWidget* parent) : WizardPage(host, id, parent) {}
    void LoadPage(qint32 direction) override
    {
        // The run's indices start one before the first item, and loading a page forward steps them
        // on. With the output reset to -1, the first format page of the new log arrives at output
        // 0, which the first format test checks.
        if (PageId() == WizardPageId::LogName && direction == Forward) {
            ++Run().m_iCurrentLog;
            Run().m_iCurrentOutput = -1;
        }
    }
    void SavePage(qint32 direction, bool&) override
    {
        // Undoes the step taken when the page was loaded forward, so walking back past the name
        // page leaves the run on the previous log. Without it, going back and forward again would
        // count the same log twice.
        if (PageId() == WizardPageId::LogName && direction == Backward)
            --Run().m_iCurrentLog;
        // LastOutputPage is a zero-based output index. With four output pages it is 3, so after
        // going back from the review page the format page shows the fourth output again. With no
        // current entry the output index stays as it was.
        if (PageId() == WizardPageId::LogComplete && direction == Backward)
            if (WizardLogEntry* e = Run().currentEntry())
                Run().m_iCurrentOutput = e->LastOutputPage;
    }
};

// The window side of a run: a real frame, the run state, its flow and every page frame, dispatched
// as the wizard window does.
class StorageWizardHost : public WizardPageHost {
public:
    // The flow is bound to the run state and to the frame's page order, so both must exist before
    // it. That holds through the declaration order of the members, not through this list.
    StorageWizardHost() : m_flow(m_run, m_frame.PageOrder())
    {
        m_periods = new FraLogPeriods(*this, &m_owner);
        m_format = new FraFormat(*this, &m_owner);
        m_review = new FraDiskSpaceCalc(*this, &m_owner);
        for (WizardPage* page : std::initializer_list<WizardPage*>{m_periods, m_format, m_review})
            m_pages[page->PageId()] = page;
        for (qint32 id = 1; id <= WizardPageId::DiskSpaceCalc; ++id)
            if (!m_pages.count(id))
                m_pages[id] = new StorageStandInPage(*this, id, &m_owner);
        // Loaded and sized, then adopted, as the wizard window does with its pages.
        for (auto& [id, page] : m_pages) {
            page->FormLoad();
            page->resize(frmWizard::PageSize(page, m_owner.font()));
            m_frame.AddPage(id, page);
        }
        // The page is looked up when the signal arrives, so one connection serves all pages.
        // Without a current page the signal is dropped.
        QObject::connect(&m_frame, &WizardManager::LoadPage, [this](qint32 direction) {
            if (WizardPage* page = current())
                page->LoadPage(direction);
        });
        // The cancel flag travels by reference through a direct connection, so a page's refusal is
        // already set when the emitting call goes on. Queued delivery would come too late to hold
        // the frame on the page.
        QObject::connect(&m_frame, &WizardManager::SavePage, [this](qint32 direction, bool& cancel) {
            if (WizardPage* page = current())
                page->SavePage(direction, cancel);
        });
    }
    // The frame drops its pages before they are deleted, so it holds no pointer to a dead widget.
    // Deleting them in the body also means that the run, the flow and the frame still exist while
    // the page destructors run.
    ~StorageWizardHost() override
    {
        m_frame.ClearPages();
        for (auto& [id, page] : m_pages)
            delete page;
    }

    WizardRunState& Run() override { return m_run; }
    WizardFlow& Flow() override { return m_flow; }
    WizardManager* Frame() override { return &m_frame; }
    // The focus is set at once, with no trip through the event loop.
    void SetFocusLater(QWidget* control) override { control->setFocus(); }
    WizardPage* Page(qint32 pageId) override
    {
        const auto it = m_pages.find(pageId);
        return it == m_pages.end() ? nullptr : it->second;
    }
    // Set on its own, apart from the recorders: a test may report two loaded logs while a recorder
    // exists for just one of them.
    int GetLogCount() override { return m_loadedLogs; }
    // Returns null for a log number without a recorder. The map keeps ownership, so callers get a
    // borrowed pointer.
    CLogRecorder* GetLogRecorder(int logNum) override
    {
        const auto it = m_recorders.find(logNum);
        return it == m_recorders.end() ? nullptr : it->second.get();
    }

    // Starts the frame on its first page, at the size it takes for its pages, as in the wizard window.
    void start()
    {
        // The page order must have been built through the flow by now, since the frame starts from
        // it.
        m_frame.StartWizard(1);
        m_frame.show();
    }
    // Gives -1 while the frame has no current page, so the value can be compared with any page id.
    qint32 pageId() const { return m_frame.CurrentPage() ? m_frame.CurrentPage()->PageID() : -1; }
    // Next until the page is shown; false when the run stops short of it.
    bool forwardTo(qint32 id)
    {
        // Does nothing and succeeds when the page is already shown. The limit of 40 steps ends a
        // run that never reaches the page. A step that leaves the frame on the same page object
        // means the page refused, and the walk stops there.
        for (int step = 0; step < 40 && pageId() != id; ++step) {
            const auto before = m_frame.CurrentPage();
            m_frame.GoNext();
            if (m_frame.CurrentPage() == before)
                return false;
        }
        return pageId() == id;
    }
    // Clicks the frame's own button rather than calling GoNext as forwardTo does, so the button
    // itself takes part in the test.
    void next() { QTest::mouseClick(m_frame.navButton(3), Qt::LeftButton); }
    void back() { QTest::mouseClick(m_frame.navButton(2), Qt::LeftButton); }

    QWidget m_owner;   // the pages' parent, as the wizard window is theirs
    // The order of these members matters: the flow is built from the run state and the frame's
    // page order, so it has to be declared after both.
    WizardManager m_frame;
    WizardRunState m_run;
    WizardFlow m_flow;
    // Typed shortcuts to pages that are also in m_pages. Deletion goes through that map, so these
    // must not be deleted separately.
    FraLogPeriods* m_periods = nullptr;
    FraFormat* m_format = nullptr;
    FraDiskSpaceCalc* m_review = nullptr;
    int m_loadedLogs = 0;
    // Keyed by log number, which starts at 1.
    std::map<int, std::unique_ptr<CLogRecorder>> m_recorders;

private:
    WizardPage* current()
    {
        return m_frame.CurrentPage() ? Page(m_frame.CurrentPage()->PageID()) : nullptr;
    }
    // Holds the one page object for each id. The frame's order may name an id several times, as
    // with the format page of a log with several outputs, and the same widget then serves each
    // entry.
    std::map<qint32, WizardPage*> m_pages;
};

// Base for the storage page tests. Message boxes and questions are caught by handlers and kept as
// text, so no dialog waits for an operator and a test can compare exactly what was asked. A test
// sets the answer before the step that raises the question.
class WizardStoragePages : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Records the prompt and the style number, drops the title and answers OK. A refusal
        // therefore reads like "You can not continue without a format specified | 48".
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int style, const QString&) {
            boxes << QStringLiteral("%1 | %2").arg(prompt).arg(style);
            return int(vbOK);
        });
        // Records prompt, title, buttons joined by commas, and style, in that order, which differs
        // from the order of the parameters. The reply is whatever the test last put into answer,
        // and an empty string if it set nothing.
        GeneralUtilities::SetMessageBoxHandler(
            [this](const QString& prompt, const QStringList& buttons, const QString& title, int style) {
                questions << QStringLiteral("%1 | %2 | %3 | %4").arg(prompt, title, buttons.join(QLatin1Char(',')))
                                 .arg(style);
                return answer;
            });
        // Set before a test adds its logs, so that the run's base path is the temporary folder and
        // not a real one.
        host.m_run.m_sBaseLogPath = folder.path();
    }
    void TearDown() override
    {
        // These hooks are static and outlive the test, while the functions in them capture the
        // fixture or local variables of the test body. Left in place, they would reach into
        // destroyed objects during the next test.
        FraLogPeriods::setPlannerRunner({});
        uFormatEditor::setChooserRunner({});
        GeneralUtilities::SetMessageBoxHandler({});
        MessageBoxes::SetMsgBoxHandler({});
    }

    // A first run with `logs` logs, the pages of log 1 in the order.
    void firstRun(int logs = 1)
    {
        // The logs must be added before the order is built, and the order built before the frame
        // starts on it.
        for (int n = 0; n < logs; ++n)
            host.m_flow.AddWizardLog();
        host.m_flow.BuildFirstRunOrder();
        host.start();
    }
    CLog& log(int n = 1) { return *host.m_run.m_Logs[n].Log; }
    void shot(QWidget* widget, const char* state)
    {
        testsupport::saveScreenshot(widget, QStringLiteral("wizard-storage"), QLatin1String(state));
    }
    // Types days and hours into a period length control as the operator does.
    static void typeLength(uLogLength* length, int hours)
    {
        // Splits the hours over the two boxes: 100 hours are typed as 4 days and 4 hours, 288 as
        // 12 days and 0 hours. Selecting the old text first makes the digits replace it instead of
        // joining it.
        for (auto [box, value] : {std::pair{length->txtDays(), hours / 24}, std::pair{length->txtTime(), hours % 24}}) {
            box->selectAll();
            QTest::keyClicks(box, QString::number(value));
        }
    }
    // Clicks a check box on its box, as the operator does.
    static void clickBox(QCheckBox* box)
    {
        // A check box reacts on its mark and text, not on the blank space beside them. The default
        // click in the middle of a wide box could miss both, so the click goes 6 pixels from the
        // left edge, at half height.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    QList<qint32> order() const
    {
        // Ids repeat here when a page occurs more than once, so counting the format id gives the
        // number of output pages in the order.
        QList<qint32> ids;
        for (const auto& page : host.m_frame.PageOrder()->pages())
            ids << page->PageID();
        return ids;
    }

    // Declared before the host and so destroyed after it: the folder is removed once the run and
    // its pages are gone.
    QTemporaryDir folder;
    StorageWizardHost host;
    QStringList boxes;
    QStringList questions;
    QString answer;
};

// ---- output format page ----

TEST_F(WizardStoragePages, FormatPageShowsTheFirstOutputWithItsPeriods)
{
    firstRun();
    ASSERT_TRUE(host.forwardTo(WizardPageId::Format));
    FraFormat* page = host.m_format;
    EXPECT_EQ(host.m_run.m_iCurrentOutput, 0);
    EXPECT_EQ(page->txtFormatName()->text(), QStringLiteral("Format A"));
    EXPECT_EQ(page->lblFormatName()->text(), QStringLiteral("Output Name"));
    EXPECT_EQ(page->chkMoreFormats()->text(), QStringLiteral("Setup additional Outputs"));
    EXPECT_FALSE(page->chkMoreFormats()->isChecked());
    EXPECT_TRUE(page->chkMoreFormats()->isEnabled());
    EXPECT_EQ(page->lblFormatDescription()->text(),
              QStringLiteral("You can choose up to 4 formats for this log.  This is format 1.  You can give it a "
                             "name and specify a format per logging period."));
    // Period 0 is production, 1 standard and 2 archive. The format editors and the period lengths
    // are indexed the same way throughout these tests.
    const char* periods[] = {"Production Audio Format", "Standard Audio Format", "Archive Audio Format"};
    for (int p = 0; p < 3; ++p) {
        uFormatEditor* editor = page->FormatEditor(p);
        EXPECT_EQ(editor->PeriodDescription(), QLatin1String(periods[p]));
        EXPECT_EQ(editor->Format(), log().AudioFormat(0)->Period(p)) << p;   // the output's own objects
        EXPECT_FALSE(editor->Locked());
        EXPECT_TRUE(editor->AllowMP3() && editor->AllowWMA() && editor->AllowDelete());
    }
    // The production editor carries its reason text even while it is unlocked, so the text alone
    // says nothing about the lock. Standard has no reason of its own.
    EXPECT_EQ(page->FormatEditor(0)->LockReason(), QStringLiteral("Locked because Logger running"));
    EXPECT_EQ(page->FormatEditor(1)->LockReason(), QString());
    shot(&host.m_frame, "format-first-output");

    // The name box takes its whole text when it gets the focus, so typing replaces it.
    page->txtFormatName()->deselect();
    // A widget gets its focus event only in an active window, and activation may arrive later from
    // the window system, hence the polling. The selection was cleared beforehand, so the selected
    // text can come from nothing but the focus.
    host.m_frame.activateWindow();
    page->txtFormatName()->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(testsupport::pollUntil(
        [&] { return page->txtFormatName()->selectedText() == QStringLiteral("Format A"); }));
}

// Follows the rule that a period can have a format only if the one before it has one. Removing
// production empties and locks standard and archive; adding formats back frees them one step at a
// time. Between these steps the page must refuse to go on, first without a production format and
// later without a name.
TEST_F(WizardStoragePages, NoAudioChainLocksTheLaterPeriodsAndRefusesAnEmptyFirstOutput)
{
    firstRun();
    ASSERT_TRUE(host.forwardTo(WizardPageId::Format));
    FraFormat* page = host.m_format;
    // Kept to tell the forced change on the page from the stored format: the log must still hold
    // this same object until the page is saved.
    const auto keptStandard = log().AudioFormat(0)->Period(1);

    // Production "No Audio": standard and archive follow and are locked, all read "Not Configured".
    QTest::mouseClick(page->FormatEditor(0)->cmdDeleteFormat(), Qt::LeftButton);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(page->FormatEditor(p)->Format()->FormatType(), -1) << p;
        EXPECT_EQ(page->FormatEditor(p)->lblFormatDescription()->text(), QStringLiteral(" Not Configured")) << p;
    }
    // Production stays open although it has no format, otherwise the operator could not add one
    // again.
    EXPECT_FALSE(page->FormatEditor(0)->Locked());
    EXPECT_TRUE(page->FormatEditor(1)->Locked());
    EXPECT_TRUE(page->FormatEditor(2)->Locked());
    EXPECT_FALSE(page->FormatEditor(1)->cmdAddFormat()->isEnabled());
    // The operator's choice is in the output at once; the forced ones only when the page is saved.
    EXPECT_EQ(log().AudioFormat(0)->Period(0)->FormatType(), -1);
    EXPECT_EQ(log().AudioFormat(0)->Period(1), keptStandard);
    shot(&host.m_frame, "format-no-audio");

    host.next();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("You can not continue without a format specified | 48")});
    EXPECT_EQ(host.pageId(), WizardPageId::Format);
    EXPECT_EQ(log().AudioFormat(0)->Period(1), keptStandard);   // a refusal stores nothing

    // A production format again frees standard only; archive waits for a standard format.
    uFormatEditor::setChooserRunner([](frmChooseAudioFormat& chooser) {
        // Finds the list entry by its format type, so the test does not depend on the order of the
        // list. Setting the index in code does not emit activated, which a combo box sends for
        // user choices, so the signal is emitted by hand before OK is pressed.
        chooser.cboAudioFormat()->setCurrentIndex(chooser.model().types.indexOfValue(4));
        emit chooser.cboAudioFormat()->activated(chooser.cboAudioFormat()->currentIndex());
        QTest::mouseClick(chooser.cmdOK(), Qt::LeftButton);
    });
    QTest::mouseClick(page->FormatEditor(0)->cmdAddFormat(), Qt::LeftButton);
    ASSERT_EQ(page->FormatEditor(0)->Format()->FormatType(), 4);
    EXPECT_FALSE(page->FormatEditor(1)->Locked());
    // Archive depends on standard, which still has type -1 at this point, so a production format
    // alone does not free it.
    EXPECT_TRUE(page->FormatEditor(2)->Locked());
    // The text of an empty period depends on production: with a production format it reads "Delete
    // Audio", and without one "Not Configured" as above.
    EXPECT_EQ(page->FormatEditor(1)->lblFormatDescription()->text(), QStringLiteral(" Delete Audio"));
    EXPECT_EQ(page->FormatEditor(2)->lblFormatDescription()->text(), QStringLiteral(" Delete Audio"));
    // The chooser runner is still installed, so this click also picks type 4, and that gives
    // archive the earlier format it was waiting for.
    QTest::mouseClick(page->FormatEditor(1)->cmdAddFormat(), Qt::LeftButton);
    EXPECT_FALSE(page->FormatEditor(2)->Locked());

    // A name of blanks alone is no name.
    page->txtFormatName()->selectAll();
    QTest::keyClicks(page->txtFormatName(), QStringLiteral("   "));
    // Drops the earlier refusal, so the comparison below sees just the message of this step.
    boxes.clear();
    host.next();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("You can not continue without a format name specified | 48")});
    EXPECT_EQ(host.pageId(), WizardPageId::Format);

    // The blanks around the name are deliberate: the check for an empty name ignores blanks, but
    // the stored name keeps them.
    page->txtFormatName()->selectAll();
    QTest::keyClicks(page->txtFormatName(), QStringLiteral(" Main "));
    host.next();
    EXPECT_EQ(host.pageId(), WizardPageId::LogPeriods);
    EXPECT_EQ(log().AudioFormat(0)->FormatName(), QStringLiteral(" Main "));   // stored as typed
    // Now that the page has been left, the output holds the editors' format objects, including
    // those that the locks had forced.
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(log().AudioFormat(0)->Period(p), page->FormatEditor(p)->Format()) << p;
}

// Ticking the box puts one more format page into the order, and unticking takes it out again. The
// log keeps four outputs throughout, so a name typed for a removed page survives.
TEST_F(WizardStoragePages, AdditionalOutputsComeAndGoButTheOutputsStay)
{
    firstRun();
    ASSERT_TRUE(host.forwardTo(WizardPageId::Format));
    FraFormat* page = host.m_format;
    clickBox(page->chkMoreFormats());
    ASSERT_TRUE(page->chkMoreFormats()->isChecked());
    host.next();
    EXPECT_EQ(host.pageId(), WizardPageId::Format);
    // Both outputs are shown by the same page with the same id, so the output index is what proves
    // that the run moved on.
    EXPECT_EQ(host.m_run.m_iCurrentOutput, 1);
    EXPECT_EQ(page->txtFormatName()->text(), QStringLiteral("Format B"));
    EXPECT_TRUE(page->lblFormatDescription()->text().contains(QStringLiteral("This is format 2.")));
    // A zero-based index: 1 stands for the second output, and it falls back to 0 further down when
    // the extra page is removed.
    EXPECT_EQ(host.m_run.m_Logs[1].LastOutputPage, 1);
    // A later output may keep nothing at all.
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(page->FormatEditor(p)->Format()->FormatType(), -1);
    page->txtFormatName()->selectAll();
    QTest::keyClicks(page->txtFormatName(), QStringLiteral("Web"));
    shot(&host.m_frame, "format-second-output");

    // Back shows output 1 with the box ticked; Back again passes the page before.
    host.back();
    EXPECT_EQ(host.m_run.m_iCurrentOutput, 0);
    EXPECT_EQ(page->txtFormatName()->text(), QStringLiteral("Format A"));
    EXPECT_TRUE(page->chkMoreFormats()->isChecked());
    // Next was never pressed on the second output, so going back must have stored the name too.
    EXPECT_EQ(log().AudioFormat(1)->FormatName(), QStringLiteral("Web"));

    // Unticking removes the page of output 2, not the output.
    clickBox(page->chkMoreFormats());
    host.next();
    EXPECT_EQ(host.pageId(), WizardPageId::LogPeriods);
    // Counted in the frame's order: one format page is left for the log.
    EXPECT_EQ(order().count(WizardPageId::Format), 1);
    EXPECT_EQ(host.m_run.m_Logs[1].LastOutputPage, 0);
    EXPECT_EQ(log().OutputFormatCount(), 4);
    EXPECT_EQ(log().AudioFormat(1)->FormatName(), QStringLiteral("Web"));
}

// Each turn ticks the box and goes on, which takes the output index from 0 to 3. There the box
// must be clear and disabled, since the log has four outputs and no fifth to offer.
TEST_F(WizardStoragePages, TheLastOutputOffersNoFurtherOne)
{
    firstRun();
    ASSERT_TRUE(host.forwardTo(WizardPageId::Format));
    FraFormat* page = host.m_format;
    for (int output = 0; output < 3; ++output) {
        ASSERT_TRUE(page->chkMoreFormats()->isEnabled()) << output;
        page->chkMoreFormats()->setChecked(true);
        host.next();
        ASSERT_EQ(host.m_run.m_iCurrentOutput, output + 1);
    }
    EXPECT_FALSE(page->chkMoreFormats()->isChecked());
    EXPECT_FALSE(page->chkMoreFormats()->isEnabled());
    EXPECT_TRUE(page->lblFormatDescription()->text().startsWith(
        QStringLiteral("You can choose up to 4 formats for this log.  This is format 4.")));
    EXPECT_EQ(host.m_run.m_Logs[1].LastOutputPage, 3);
    shot(&host.m_frame, "format-last-output");

    // From the log's review page back into its pages: the last output page shows its own output.
    ASSERT_TRUE(host.forwardTo(WizardPageId::LogComplete));
    // The pages between the review and the format page are passed one at a time, with a limit of
    // eight so that a stuck run ends the loop. Leaving the review page backward sets the output to
    // LastOutputPage, here 3.
    for (int step = 0; step < 8 && host.pageId() != WizardPageId::Format; ++step)
        host.back();
    EXPECT_EQ(host.m_run.m_iCurrentOutput, 3);
    EXPECT_EQ(page->txtFormatName()->text(), QStringLiteral("Format D"));
}

// Adopts a log whose stream is running. The lock applies to its production format alone; standard
// stays open and can still be deleted.
TEST_F(WizardStoragePages, ARecordingLogKeepsItsProductionFormat)
{
    CLog running;
    running.setlogNum(2);
    running.LoadDefaults(LogSettings::All);
    // The number is set again after the defaults are loaded, so it is 2 whatever they put there.
    running.setlogNum(2);
    CStream stream;
    stream.setLogNum(2);
    stream.Running = true;
    // The log and its stream have to be adopted before the order of the run is built from them.
    ASSERT_TRUE(host.m_flow.AdoptLog(running, stream));
    host.m_flow.BuildLogRunOrder();
    host.start();
    ASSERT_TRUE(host.forwardTo(WizardPageId::Format));
    FraFormat* page = host.m_format;
    EXPECT_TRUE(page->FormatEditor(0)->Locked());
    EXPECT_TRUE(page->FormatEditor(0)->lblLockReason()->isVisibleTo(page));
    EXPECT_EQ(page->FormatEditor(0)->lblLockReason()->text(), QStringLiteral("Locked because Logger running"));
    // Written in red on the page as on the editor's own.
    const QImage reason = page->FormatEditor(0)->lblLockReason()->grab().toImage();
    // Counts the clearly red and the clearly dark pixels of the label; blended pixels at the edges
    // of the letters may fall into neither group. More than 20 red ones show that there is red
    // text, and no dark one rules out text in an ordinary dark colour.
    int red = 0, dark = 0;
    for (int y = 0; y < reason.height(); ++y) {
        for (int x = 0; x < reason.width(); ++x) {
            const QColor c = reason.pixelColor(x, y);
            red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
            dark += c.red() < 90 && c.green() < 90 && c.blue() < 90;
        }
    }
    EXPECT_GT(red, 20);
    EXPECT_EQ(dark, 0);
    EXPECT_FALSE(page->FormatEditor(0)->cmdDeleteFormat()->isEnabled());
    EXPECT_FALSE(page->FormatEditor(1)->Locked());
    EXPECT_TRUE(page->FormatEditor(1)->cmdDeleteFormat()->isEnabled());
    shot(&host.m_frame, "format-running-log");
}

// ---- storage period page ----

TEST_F(WizardStoragePages, PeriodsShowTotalsAndStoreCumulativeHours)
{
    firstRun();
    ASSERT_TRUE(host.forwardTo(WizardPageId::LogPeriods));
    FraLogPeriods* page = host.m_periods;
    for (int p = 0; p < 3; ++p) {
        EXPECT_TRUE(page->PeriodLength(p)->isVisibleTo(page)) << p;
        EXPECT_TRUE(page->lblPeriodDesc(p)->isVisibleTo(page)) << p;
    }
    EXPECT_EQ(page->lblTotalLoggingPeriod()->text(), QStringLiteral("Overall Logging Period:"));
    // The total is worked out from the three lengths, so neither a click nor the Tab key may put
    // the cursor into it.
    EXPECT_EQ(page->TotalLength()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(page->TotalLength()->txtDays()->focusPolicy(), Qt::NoFocus);

    // Typed as 2, 12 and 28 days, which makes 42 days or 1008 hours in total.
    typeLength(page->PeriodLength(0), 48);
    typeLength(page->PeriodLength(1), 288);
    typeLength(page->PeriodLength(2), 672);
    EXPECT_FLOAT_EQ(page->TotalLength()->Value(), 1008.0f);
    EXPECT_EQ(page->TotalLength()->txtDays()->text(), QStringLiteral("42"));
    // Each period's disk space is its length at its rate; the total shows their sum.
    double sum = 0;
    for (int p = 0; p < 3; ++p) {
        const double expected = page->PeriodLength(p)->Value() * WizardPeriods::HourDiskSize(log(), p);
        EXPECT_DOUBLE_EQ(page->PeriodLength(p)->DiskSize(), expected) << p;
        sum += expected;
    }
    // With all sizes at zero the comparisons above would hold without proving anything.
    EXPECT_GT(sum, 0);
    // The tolerance is relative to the sum, because adding floating point values in another order
    // can change the last digits.
    EXPECT_NEAR(page->TotalLength()->DiskSize(), sum, sum * 1e-9);
    shot(&host.m_frame, "periods");

    host.next();
    EXPECT_EQ(host.pageId(), WizardPageId::LogHardware);
    // The page shows lengths, while the log stores the hour at which each period ends, counted
    // from the start: 48, then 48 + 288 = 336, then 336 + 672 = 1008.
    EXPECT_EQ(log().StandardHours(), 48);
    EXPECT_EQ(log().ArchiveHours(), 336);
    EXPECT_EQ(log().DeleteHours(), 1008);
}

// Three zero lengths are refused on Next but accepted on Back, so the operator can always leave
// the page backward.
TEST_F(WizardStoragePages, AnEmptyTotalKeepsThePageGoingForwardOnly)
{
    firstRun();
    ASSERT_TRUE(host.forwardTo(WizardPageId::LogPeriods));
    for (int p = 0; p < 3; ++p)
        typeLength(host.m_periods->PeriodLength(p), 0);
    host.next();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("The total logging period must be greater than zero! | 16")});
    EXPECT_EQ(host.pageId(), WizardPageId::LogPeriods);
    // A refusal stores nothing; Back is never refused and writes the lengths as they are.
    EXPECT_EQ(log().DeleteHours(), 1008);
    host.back();
    EXPECT_EQ(host.pageId(), WizardPageId::Format);
    EXPECT_EQ(boxes.size(), 1);
    // The three boundaries are compared as one array, so a failure shows them together. The extra
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ((std::array<qint32, 3>{log().StandardHours(), log().ArchiveHours(), log().DeleteHours()}),
              (std::array<qint32, 3>{0, 0, 0}));
}

// Removing the standard format removes archive as well, which leaves production as the one period
// in use. The lengths of the others must drop to zero and their controls disappear.
TEST_F(WizardStoragePages, PeriodsNoOutputUsesCollapse)
{
    firstRun();
    ASSERT_TRUE(host.forwardTo(WizardPageId::Format));
    // Standard "No Audio" takes archive with it.
    QTest::mouseClick(host.m_format->FormatEditor(1)->cmdDeleteFormat(), Qt::LeftButton);
    EXPECT_EQ(host.m_format->FormatEditor(2)->Format()->FormatType(), -1);
    // The period page follows the formats while the format page is shown.
    EXPECT_DOUBLE_EQ(host.m_periods->PeriodLength(1)->DiskSize(), 0.0);
    host.next();
    ASSERT_EQ(host.pageId(), WizardPageId::LogPeriods);
    FraLogPeriods* page = host.m_periods;
    EXPECT_TRUE(page->PeriodLength(0)->isVisibleTo(page));
    EXPECT_TRUE(page->lblPeriodDesc(0)->isVisibleTo(page));
    for (int p : {1, 2}) {
        EXPECT_FALSE(page->PeriodLength(p)->isVisibleTo(page)) << p;
        EXPECT_FALSE(page->lblPeriodDesc(p)->isVisibleTo(page)) << p;
        EXPECT_FLOAT_EQ(page->PeriodLength(p)->Value(), 0.0f);
    }
    EXPECT_FLOAT_EQ(page->TotalLength()->Value(), 48.0f);
    shot(&host.m_frame, "periods-production-only");
    host.next();
    // Periods of zero length end where the one before them ends, so all three boundaries are 48.
    EXPECT_EQ((std::array<qint32, 3>{log().StandardHours(), log().ArchiveHours(), log().DeleteHours()}),
              (std::array<qint32, 3>{48, 48, 48}));
}

// ---- planner window from the storage period page ----

TEST_F(WizardStoragePages, PlannerWindowOfTheFirstRunChangesTheRunsLogsOnly)
{
    firstRun(3);
    host.m_run.m_Logs[2].Log->setName(QStringLiteral("Two"));
    ASSERT_TRUE(host.forwardTo(WizardPageId::LogPeriods));
    typeLength(host.m_periods->PeriodLength(0), 24);   // the page's lengths reach the planner unsaved

    bool ran = false;
    // Takes the place of showing the window modally and runs inside the button click below, so the
    // captured locals are still alive. The ran flag proves that these checks took place at all.
    FraLogPeriods::setPlannerRunner([&](frmDiskSpaceCalc& window) {
        ran = true;
        uDiskSpaceCalc* planner = window.uDiskSpaceCalc1();
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Disk Space Calculator"));
        EXPECT_EQ(planner->model().LogCount(), 3);
        EXPECT_EQ(planner->EditableLog(), 1);
        EXPECT_TRUE(planner->OtherLogsLocked());
        EXPECT_EQ(planner->Log(1)->StandardHours(), 24);
        // The window keeps the boundaries it was opened with, built from the typed 24 hours and
        // the untouched lengths: 24, 312 and 984.
        EXPECT_EQ(window.SavedStandardHours, 24);
        EXPECT_EQ(window.SavedArchiveHours, 24 + 288);
        EXPECT_EQ(window.SavedDeleteHours, 24 + 288 + 672);
        EXPECT_EQ(window.pos(), host.m_frame.window()->frameGeometry().topLeft() + QPoint(50, 50));
        window.show();
        testsupport::saveScreenshot(&window, QStringLiteral("wizard-storage"), QStringLiteral("planner-window"));
        // The operator moves the current log's boundaries, then the other log's, and saves.
        for (int n : {1, 2}) {
            // The edit goes straight to the planner's copies, past the controls, and so also
            // reaches log 2, which is locked for the operator here.
            CLog& copy = *planner->Log(n);
            copy.setStandardHours(12);
            copy.setArchiveHours(100);
            copy.setDeleteHours(400);
        }
        // Changes made directly on the copies have to be flagged by hand. Without the flag the
        // window would close without a question and nothing would be saved.
        planner->setDataChanged(true);
        answer = QStringLiteral("Save");
        EXPECT_TRUE(window.close());
    });
    QTest::mouseClick(host.m_periods->cmdDiskSpaceCalc(), Qt::LeftButton);
    ASSERT_TRUE(ran);
    // The saved boundaries 12, 100 and 400 come back to the page as lengths: 12, 100 - 12 = 88 and
    // 400 - 100 = 300.
    EXPECT_FLOAT_EQ(host.m_periods->PeriodLength(0)->Value(), 12.0f);
    EXPECT_FLOAT_EQ(host.m_periods->PeriodLength(1)->Value(), 88.0f);
    EXPECT_FLOAT_EQ(host.m_periods->PeriodLength(2)->Value(), 300.0f);
    EXPECT_FLOAT_EQ(host.m_periods->TotalLength()->Value(), 400.0f);
    EXPECT_EQ(log(1).DeleteHours(), 400);
    // Saving merged every setting of the run's own logs; the name stays the run's.
    EXPECT_EQ(log(2).StandardHours(), 12);
    EXPECT_EQ(log(2).Name(), QStringLiteral("Two"));
    // Log 3 was not edited in the planner, so it keeps its 48 hours.
    EXPECT_EQ(log(3).StandardHours(), 48);
}

// Installs no planner runner, so the window runs its real modal loop and the click does not return
// until it closes. The checks therefore have to be queued before the click.
TEST_F(WizardStoragePages, PlannerWindowIsModalUntilItCloses)
{
    firstRun();
    ASSERT_TRUE(host.forwardTo(WizardPageId::LogPeriods));
    bool modal = false;
    auto plannerWindow = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<frmDiskSpaceCalc*>(w); window && window->isVisible())
                return window;
        return static_cast<frmDiskSpaceCalc*>(nullptr);
    };
    // Runs inside the window's own event loop, once it shows.
    QTimer::singleShot(0, [&] {
        // If the window is not found, the flag stays false and the expectation after the click
        // fails.
        if (frmDiskSpaceCalc* window = plannerWindow()) {
            modal = window->isModal() && window->parentWidget() == host.m_frame.window();
            window->close();
        }
    });
    // A window left open would hold the test: close it at a deadline and fail below.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (frmDiskSpaceCalc* window = plannerWindow())
            window->hide();
    });
    guard.start(10000);
    QTest::mouseClick(host.m_periods->cmdDiskSpaceCalc(), Qt::LeftButton);
    EXPECT_TRUE(modal);
    EXPECT_EQ(plannerWindow(), nullptr);
    // Nothing was changed in the planner, so closing it must not ask about saving.
    EXPECT_TRUE(questions.isEmpty());
}

// Edits made in the planner are dropped, but the length typed on the page before it was opened
// must survive.
TEST_F(WizardStoragePages, PlannerWindowClosedUnsavedGivesThePageItsLengthsBack)
{
    firstRun();
    ASSERT_TRUE(host.forwardTo(WizardPageId::LogPeriods));
    typeLength(host.m_periods->PeriodLength(1), 100);
    FraLogPeriods::setPlannerRunner([&](frmDiskSpaceCalc& window) {
        window.uDiskSpaceCalc1()->Log(1)->setStandardHours(5);
        window.uDiskSpaceCalc1()->setDataChanged(true);
        answer = QStringLiteral("Don't Save");
        EXPECT_TRUE(window.close());
    });
    QTest::mouseClick(host.m_periods->cmdDiskSpaceCalc(), Qt::LeftButton);
    EXPECT_EQ(questions.size(), 1);
    const float expected[] = {48, 100, 672};
    for (int p = 0; p < 3; ++p)
        EXPECT_FLOAT_EQ(host.m_periods->PeriodLength(p)->Value(), expected[p]) << p;
    // The log holds the page's own lengths although the page was never left: 48, 48 + 100 = 148
    // and 148 + 672 = 820. The 5 hours set in the planner appear nowhere.
    EXPECT_EQ((std::array<qint32, 3>{log().StandardHours(), log().ArchiveHours(), log().DeleteHours()}),
              (std::array<qint32, 3>{48, 148, 820}));
}

// The planner shows logger 1 from its recorder next to log 2 from the run. Saving must reach the
// recording log directly, without waiting for the wizard to finish, and must not mix the two logs.
TEST_F(WizardStoragePages, PlannerWindowOfTheAddLogRunChangesAnotherRunningLogAtOnce)
{
    // Logger 1 records; the run adds logger 2, whose log window is loaded already.
    auto recorder = std::make_unique<CLogRecorder>();
    // Shared with the recorder, so the test can still look at the log after the recorder has moved
    // into the host.
    auto runningLog = std::make_shared<CLog>();
    runningLog->setlogNum(1);
    runningLog->LoadDefaults(LogSettings::All);
    runningLog->setlogNum(1);
    runningLog->setName(QStringLiteral("Breakfast"));
    auto runningStream = std::make_shared<CStream>();
    runningStream->setLogNum(1);
    runningStream->setLogPath(folder.filePath(QStringLiteral("Logger1")));
    recorder->setLog(runningLog);
    recorder->setStream(runningStream);
    int periodChanges = 0;
    QObject::connect(runningLog.get(), &CLog::PeriodChange, [&] { ++periodChanges; });
    host.m_recorders[1] = std::move(recorder);
    // Two loaded logs but a recorder for number 1 alone, so asking the host for recorder 2 gives
    // null.
    host.m_loadedLogs = 2;

    CLog added;
    added.setlogNum(2);
    added.LoadDefaults(LogSettings::All);
    added.setlogNum(2);
    CStream addedStream;
    addedStream.setLogNum(2);
    addedStream.setLogPath(folder.filePath(QStringLiteral("Logger2")));
    ASSERT_TRUE(host.m_flow.AdoptLog(added, addedStream));
    host.m_flow.BuildLogRunOrder();
    host.start();
    ASSERT_TRUE(host.forwardTo(WizardPageId::LogPeriods));

    FraLogPeriods::setPlannerRunner([&](frmDiskSpaceCalc& window) {
        uDiskSpaceCalc* planner = window.uDiskSpaceCalc1();
        // A failed ASSERT leaves just this function, not the whole test, so the checks after the
        // click still run.
        ASSERT_EQ(planner->model().LogCount(), 2);
        EXPECT_EQ(planner->Log(1)->Name(), QStringLiteral("Breakfast"));
        EXPECT_EQ(planner->EditableLog(), 2);
        planner->Log(1)->setDeleteHours(2000);
        planner->setDataChanged(true);
        answer = QStringLiteral("Save");
        EXPECT_TRUE(window.close());
    });
    QTest::mouseClick(host.m_periods->cmdDiskSpaceCalc(), Qt::LeftButton);
    EXPECT_EQ(runningLog->DeleteHours(), 2000);
    EXPECT_EQ(runningLog->Name(), QStringLiteral("Breakfast"));
    // Tested as more than zero, because one save may raise the signal several times.
    EXPECT_GT(periodChanges, 0);   // the recorder hears of it
    // The run's own log took its own copy back, nothing of logger 1.
    EXPECT_EQ(log(2).DeleteHours(), 1008);
}

// ---- disk space review page ----

class WizardStorageReview : public WizardStoragePages {
protected:
    void SetUp() override
    {
        // The base must come first, as it installs the handlers and the log folder that the run
        // below depends on.
        WizardStoragePages::SetUp();
        firstRun(2);
        host.m_run.m_Logs[2].Log->setName(QStringLiteral("Two"));
        // Walks through the pages of both logs, since the review page comes after them.
        ASSERT_TRUE(host.forwardTo(WizardPageId::DiskSpaceCalc));
        // Borrowed from the review page, which lives as long as the host.
        planner = host.m_review->uDiskSpaceCalc1();
        // The logs' drive, looked up off the event loop, with its capacity the bars are drawn on.
        ASSERT_TRUE(testsupport::pollUntil(
            [this] { return planner->model().sDrive() != QLatin1String(DiskSpacePlannerModel::kUnknownDrive); }, 30000));
    }
    // Opens the in-place editor of log 1's production period as a double click on its block does.
    void openEditor()
    {
        QWidget* area = planner->picSliders();
        // Coordinates in the model are 15 times finer than the pixels of the widget. A production
        // block from 1500 to 4500 has its middle at 3000, so the click lands at pixel 200. The bar
        // must already be laid out on a known drive, which SetUp waits for.
        const PlannedLog& bar = planner->model().DriveLogs().at(0);
        const QPoint at((bar.Left + bar.ProductionEnd) / 2 / 15, (bar.Top + bar.Bottom) / 2 / 15);
        // A plain click goes first, as a double click with the mouse also begins with one.
        QTest::mouseClick(area, Qt::LeftButton, {}, at);
        QTest::mouseDClick(area, Qt::LeftButton, {}, at);
    }
    uDiskSpaceCalc* planner = nullptr;
};

// Leaving the page in either direction without edits must neither ask nor change anything.
TEST_F(WizardStorageReview, ShowsEveryLogAndAsksNothingWithoutChanges)
{
    EXPECT_EQ(host.m_review->lblPrompt()->text(),
              QStringLiteral("You can now review your logging periods in relation to disk space."));
    EXPECT_EQ(planner->model().LogCount(), 2);
    EXPECT_EQ(planner->Log(2)->Name(), QStringLiteral("Two"));
    EXPECT_FALSE(planner->DataChanged());
    // No single log is singled out here: -1 goes with the other logs being unlocked, so both can
    // be edited. In the planner window the current log is the editable one.
    EXPECT_EQ(planner->EditableLog(), -1);
    EXPECT_FALSE(planner->OtherLogsLocked());
    shot(&host.m_frame, "review");
    // Back leads to the last log's review page, the first Next returns to this page and the second
    // leaves it for the finish page.
    host.back();
    host.next();
    host.next();
    EXPECT_EQ(host.pageId(), WizardPageId::Finish);
    EXPECT_TRUE(questions.isEmpty());
}

// The capacity box's sunken frame shows all four edges on the white page: its light right and
// bottom edges stand on the planner's own face colour, not on the page's white.
TEST_F(WizardStorageReview, TheCapacityBoxShowsItsWholeFrame)
{
    auto* box = planner->findChild<QLabel*>(QStringLiteral("lblDiskSpace"));
    ASSERT_TRUE(box);
    // One picture of the whole frame, so that the pixels just outside the box are in it. The
    // format without transparency makes the colours directly comparable.
    const QImage image = host.m_frame.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect r(box->mapTo(&host.m_frame, QPoint(0, 0)), box->size());
    // The right and bottom of a QRect are the last pixels inside it. One pixel further on is the
    // first outside the box, which is what the comparisons below need.
    const QPoint middleRight(r.right(), r.center().y()), middleBottom(r.center().x(), r.bottom());
    EXPECT_NE(image.pixelColor(middleRight), image.pixelColor(middleRight + QPoint(1, 0))) << "right edge";
    EXPECT_NE(image.pixelColor(middleBottom), image.pixelColor(middleBottom + QPoint(0, 1))) << "bottom edge";
    EXPECT_NE(image.pixelColor(middleRight + QPoint(1, 0)), QColor(Qt::white)) << "the face beside it";
}

// The three answers run one after the other on the same wizard, so their order counts. Cancel
// stays on the page, Don't Save leaves it backward, and Save comes last because it is the one that
// changes the logs.
TEST_F(WizardStorageReview, TheQuestionsAnswers)
{
    struct Case {
        const char* answer;
        bool forward;
        qint32 page;        // shown afterwards
        qint32 standard;    // log 1's StandardHours afterwards
    };
    const Case cases[] = {
        {"Cancel", true, WizardPageId::DiskSpaceCalc, 48},
        {"Don't Save", false, WizardPageId::LogComplete, 48},
        {"Save", true, WizardPageId::Finish, 30},
    };
    for (const Case& c : cases) {
        // Needed after Don't Save, which left the run on the page before the review.
        if (host.pageId() != WizardPageId::DiskSpaceCalc) {
            ASSERT_TRUE(host.forwardTo(WizardPageId::DiskSpaceCalc));
        }
        for (int n : {1, 2}) {
            planner->Log(n)->setStandardHours(30);
            // The copies are renamed so that the checks at the end can tell whether more than the
            // period boundaries was taken over.
            planner->Log(n)->setName(QStringLiteral("planner copy"));
        }
        planner->setDataChanged(true);
        questions.clear();
        answer = QLatin1String(c.answer);
        c.forward ? host.next() : host.back();
        EXPECT_EQ(questions, QStringList{QStringLiteral("Do you want to save your changes to the logs? | Save Log "
                                                        "Period Changes? | left:Don't Save,right:default:Save,"
                                                        "right:Cancel | 32")})
            << c.answer;
        EXPECT_EQ(host.pageId(), c.page) << c.answer;
        // Both logs stay at 48 hours until Save, which brings the 30 hours back to each of them.
        for (int n : {1, 2})
            EXPECT_EQ(log(n).StandardHours(), c.standard) << c.answer << " log " << n;
        if (host.pageId() == WizardPageId::DiskSpaceCalc) {
            EXPECT_TRUE(planner->DataChanged()) << c.answer;   // Cancel keeps the planner's edits
        }
    }
    // Only the boundaries came back.
    EXPECT_EQ(log(1).Name(), QStringLiteral("Logger Number 1"));
    EXPECT_EQ(log(2).Name(), QStringLiteral("Two"));
    // The archive boundary was not touched in the planner and keeps its default of 336, even
    // though the standard boundary moved from 48 to 30.
    EXPECT_EQ(log(1).ArchiveHours(), 336);
}

// While the in-place editor is open, Enter and Escape belong to it and must not press the frame's
// buttons. Once it closes, the frame has to take the keys back.
TEST_F(WizardStorageReview, EnterAndEscapeReachTheInPlaceEditor)
{
    struct Case {
        Qt::Key key;
        qint32 standard;   // in the planner's copy after the edit
    };
    for (const Case& c : {Case{Qt::Key_Return, 72}, Case{Qt::Key_Escape, 72}}) {
        openEditor();
        uLogLength* editor = planner->periodEditor();
        ASSERT_TRUE(editor->isVisible());
        // The frame gives up its default and cancel buttons while the editor is open; otherwise
        // the key would move or end the run instead of closing the editor.
        EXPECT_FALSE(host.m_frame.Default());
        EXPECT_FALSE(host.m_frame.Cancel());
        shot(&host.m_frame, "review-in-place-edit");
        // The editor opens on 48 hours, that is 2 days and 0 hours. Replacing the days with 3 and
        // pressing Return gives 3 * 24 = 72.
        editor->txtDays()->selectAll();
        QTest::keyClicks(editor->txtDays(), QStringLiteral("3"));
        QTest::keyClick(editor->txtDays(), c.key);
        EXPECT_FALSE(editor->isVisible());
        // The key went to the editor: the run is still on the review page.
        EXPECT_EQ(host.pageId(), WizardPageId::DiskSpaceCalc);
        // Looks at the planner's copy, because the run's own log does not change before the page
        // is left with Save.
        EXPECT_EQ(planner->model().DriveLogs().at(0).Log->StandardHours(), c.standard);
        EXPECT_TRUE(host.m_frame.Default());
        EXPECT_TRUE(host.m_frame.Cancel());
    }
    // Afterwards Enter presses Next again.
    answer = QStringLiteral("Save");
    // The edits mark the planner as changed, so this Next asks its question, and the answer has to
    // be set beforehand. Save then carries the 72 hours into the run's log.
    QTest::keyClick(planner->picSliders(), Qt::Key_Return);
    EXPECT_EQ(host.pageId(), WizardPageId::Finish);
    EXPECT_EQ(log(1).StandardHours(), 72);
}

}  // namespace
