// The setup wizard window: its runs and their orders and texts, the finish options of the add-log
// run, its keys and close box, the cancel that stores nothing and the logic-card run that stores
// the units alone. The window runs modally as in the program; each test drives it from inside.
#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/options/core/cbackup.h"
#include "capture/wizard/core/wizardpageids.h"
#include "capture/wizard/windows/frahardwarecards.h"
#include "capture/wizard/windows/frmwizard.h"
#include "platform/errors/raisederror.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/settingskeys.h"
#include "shared/logtypes/chardwareline.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "testsupport/screenshots.h"
#include "testsupport/testsandbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kCapture = SettingsKeys::kCaptureKey;

// The store is one object for the whole process, so what a run writes stays visible to later runs
// until a key is deleted. That is why the fixture, and one loop below, empty it first.
platform::RegistryStore& store() { return platform::RegistryStore::instance(); }

// Gives the identifiers in the order the run will show them, which is not numeric: page 10 comes
// before page 9 in the log runs.
QList<qint32> orderIds(frmWizard& w)
{
    QList<qint32> ids;
    for (const auto& page : w.MainAVWizard->PageOrder()->pages())
        ids << page->PageID();
    return ids;
}

qint32 shownId(frmWizard& w)
{
    // With no current page the result is -1. No page compared with here has that number, so a
    // check fails with a readable value instead of following a null pointer.
    const auto page = w.MainAVWizard->CurrentPage();
    return page ? page->PageID() : -1;
}

// The frame numbers its buttons 1 for Close, 2 for Back and 3 for Next. These three helpers are
// the one place in the tests that depends on that numbering.
QPushButton* nextButton(frmWizard& w) { return w.MainAVWizard->navButton(3); }
QPushButton* backButton(frmWizard& w) { return w.MainAVWizard->navButton(2); }
QPushButton* closeButton(frmWizard& w) { return w.MainAVWizard->navButton(1); }

// Presses Next until the finish page is shown or a page keeps the operator; the pages shown.
QList<qint32> nextToFinish(frmWizard& w, int maxPresses = 80)
{
    // The page shown at the start is not listed, but the finish page is. Starting on page 3 of the
    // order 0, 3, 5, 99, two presses give {5, 99}. The press limit ends the loop even if the pages
    // never lead to the finish page.
    QList<qint32> shown;
    for (int i = 0; i < maxPresses && shownId(w) != WizardPageId::Finish; ++i) {
        // A page that refuses to be left stays the current page object, so comparing the objects
        // before and after the press detects it. Nothing is added to the list for such a press.
        const auto before = w.MainAVWizard->CurrentPage();
        QTest::mouseClick(nextButton(w), Qt::LeftButton);
        if (w.MainAVWizard->CurrentPage() == before)
            break;
        shown << shownId(w);
    }
    return shown;
}

// Starts a run (which shows the window modally) and drives it once it is up. A run the driver
// left open is cancelled through the close box, so a failed step never leaves the test waiting.
template <typename Result>
Result runWizard(frmWizard& w, const std::function<Result()>& start, const std::function<void()>& drive)
{
    // The timer has to be queued before start() is called, because start() blocks in the modal
    // loop and that loop is what fires it. The driver is captured by value: a refused run returns
    // at once, and the timer then fires after this function and its parameters are gone. Naming
    // the window as context drops the call if the window is destroyed first.
    QTimer::singleShot(0, &w, [&w, drive] {
        drive();
        // A failed ASSERT inside the driver leaves only the driver, so control still arrives here
        // and the modal loop can end.
        if (w.isVisible())
            w.close();
    });
    return start();
}

// Calls without a template argument land here, since Result cannot be deduced from a lambda. The
// dummy int lets runs without a result share the same driving code.
void runWizard(frmWizard& w, const std::function<void()>& start, const std::function<void()>& drive)
{
    runWizard<int>(w, [&] { start(); return 0; }, drive);
}

