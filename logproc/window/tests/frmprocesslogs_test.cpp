// The log processor's window offscreen: its two layouts, sizes, captions, the closing question.
#include "logproc/window/frmprocesslogs.h"

#include "logproc/core/logprocessor.h"
#include "platform/clock/clock.h"
#include "platform/registry/registrystore.h"
#include "platform/widgetry/generalutilities.h"
#include "testsupport/screenshots.h"
#include "testsupport/textfit.h"
#include "testsupport/testsandbox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Runs the real engine and window against a simulated clock and settings written to the registry
// store, so that passes and timers advance without waiting. The fixture resets the clock, the
// capture settings and the message box handler around each test, and drive moves time on until a
// condition holds. Some tests let the engine run a pass; others emit its signals directly to put
// the window into a layout. Questions go to a handler that records the prompt and supplies the
// answer.
void screenshot(QWidget& w, const QString& state)
{
    testsupport::saveScreenshot(&w, QStringLiteral("frmProcessLogs"), state);
}

// Each round delivers pending events, tests the condition and then advances the clock by 100 ms.
// The bound is inclusive: maxMs 300 gives rounds at 0, 100, 200 and 300, so up to 400 ms of
// simulated time pass before the last test.
bool drive(const std::function<bool()>& cond, int maxMs)
{
    for (int t = 0; t <= maxMs; t += 100) {
        QCoreApplication::processEvents();
        if (cond())
            return true;
        platform::Clock::advance(100);
    }
    return cond();
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Simulated time starts at the present moment and then moves when drive advances it.
        platform::Clock::setSimulated(QDateTime::currentDateTime());
        // Loggers left by an earlier test go first; a LogCount of 0 then makes a pass end with "NO
        // LOGS FOUND!".
        platform::RegistryStore::instance().deleteKey("SOFTWARE\\Window\\Capture");
        platform::RegistryStore::instance().setValue("SOFTWARE\\Window\\Capture", "LogCount", 0);
    }
    void TearDown() override
    {
        platform::Clock::setSystem();
        // The handlers set in the tests capture local variables by reference, so none may remain
        // once the test body has ended.
        GeneralUtilities::SetMessageBoxHandler({});
    }
    LogProcCommandLine cmd() const { return LogProcCommandLine::parse(QStringList{"/KEEPALIVE", "/SILENT", "SOFTWARE\\Window\\Capture"}); }
};

}  // namespace

TEST_F(WindowTest, FinishedLayoutIsFixedInSize)
{
    // Declared before the window, the engine is destroyed after it, and the window's pointer stays
    // valid throughout.
    LogProcessor engine(cmd());
    FrmProcessLogs w(&engine);
    w.show();
    engine.start();
    // The text arrives only after the engine's timers have run, so simulated time has to pass
    // first.
    ASSERT_TRUE(drive([&] { return engine.allDoneText() == "NO LOGS FOUND!"; }, 3000));
    EXPECT_EQ(w.windowTitle(), "Log Processor");
    EXPECT_FALSE(w.ProcessorActive());
    EXPECT_TRUE(w.picDone()->isVisible());
    EXPECT_FALSE(w.fraActive()->isVisible());
    EXPECT_EQ(w.lblAllDone()->text(), "NO LOGS FOUND!");
    EXPECT_TRUE(w.cmdRestart()->isEnabled());
    EXPECT_EQ(w.minimumSize(), QSize(532, 200));   // 7980 x 3000 twips at 15 a pixel
    EXPECT_EQ(w.maximumSize(), QSize(532, 200));
    EXPECT_EQ(w.lblAllDone()->font().pointSizeF(), 20.25);
    // The text stands in the middle of the white picture, the restart button in its corner.
    testsupport::settleLayout(&w);
    const QPoint labelCentre = w.lblAllDone()->geometry().center();
    // One pixel of tolerance covers the rounding of a centre in an even width.
    EXPECT_NEAR(labelCentre.x(), w.picDone()->rect().center().x(), 1);
    EXPECT_EQ(w.lblAllDone()->alignment(), Qt::AlignCenter);
    // QRect::right() is the last pixel inside, hence the 1 added before the margin to reach the
    // full width.
    EXPECT_EQ(w.cmdRestart()->geometry().right() + 1 + w.picDone()->layout()->contentsMargins().right(), w.picDone()->width());
    screenshot(w, "finished");
}