// Gives each test new folders, an empty SOFTWARE key, the unit table in its reset state and
// message boxes that answer themselves. The prompts are kept so that a test can report why a page
// held it back.
class FrmWizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_data = testsupport::makeTempFolder(QStringLiteral("data"));
        qputenv("ARVO_CAPTURE_DATA", QFile::encodeName(m_data));
        m_logs = testsupport::makeTempFolder(QStringLiteral("logs"));
        store().deleteKey(QStringLiteral("SOFTWARE"));
        // The unit table is shared by the whole process too, and the logic card test changes unit
        // 1 in place. Without the reset that change would reach whichever test runs next.
        HardwareAPI::ResetTable();
        m_boxes.clear();
        // A real box would wait for a person and block the modal run. The handler captures the
        // fixture, so it must not outlive it; TearDown removes it.
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int style, const QString&) {
            m_boxes << prompt;
            // The first button of the box answers.
            switch (style & 7) {
            // The low three bits of the style hold the button set, and icon flags lie above them.
            // A Yes/No box with an exclamation icon has the style 4 + 48 = 52, and 52 & 7 gives 4,
            // which is vbYesNo. OK and OK/Cancel boxes fall to the default.
            case vbYesNo:
            case vbYesNoCancel: return int(vbYes);
            case vbAbortRetryIgnore: return int(vbAbort);
            case vbRetryCancel: return int(vbRetry);
            default: return int(vbOK);
            }
        });
        // This second kind of box is answered with a button's caption, not a numeric code. Its
        // prompts go into the same list.
        GeneralUtilities::SetMessageBoxHandler([this](const QString& prompt, const QStringList& buttons,
                                                      const QString&, int) {
            m_boxes << prompt;
            return MessageBoxes::defaultButtonCaption(buttons);
        });
    }
    void TearDown() override
    {
        // Empty handlers replace the lambdas that point at this fixture, which is destroyed right
        // after TearDown.
        MessageBoxes::SetMsgBoxHandler({});
        GeneralUtilities::SetMessageBoxHandler({});
    }

    // A log as the main window hands it to the add-log and edit-log runs.
    void makeLog(int n, CLog& log, CStream& stream)
    {
        // The defaults come first so that the number and name set after them stand.
        log.LoadDefaults(LogSettings::All);
        log.setlogNum(qint16(n));
        log.setName(QStringLiteral("Logger %1").arg(n));
        stream.setLogNum(qint16(n));
        stream.LoadDefaults();
        // The folder is set after the stream's defaults for the same reason, and it keeps the
        // files of a committed log inside the test's own folder.
        stream.setLogPath(m_logs + QStringLiteral("/Logger%1").arg(n));
    }

    QString m_data;
    QString m_logs;
    QStringList m_boxes;
};

// One table drives all four kinds of run. Each case only looks at the welcome page and is then
// closed by runWizard, so none of them commits.
TEST_F(FrmWizardTest, WindowAndTheTextsOfEachRun)
{
    struct Case {
        const char* name;
        std::function<void(frmWizard&)> start;
        // The two fields ending in Start hold only the beginning of a text and are compared with
        // startsWith; the headlines and the key must match in full.
        QString welcomeHeadline, welcomeTextStart, finishHeadline, finishTextStart, skipKey;
        QList<qint32> order;
    };
    CLog log;
    CStream stream;
    makeLog(2, log, stream);
    // In the orders, 0 is the welcome page and 99 the finish page. Page 13, the silence alarm, is
    // registered with the log pages but is in none of these starting orders. The add-log and
    // edit-log runs share one skip key, while the logic card run is expected to show the add-log
    // headlines under a key of its own.
    const Case cases[] = {
        {"firstrun", [](frmWizard& w) { w.StartMainWizard(); }, "Brindle Arvo Capture v4",
         "This setup wizard will guide you through the process of configuring an Arvo v4 Capture", "Setup Complete",
         "Arvo Capture is now setup and ready to run.\n\nAs mentioned at the start, any of these settings can be "
         "altered from",
         "", {0, 2, 3, 5, 6, 7, 8, 10, 9, 11, 12, 14, 16, 17, 99}},
        {"addlog",
         [&](frmWizard& w) {
             // A throwaway flag is enough, because a cancelled run never writes to it.
             bool start = false;
             w.StartAddLogWizard(log, stream, start);
         },
         "Create a New Log", "The setup wizard will guide you through the process of configuring a new log.\n\n",
         "Finished", "The new log configuration is complete. \nYou can edit these settings at any time by clicking",
         kCapture + "\\Wizards\\AddLog", {0, 7, 8, 10, 9, 11, 12, 14, 16, 99}},
        {"editlog", [&](frmWizard& w) { w.StartEditLogWizard(log, stream); }, "Edit Log Settings",
         "The setup wizard will guide you through the process of modifying an existing log.", "Finished",
         "You have finished editing for the settings for this log.", kCapture + "\\Wizards\\AddLog",
         {0, 7, 8, 10, 9, 11, 12, 14, 16, 99}},
        {"logiccard", [](frmWizard& w) { w.StartLICWizard(); }, "Create a New Log",
         "The setup wizard will guide you through the process of configuring a new log.", "Finished",
         "The new log configuration is complete.", kCapture + "\\Wizards\\LIC", {0, 3, 5, 99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case keeps the run state of one kind of run out of the next.
        frmWizard w;
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Arvo Capture v4 Setup Wizard"));
        EXPECT_FALSE(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_TRUE(w.windowFlags() & Qt::WindowCloseButtonHint);
        // The expectations sit inside the driver and would be skipped silently if the window never
        // came up. The flag turns that into a failure.
        bool checked = false;
        runWizard(w, [&] { c.start(w); }, [&] {
            checked = true;
            EXPECT_TRUE(w.isVisible());
            EXPECT_TRUE(w.isModal());
            EXPECT_EQ(w.MainAVWizard->WelcomeHeadline(), c.welcomeHeadline);
            EXPECT_TRUE(w.MainAVWizard->WelcomeText().startsWith(c.welcomeTextStart))
                << w.MainAVWizard->WelcomeText().toStdString();
            EXPECT_EQ(w.MainAVWizard->FinishHeadline(), c.finishHeadline);
            EXPECT_TRUE(w.MainAVWizard->FinishText().startsWith(c.finishTextStart))
                << w.MainAVWizard->FinishText().toStdString();
            EXPECT_EQ(w.MainAVWizard->SkipIntroRegKey(), c.skipKey);
            EXPECT_EQ(orderIds(w), c.order);
            EXPECT_EQ(shownId(w), WizardPageId::Welcome);
            // The window fits the frame, which sits in its top left corner, and keeps its size.
            EXPECT_EQ(w.MainAVWizard->pos(), QPoint(0, 0));
            EXPECT_EQ(w.size(), w.MainAVWizard->size());
            // A fixed size shows as equal minimum and maximum sizes.
            EXPECT_EQ(w.minimumSize(), w.maximumSize());
            EXPECT_FALSE(w.fraFinishOptions->isVisible());
            testsupport::saveScreenshot(&w, QStringLiteral("FrmWizard"), QString::fromLatin1(c.name) + "-welcome");
        });
        EXPECT_TRUE(checked);
        // showRun() sets the cancelled state before the window opens, and only Close on the finish
        // page clears it.
        EXPECT_TRUE(w.Cancelled());
    }
}

TEST_F(FrmWizardTest, FirstRunTakesItsLogFoldersFromTheBaseFolderAndShowsTheCardPagesEnd)
{
    frmWizard w;
    runWizard(w, [&] { w.StartMainWizard(); }, [&] {
        EXPECT_EQ(w.Run().m_sBaseLogPath, CStream::BaseLogPath());
        ASSERT_TRUE(w.Streams(1));
        EXPECT_EQ(w.Streams(1)->LogPath(), CStream::BaseLogPath() + QStringLiteral("/Logger1"));
        EXPECT_EQ(w.Run().m_iLogCount, 1);
        // Zero marks a run that was not started for one given log. The finish options need a
        // number of at least 1, besides the add-log kind.
        EXPECT_EQ(w.Run().m_iEditLogNum, 0);
        // With the starting order 0, 2, 3, 5 this takes three presses. The limit of 20 makes a
        // page that refuses to be left end in the failed ASSERT below, not in an endless loop.
        for (int i = 0; i < 20 && shownId(w) != WizardPageId::HardwareComplete; ++i)
            QTest::mouseClick(nextButton(w), Qt::LeftButton);
        ASSERT_EQ(shownId(w), WizardPageId::HardwareComplete);
        EXPECT_EQ(w.MainAVWizard->Headline(), QStringLiteral("Hardware Interface Cards"));
        EXPECT_EQ(w.MainAVWizard->SubHeadline(), QStringLiteral("Configuration Complete"));
        // The labels are found by object name anywhere below the window, so the names must stay as
        // they are for this test. A null result is caught before any of the three is used.
        auto* instruct = w.findChild<QLabel*>(QStringLiteral("lblLICCompleteInstruct"));
        auto* label18 = w.findChild<QLabel*>(QStringLiteral("Label18"));
        auto* complete = w.findChild<QLabel*>(QStringLiteral("lblLICComplete"));
        ASSERT_TRUE(instruct && label18 && complete);
        EXPECT_EQ(instruct->text(), QStringLiteral("The next stage is to configure the logs."));
        EXPECT_EQ(label18->text(), QStringLiteral("Click Next to Continue"));
        EXPECT_EQ(complete->text(), QStringLiteral("Hardware Card Setup is now complete."));
        EXPECT_TRUE(instruct->isVisible());
        testsupport::saveScreenshot(&w, QStringLiteral("FrmWizard"), QStringLiteral("firstrun-page5"));
    });
    EXPECT_TRUE(w.Cancelled());
}

TEST_F(FrmWizardTest, AddLogRunForLogger3ShowsItsPagesAndAsksWhetherToStartTheLog)
{
    // Close on the finish page returns True and hands over the box; the caller's flag starts as
    // the opposite so a copy that was not made shows.
    for (const bool tick : {true, false}) {
        SCOPED_TRACE(tick);
        // SetUp runs once per test, not once per pass. Without this the second pass would find the
        // Logger3 key left by the first, and its check would prove nothing.
        store().deleteKey(QStringLiteral("SOFTWARE"));
        CLog log;
        CStream stream;
        makeLog(3, log, stream);
        frmWizard w;
        bool startLog = !tick;
        const bool finished = runWizard<bool>(w, [&] { return w.StartAddLogWizard(log, stream, startLog); }, [&] {
            EXPECT_EQ(orderIds(w), (QList<qint32>{0, 7, 8, 10, 9, 11, 12, 14, 16, 99}));
            QTest::mouseClick(nextButton(w), Qt::LeftButton);
            ASSERT_EQ(shownId(w), WizardPageId::LogName);
            EXPECT_EQ(w.MainAVWizard->Headline(), QStringLiteral("Logger 3"));
            // The name page counts the run's log up as it is entered.
            if (!w.IsPlaceholder(WizardPageId::LogName)) {
                EXPECT_EQ(w.Run().m_iCurrentLog, 3);
            }
            // The returned list is not needed here. If a page holds the run back, the next check
            // fails and prints the collected prompts, which may tell the reason.
            nextToFinish(w);
            ASSERT_EQ(shownId(w), WizardPageId::Finish) << m_boxes.join('\n').toStdString();
            EXPECT_TRUE(w.fraFinishOptions->isVisible());
            // At 15 twips to a pixel, the design position 2400, 3800 becomes pixel 160, 253;
            // integer division drops the fraction of 253.33.
            EXPECT_EQ(w.fraFinishOptions->geometry().topLeft(), QPoint(2400 / 15, 3800 / 15));
            // Over the finish page, above the button band.
            EXPECT_TRUE(w.rect().contains(w.fraFinishOptions->geometry()));
            EXPECT_LT(w.fraFinishOptions->geometry().bottom(), w.MainAVWizard->navBand()->geometry().top());
            EXPECT_EQ(w.chkStartLog->text(), QStringLiteral("Start the Log Immediately"));
            EXPECT_TRUE(w.chkStartLog->isChecked());
            if (tick)
                testsupport::saveScreenshot(&w, QStringLiteral("FrmWizard"), QStringLiteral("addlog-finish"));
            // A check box reacts only to clicks on its indicator or text, and the layout may
            // stretch the widget beyond both. The click therefore goes 5 pixels from the left edge
            // at half height, not to the centre of the widget.
            if (!tick)
                QTest::mouseClick(w.chkStartLog, Qt::LeftButton, {}, QPoint(5, w.chkStartLog->height() / 2));
            EXPECT_EQ(w.chkStartLog->isChecked(), tick);
            // Close on the finish page commits the run and hides the window before the click
            // returns, so runWizard finds nothing left to close.
            QTest::mouseClick(closeButton(w), Qt::LeftButton);
        });
        EXPECT_TRUE(finished);
        EXPECT_EQ(startLog, tick);
        EXPECT_FALSE(w.isVisible());
        // The commit stored logger 3 alone.
        EXPECT_TRUE(store().keyExists(kCapture + QStringLiteral("\\Logger3")));
        EXPECT_FALSE(store().keyExists(kCapture + QStringLiteral("\\Logger1")));
        // The commit writes to disk as well as to the store: the log's settings file lies in the
        // folder that makeLog gave the stream.
        EXPECT_TRUE(QFile::exists(m_logs + QStringLiteral("/Logger3/Arvo.ini")));
    }
}

TEST_F(FrmWizardTest, AddLogCloseBeforeTheFinishPageCancelsAndLeavesTheFlag)
{
    // Both starting values are tried, since a flag that was wrongly overwritten could match one of
    // them by chance. The store needs no clearing between passes because a cancelled pass must
    // leave it empty.
    for (const bool flag : {true, false}) {
        SCOPED_TRACE(flag);
        CLog log;
        CStream stream;
        makeLog(3, log, stream);
        frmWizard w;
        bool startLog = flag;
        const bool finished = runWizard<bool>(w, [&] { return w.StartAddLogWizard(log, stream, startLog); }, [&] {
            QTest::mouseClick(nextButton(w), Qt::LeftButton);
            ASSERT_EQ(shownId(w), WizardPageId::LogName);
            QTest::mouseClick(closeButton(w), Qt::LeftButton);
        });
        EXPECT_FALSE(finished);
        EXPECT_EQ(startLog, flag);
        EXPECT_TRUE(w.Cancelled());
        EXPECT_FALSE(store().keyExists(kCapture));
    }
}

TEST_F(FrmWizardTest, BackFromTheFinishPageHidesTheFinishOptions)
{
    CLog log;
    CStream stream;
    makeLog(3, log, stream);
    frmWizard w;
    bool startLog = false;
    runWizard<bool>(w, [&] { return w.StartAddLogWizard(log, stream, startLog); }, [&] {
        nextToFinish(w);
        ASSERT_EQ(shownId(w), WizardPageId::Finish);
        ASSERT_TRUE(w.fraFinishOptions->isVisible());
        // Leaving the finish page by Back goes through the window's save handler, which hides the
        // options. Next loads the page again and the load handler shows them again, so both
        // directions are checked.
        QTest::mouseClick(backButton(w), Qt::LeftButton);
        EXPECT_EQ(shownId(w), WizardPageId::LogComplete);
        EXPECT_FALSE(w.fraFinishOptions->isVisible());
        testsupport::saveScreenshot(&w, QStringLiteral("FrmWizard"), QStringLiteral("addlog-back-from-finish"));
        QTest::mouseClick(nextButton(w), Qt::LeftButton);
        EXPECT_EQ(shownId(w), WizardPageId::Finish);
        EXPECT_TRUE(w.fraFinishOptions->isVisible());
        // The close box cancels even on the finish page, unlike the frame's Close button, so the
        // run still counts as cancelled below.
        w.close();
    });
    EXPECT_TRUE(w.Cancelled());
}

TEST_F(FrmWizardTest, EditLogRunShowsNoFinishOptionsAndSavesOnClose)
{
    CLog log;
    CStream stream;
    makeLog(2, log, stream);
    frmWizard w;
    const bool finished = runWizard<bool>(w, [&] { return w.StartEditLogWizard(log, stream); }, [&] {
        nextToFinish(w);
        ASSERT_EQ(shownId(w), WizardPageId::Finish);
        // This run has a log number of at least 1 just as the add-log run has, so only the kind of
        // run keeps the options hidden.
        EXPECT_FALSE(w.fraFinishOptions->isVisible());
        testsupport::saveScreenshot(&w, QStringLiteral("FrmWizard"), QStringLiteral("editlog-finish"));
        QTest::mouseClick(closeButton(w), Qt::LeftButton);
    });
    EXPECT_TRUE(finished);
    EXPECT_TRUE(store().keyExists(kCapture + QStringLiteral("\\Logger2")));
    // The edit works on copies: the caller's objects change only through the commit's hand-over.
    EXPECT_EQ(w.Logs(2)->logNum(), 2);
    // Comparing addresses shows that the run holds an object of its own, even though the log
    // number is the same.
    EXPECT_NE(w.Logs(2).get(), &log);
}

TEST_F(FrmWizardTest, LogNumbersBeyondTheRunsTableAreRefused)
{
    CLog log;
    CStream stream;
    makeLog(WizardLimits::MaxLogs + 1, log, stream);
    frmWizard w;
    bool startLog = false;
    bool shown = false;
    const bool finished =
        runWizard<bool>(w, [&] { return w.StartAddLogWizard(log, stream, startLog); }, [&] { shown = w.isVisible(); });
    // The run is refused before the modal loop starts, so the driver has not run yet and its timer
    // is still queued.
    EXPECT_FALSE(finished);
    // This call needs no driver of its own: if the window did open, the timer still queued from
    // the call above would fire in its loop and close it.
    EXPECT_FALSE(w.StartEditLogWizard(log, stream));
    EXPECT_FALSE(startLog);
    // Lets the queued timer fire while the window and the flag it writes to still exist.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown) << "the window was shown for a number beyond the table";

    struct Index {
        int index;
        bool valid;
    };
    // Both ends of the range are tried with their neighbours outside it. A valid number without a
    // log, such as the highest one here, gives a null pointer and not an error.
    for (const Index c : {Index{0, false}, Index{1, true}, Index{WizardLimits::MaxLogs, true},
                          Index{WizardLimits::MaxLogs + 1, false}, Index{-1, false}}) {
        SCOPED_TRACE(c.index);
        if (c.valid) {
            EXPECT_NO_THROW(w.Logs(c.index));
            EXPECT_NO_THROW(w.Streams(c.index));
        } else {
            // EXPECT_THROW sees only the type of an exception, so the number 9 has to be read in a
            // catch block.
            try {
                w.Logs(c.index);
                ADD_FAILURE() << "no error";
            } catch (const RaisedError& e) {
                EXPECT_EQ(e.Number, 9);
            }
            EXPECT_THROW(w.Streams(c.index), RaisedError);
        }
    }
    // The window's first log exists from the start.
    EXPECT_TRUE(w.Logs(1));
}

TEST_F(FrmWizardTest, KeysReachTheFramesButtonsAndTheCloseBoxCancels)
{
    CLog log;
    CStream stream;
    makeLog(2, log, stream);
    frmWizard w;
    const bool finished = runWizard<bool>(w, [&] { return w.StartEditLogWizard(log, stream); }, [&] {
        // Enter presses the frame's Next.
        QTest::keyClick(&w, Qt::Key_Return);
        EXPECT_EQ(shownId(w), WizardPageId::LogName);
        // Without the frame's cancel role Escape reaches the window, which does nothing with it.
        w.MainAVWizard->setCancel(false);
        // With the default role off as well, Enter also gets through to the window's
        // keyPressEvent. That accepts both keys and does not pass them to QDialog, which would
        // close the window on Escape.
        w.MainAVWizard->setDefault(false);
        QTest::keyClick(&w, Qt::Key_Escape);
        QTest::keyClick(&w, Qt::Key_Return);
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(shownId(w), WizardPageId::LogName);
        // The close box ends the run as a cancel.
        w.close();
        // The run ends inside close(), so the window is already hidden while the driver is still
        // running.
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_FALSE(finished);
    EXPECT_TRUE(w.Cancelled());
    EXPECT_FALSE(store().keyExists(kCapture));
}

TEST_F(FrmWizardTest, ACancelOnEveryPageOfTheFirstRunStoresNothing)
{
    // The whole key is exported as text, so a single comparison notices any value added, changed
    // or removed.
    const QString before = store().exportKey(QStringLiteral("SOFTWARE"));
    QList<qint32> visited;
    // Each pass opens a new window, presses Next one time more than the pass before and cancels
    // there: no press cancels on page 0, one on page 2, two on page 3. The loop ends once the
    // presses reach the finish page; 60 is only an upper bound.
    for (int presses = 0; presses < 60; ++presses) {
        SCOPED_TRACE(presses);
        frmWizard w;
        bool atFinish = false;
        runWizard(w, [&] { w.StartMainWizard(); }, [&] {
            for (int i = 0; i < presses && shownId(w) != WizardPageId::Finish; ++i)
                QTest::mouseClick(nextButton(w), Qt::LeftButton);
            atFinish = shownId(w) == WizardPageId::Finish;
            if (!atFinish) {
                visited << shownId(w);
                QTest::mouseClick(closeButton(w), Qt::LeftButton);
            }
        });
        if (atFinish)
            break;
        EXPECT_TRUE(w.Cancelled());
        // An ASSERT is used because later passes compare with the same export, and one stored
        // value would make all of them fail.
        ASSERT_EQ(store().exportKey(QStringLiteral("SOFTWARE")), before);
        // The store is not the only place a commit could write to, so the backup, the log folder
        // and the data folder are checked too.
        EXPECT_FALSE(QFileInfo::exists(CBackup::DefaultPath()));
        EXPECT_FALSE(QFileInfo::exists(CStream::BaseLogPath() + QStringLiteral("/Logger1")));
        EXPECT_FALSE(QFileInfo::exists(m_data + QStringLiteral("/Directory")));
    }
    // Every page of the order was left by a cancel once.
    for (const qint32 id : {0, 2, 3, 5, 6, 7, 8, 10, 9, 12, 14, 16, 17})
        EXPECT_TRUE(visited.contains(id)) << id;
}

TEST_F(FrmWizardTest, LogicCardRunStoresTheUnitsAlone)
{
    HardwareAPI::Unit(1).CardType = 5;   // joystick port: the wizard offers no 8255 cards
    HardwareAPI::Unit(1).Lines[1].Description = QStringLiteral("Mic live");
    frmWizard w;
    QList<qint32> shown;
    runWizard(w, [&] { w.StartLICWizard(); }, [&] {
        // The run works on a copy of the units, taken when it starts, so unit 1 had to be set up
        // before that. Units count from 1 and the run's array from 0.
        EXPECT_EQ(w.Run().m_HardwareCards[0].CardType, 5);
        // The card page starts at "Disabled" for every unit; the operator picks the joystick again.
        QTest::mouseClick(nextButton(w), Qt::LeftButton);
        ASSERT_EQ(shownId(w), WizardPageId::HardwareCards);
        // The cast gives null if another kind of page stands under this identifier, and the test
        // then stops before touching the combo box.
        auto* cards = dynamic_cast<FraHardwareCards*>(w.Page(WizardPageId::HardwareCards));
        ASSERT_NE(cards, nullptr);
        // The entry is chosen by its stored card type, so the test does not depend on its position
        // in the list.
        cards->cboHWDevType[0]->setCurrentIndex(cards->cboHWDevType[0]->findData(5));
        // The card page is put in front because nextToFinish() leaves out the page it starts on.
        shown = QList<qint32>{WizardPageId::HardwareCards} + nextToFinish(w);
        ASSERT_EQ(shownId(w), WizardPageId::Finish);
        EXPECT_FALSE(w.fraFinishOptions->isVisible());
        QTest::mouseClick(closeButton(w), Qt::LeftButton);
    });
    EXPECT_FALSE(w.Cancelled());
    EXPECT_TRUE(shown.contains(WizardPageId::HardwareCards));
    EXPECT_TRUE(shown.contains(WizardPageId::HardwareComplete));
    const QString unit1 = kCapture + QStringLiteral("\\HardwareCards\\1");
    // A missing value becomes an empty variant, which reads as 0, so the comparison with 5 fails
    // plainly.
    EXPECT_EQ(store().value(unit1, QStringLiteral("CardType")).value_or(QVariant()).toInt(), 5);
    EXPECT_FALSE(store().value(kCapture, QStringLiteral("LogCount")).has_value());
    // The window creates log 1 when it is built, so the run does hold a log here. The absent key
    // shows that the commit passed it over.
    EXPECT_FALSE(store().keyExists(kCapture + QStringLiteral("\\Logger1")));
    EXPECT_FALSE(store().keyExists(kCapture + QStringLiteral("\\EmailAlertSettings")));
    EXPECT_FALSE(store().value(kCapture, QStringLiteral("SystemDirectory")).has_value());
    EXPECT_FALSE(QFileInfo::exists(CStream::BaseLogPath() + QStringLiteral("/Logger1")));
}

}  // namespace

namespace {

TEST_F(FrmWizardTest, ALogTheRunAddsRecordsTheNamedLinesOfTheUnitsInUse)
{
    frmWizard w;
    // Log 1 comes with the window, before any unit is set: it records no line.
    ASSERT_TRUE(w.Logs(1));
    EXPECT_FALSE(w.Logs(1)->HardwareLines(0)->IsLogged());
    HardwareUnit& unit1 = w.Run().m_HardwareCards[0];
    unit1.CardType = 5;
    unit1.Lines[1].Description = QStringLiteral("Mic live");
    unit1.Lines[3].Description = QStringLiteral("Phone");
    // The named lines are taken over by a hook that runs while the log is being added, so the
    // units must be filled in before this call.
    ASSERT_EQ(w.Flow().AddWizardLog(), 2);
    const auto log2 = w.Logs(2);
    ASSERT_TRUE(log2);
    const struct {
        int index;
        bool logged;
    } lines[] = {{0, true}, {1, false}, {2, true}, {3, false}, {100, false}};
    for (const auto& l : lines) {
        SCOPED_TRACE(l.index);
        EXPECT_EQ(log2->HardwareLines(l.index)->IsLogged(), l.logged);
    }
    // Adding log 2 must not change the lines of a log that already existed.
    EXPECT_FALSE(w.Logs(1)->HardwareLines(0)->IsLogged());
}

}  // namespace