TEST_F(WindowTest, WorkingLayoutColumnsAndFreeSize)
{
    LogProcessor engine(cmd());
    FrmProcessLogs w(&engine);
    w.show();
    // Emitting the signal by hand brings up the working page without a log to process; the
    // engine's own state is not changed by it.
    emit engine.layoutChanged(true);
    EXPECT_TRUE(w.ProcessorActive());
    EXPECT_TRUE(w.fraActive()->isVisible());
    EXPECT_FALSE(w.picDone()->isVisible());
    const QStringList headers{"Log Name", "Log Time", "Action Time", "Action", "Efficiency"};
    for (int c = 0; c < headers.size(); ++c)
        EXPECT_EQ(w.lvwItems()->headerItem()->text(c), headers[c]);
    EXPECT_TRUE(w.lvwItems()->isColumnHidden(4));
    // 2540 twips each where the list has room; in the window's design size the four columns
    // share the list's width: the empty list scrolls nowhere.
    testsupport::settleLayout(&w);
    int total = 0;
    for (int c = 0; c < 4; ++c)
        total += w.lvwItems()->columnWidth(c);
    // The sum may not exceed the viewport, or the sideways bar tested next would be needed.
    EXPECT_LE(total, w.lvwItems()->viewport()->width());
    EXPECT_FALSE(w.lvwItems()->horizontalScrollBar()->isVisible());
    EXPECT_EQ(w.prgFile()->maximum(), 100);
    EXPECT_EQ(w.prgLog()->maximum(), 100);
    // The finished layout had fixed the size in the constructor, so this shows that the limits
    // were lifted again.
    EXPECT_EQ(w.maximumSize().width(), WindowSizeLimiter::kNoMaximum);
    // Four design widths need 676 pixels; this window is wide enough for them, and the columns
    // stop at 169 instead of sharing the rest.
    w.resize(900, 700);
    EXPECT_EQ(w.size(), QSize(900, 700));
    testsupport::settleLayout(&w);
    EXPECT_EQ(w.lvwItems()->columnWidth(0), 169);   // 2540 twips
    emit engine.currentFileChanged("100000A.wav - 12/12/2026 10:00");
    emit engine.fileProgressChanged(40);
    EXPECT_EQ(w.lblCurrentFile()->text(), "100000A.wav - 12/12/2026 10:00");
    EXPECT_EQ(w.prgFile()->value(), 40);
    screenshot(w, "working");
}

// Started by the capture program (/SILENT) the processor works in the background: its window opens
// minimised without taking the focus, and a pass's layout changes do not bring it up over the
// capture program's main window. Started by a person, it opens as designed.
TEST_F(WindowTest, StartedByTheCaptureProgramTheWindowStaysMinimised)
{
    for (const bool background : {true, false}) {
        SCOPED_TRACE(background ? "in the background" : "by a person");
        LogProcessor engine(cmd());
        FrmProcessLogs w(&engine);
        // The command line is the same in both rounds, so the argument given here is what makes
        // the difference.
        w.Open(background);
        engine.start();
        // Both directions are tried, because either change would bring a minimised window up if it
        // were not in the background.
        emit engine.layoutChanged(true);
        emit engine.layoutChanged(false);
        ASSERT_TRUE(drive([&] { return engine.allDoneText() == "NO LOGS FOUND!"; }, 3000));
        EXPECT_EQ(w.isMinimized(), background);
        EXPECT_EQ(w.testAttribute(Qt::WA_ShowWithoutActivating), background);
        EXPECT_TRUE(w.isVisible());
    }
}

TEST_F(WindowTest, ClosingAsksOnlyDuringWork)
{
    LogProcessor engine(cmd());
    FrmProcessLogs w(&engine);
    QStringList asked;
    QString answer = "No";
    // The handler stands in for the real box, which would block the test in its own event loop.
    GeneralUtilities::SetMessageBoxHandler([&](const QString& prompt, const QStringList&, const QString&, int) {
        asked << prompt;
        return answer;
    });
    w.show();
    // Waiting between passes: closes at once and says "IDLE".
    QStringList sent;
    // Connected before the start, so no message of the pass is missed.
    QObject::connect(&engine, &LogProcessor::messageSent, [&](const QString& t) { sent << t; });
    engine.start();
    ASSERT_TRUE(drive([&] { return engine.isWaiting(); }, 3000));
    EXPECT_TRUE(w.close());
    // The handler would have recorded a prompt, so an empty list proves that no question was
    // asked.
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(engine.isUnloaded());
    EXPECT_TRUE(sent.contains("IDLE"));
}

TEST_F(WindowTest, ClosingDuringWorkAsksAndStopsAtTheNextTick)
{
    // Many hours and one step a tick keep the list preparation running.
    auto& store = platform::RegistryStore::instance();
    const QString root = testsupport::makeTempFolder("closing");
    const QString logPath = root + "/Busy";
    QDir().mkpath(logPath);
    {
        QFile ini(logPath + "/Arvo.ini");
        ini.open(QIODevice::WriteOnly);
        ini.write("[General]\r\nName=Busy\r\n[LogSettings]\r\nSegmentsPerHour=60\r\n[LogicLines]\r\n");
    }
    // The day is padded to two digits, giving 30 folders from 20240101 to 20240130, each with a
    // subfolder 1000.
    for (int d = 0; d < 30; ++d)
        QDir().mkpath(logPath + QString("/202401%1/1000").arg(d + 1, 2, 10, QLatin1Char('0')));
    store.setValue("SOFTWARE\\Window\\Capture\\Logger1", "LogPath", logPath);
    store.setValue("SOFTWARE\\Window\\Capture\\Logger1", "Enabled", -1);
    store.setValue("SOFTWARE\\Window\\Capture", "LogCount", 1);
    // With one hour prepared at a time, the engine is still working when the window is closed
    // below.
    store.setValue("SOFTWARE\\Brindle\\Arvo v4\\Log Processor", "PrepareHoursPerPing", 1);

    LogProcessor engine(cmd());
    FrmProcessLogs w(&engine);
    QStringList asked;
    QString answer = "No";
    GeneralUtilities::SetMessageBoxHandler([&](const QString& prompt, const QStringList&, const QString&, int) {
        asked << prompt;
        return answer;
    });
    QStringList sent;
    QObject::connect(&engine, &LogProcessor::messageSent, [&](const QString& t) { sent << t; });
    w.show();
    engine.start();
    // The question is asked only during work, so the test waits until the engine reports that it
    // is active.
    ASSERT_TRUE(drive([&] { return engine.ProcessorActive(); }, 3000));
    EXPECT_TRUE(w.fraActive()->isVisible());
    // The refused event makes close() return false, whichever answer was given.
    EXPECT_FALSE(w.close());
    EXPECT_EQ(asked, QStringList{"Are you sure you want to close the Log Processor?"});
    // The condition is never true, so this merely lets 400 ms pass, time enough for a wrongly
    // accepted close to show.
    drive([] { return false; }, 300);
    EXPECT_FALSE(engine.isUnloaded());   // "No" changes nothing

    // The handler reads this variable by reference, so the next question gets the new answer.
    answer = "Yes";
    EXPECT_FALSE(w.close());   // never closed at once
    EXPECT_FALSE(engine.isUnloaded());
    // The confirmed close takes effect on a later timer tick, so the engine unloads only once time
    // moves on.
    ASSERT_TRUE(drive([&] { return engine.isUnloaded(); }, 500));
    EXPECT_TRUE(sent.contains("IDLE"));
    // This value lies outside the key that SetUp deletes, and would otherwise slow the engine in
    // later tests.
    store.deleteValue("SOFTWARE\\Brindle\\Arvo v4\\Log Processor", "PrepareHoursPerPing");
}
