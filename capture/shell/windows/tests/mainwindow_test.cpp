// The main window offscreen: load on an empty store, the lock, closing and the order of the unload.
#include "capture/shell/app/captureprogram.h"
#include "capture/engine/clogrecorder.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "capture/engine/hardware/hardwaremanager.h"
#include "capture/engine/hardware/windows/frmhardwaremanager.h"
#include "capture/shell/audio/windows/monitorpanel.h"
#include "shared/general/settingskeys.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/messagehandler.h"
#include "capture/shell/core/programsettings.h"
#include "capture/shell/core/shellstate.h"
#include "capture/shell/core/systemlock.h"
#include "capture/shell/windows/captureoptionshost.h"
#include "capture/shell/windows/frmavcapture.h"
#include "capture/shell/windows/frmerrmsg.h"
#include "capture/shell/windows/frmpassword.h"
#include "capture/shell/windows/logcontrolslot.h"
#include "capture/shell/windows/mainstatusbar.h"
#include "capture/shell/logwindow/windows/frmlogcontrol.h"
#include "platform/widgetry/windows/linelistview.h"
#include "capture/shell/logwindow/windows/levelmeterbar.h"
#include "demo/demolog.h"
#include "platform/clock/clock.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "capture/shell/windows/tests/freshcaptureprogram.h"
#include "shared/logmodel/cstream.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/widgetry/windows/themeicons.h"
#include "platform/winmsg/messagewindow.h"
#include "shared/general/lockpassword.h"
#include "shared/logmodel/clog.h"
#include "testsupport/polling.h"
#include "testsupport/screenshots.h"
#include "testsupport/testsandbox.h"
#include "testsupport/textfit.h"

#include <QAction>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTimeZone>
#include <QListWidget>

#include <gtest/gtest.h>

namespace {

using namespace SettingsKeys;

// The main window settled at its font and at one 25 % larger, for `check` to look at each time
// (given the font and its scale); it keeps the larger font.
template <typename Check>
void atItsFontAndLarger(frmAVCapture& w, Check check)
{
    // The base font is read once, so the second pass scales the original and not the result of the
    // first: 10 pt gives 10, then 12.5.
    const QFont font = w.font();
    for (const double scale : {1.0, 1.25}) {
        QFont larger = font;
        larger.setPointSizeF(font.pointSizeF() * scale);
        w.setFont(larger);
        testsupport::settleLayout(&w);
        check(larger, scale);
    }
}

// Gives the tests a freshly reset program and stands in for both kinds of message box. The
// handlers record the prompt in boxes and answer at once, so a test runs without a user and can
// check which questions came up, and how often.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetCaptureProgram();
        MessageBoxes::SetMsgBoxHandler([this](const QString& prompt, int style, const QString&) {
            boxes << prompt;
            // The low three bits of the style select the buttons. As in the Windows message box
            // constants, 4 is Yes/No and is answered with 7, No; other boxes get 1, OK.
            return (style & 7) == 4 ? 7 : 1;
        });
        GeneralUtilities::SetMessageBoxHandler([this](const QString& prompt, const QStringList&, const QString&, int) {
            boxes << prompt;
            // Read through this at the moment the box comes up, so a test can change the answer
            // between two attempts.
            return customAnswer;
        });
    }
    void TearDown() override
    {
        // Both handlers capture this fixture, which is gone after the test, so they must not stay
        // installed.
        MessageBoxes::SetMsgBoxHandler({});
        GeneralUtilities::SetMessageBoxHandler({});
        ErrorList::resetInstance();
        platform::WaveDevices::useDefaultDeclarations();
    }
    QStringList boxes;
    // The default answer declines to quit; a test that wants the close to go through sets another
    // one first.
    QString customAnswer = QStringLiteral("Don't Stop the Logs");
};

TEST_F(MainWindowTest, LoadsWithOneDisabledLogAndUnloadsInOrder)
{
    // Stands in for the log processor and has to exist before the program starts, so that the text
    // sent during the unload finds a receiver.
    platform::MessageWindow logProcessor(QStringLiteral("Log Processor"));
    QStringList received;
    QObject::connect(&logProcessor, &platform::MessageWindow::textReceived, [&](const QString& t) { received << t; });
    {
        // The program lives in its own block, so the checks of stored values and of the received
        // text further down run after it has been destroyed.
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        w.show();
        EXPECT_EQ(w.windowTitle(), "Brindle Ltd. Arvo Capture v4");
        // No log count is stored after the reset, so the one log here comes from the program's own
        // start; the end of the test checks that the count was written back as 1.
        ASSERT_EQ(w.Logs().GetLogCount(), 1);
        EXPECT_FALSE(w.Logs().GetLogRecorder(1)->Stream()->Enabled());
        EXPECT_FALSE(w.menuAction("mnuFileRemoveLogs")->isEnabled());
        EXPECT_EQ(w.statusPanel(1)->text(), "System Unlocked");
        EXPECT_TRUE(w.MsgHandler()->isListening());
        // The monitor panel stands above the log windows: the window is tall enough for both.
        testsupport::settleLayout(&w);
        auto* mdi = w.findChild<QMdiArea*>();
        ASSERT_NE(mdi, nullptr);
        ASSERT_NE(w.MonitorPanelWidget(), nullptr);
        EXPECT_GE(w.MonitorPanelWidget()->height(), w.MonitorPanelWidget()->sizeHint().height());
        // At the window's font and 25 % larger: the window grows with its bars and panel.
        atItsFontAndLarger(w, [&](const QFont&, double scale) {
            for (QMdiSubWindow* sub : mdi->subWindowList())
                EXPECT_TRUE(mdi->viewport()->rect().contains(sub->geometry()))
                    << "a log window is cut at " << scale << ": " << sub->geometry().height() << " px in "
                    << mdi->viewport()->height();
            EXPECT_FALSE(mdi->verticalScrollBar()->isVisible()) << scale;
        });
        // The helper leaves the window at the larger font; going back to the default font gives
        // the screenshot its usual size.
        w.setFont(QFont());
        testsupport::settleLayout(&w);
        testsupport::saveScreenshot(&w, "frmAVCapture", "empty-store");
        // Closing with no log recording needs no confirmation.
        w.close();
        EXPECT_TRUE(w.isUnloaded());
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    }
    // The text may arrive after the unload has returned, so the test polls for it. Comparing the
    // whole list afterwards also shows that nothing else was sent before it.
    ASSERT_TRUE(testsupport::pollUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList{"SHUTDOWN"});
    EXPECT_EQ(RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, kCalibrationKey, "BufferRatio", {}), "0.25");
    // The fallback of -1 differs from the expected value, so a value that was not written fails
    // the check instead of passing as 0.
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kCaptureKey, "ClientError", -1), 0);
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kCaptureKey, "LogCount", -1), 1);
    EXPECT_TRUE(ShellState::ShuttingDown());
}

// Two logs recording a tone: their meters move, their recent events show, and the lock leaves
// them recording; the window is shot unlocked and locked, at both fonts.
TEST_F(MainWindowTest, TwoRecordingLogsMoveTheirMetersUnlockedAndLocked)
{
    using platform::Clock;
    // SetUp has already declared a single tone input; resetting again replaces that list with the
    // devices this test needs, before the program is built.
    testsupport::resetCaptureProgram(QStringLiteral("in:tone:440,880;out:sink"));
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    const QString base = testsupport::makeTempFolder(QStringLiteral("two-logs")) +
                         QStringLiteral("/Station Archive/Audio Logs");
    const char* names[] = {"Morning Show", "News and Travel"};
    // Log numbers start at 1 and the names array at 0, hence names[n - 1].
    for (int n = 1; n <= 2; ++n) {
        const QString folder = base + QStringLiteral("/") + QLatin1String(names[n - 1]);
        ASSERT_TRUE(QDir().mkpath(folder));
        CLog log;
        log.LoadDefaults(LogSettings::All);
        log.setName(QLatin1String(names[n - 1]));
        log.setlogNum(qint16(n));
        DemoLog::setOutputs(log, {DemoLog::wavFormat(44100, 2)});
        ASSERT_TRUE(DemoLog::saveAutostartLog(log, folder, 44100, 2));
    }
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LogCount"), 2);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0);
    Clock::setTimeZone(QTimeZone::utc());
    // The clock is set before the program is built, so that the load already sees the simulated
    // time.
    Clock::setSimulated(QDateTime(QDate(2026, 12, 15), QTime(9, 59, 50), QTimeZone::utc()));
    ShellState::setSwitches(CaptureCommandLine::parse(QStringLiteral("/DISABLETIMERS")));
    {
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load()) << w.Errors().text().toStdString();
        w.show();
        ASSERT_EQ(w.Logs().GetLogCount(), 2);
        QList<frmLogControl*> windows;
        for (int n = 1; n <= 2; ++n) {
            ASSERT_TRUE(w.Logs().GetLogRecorder(qint16(n))->Stream()->Running) << "log " << n;
            // The logs hand out their control through an interface; the cast reaches the slot that
            // owns the real window and gives null if another kind of control is installed.
            auto* slot = dynamic_cast<LogControlSlot*>(w.Logs().GetLogControlFormByLogger(qint16(n)));
            ASSERT_NE(slot, nullptr);
            windows << slot->Form();
            ASSERT_NE(windows.last(), nullptr);
        }
        // Audio flows on the simulated clock until both meters show the tone.
        const auto metersUp = [&] {
            // One channel still at zero in either log is enough to keep the loop running.
            for (frmLogControl* l : windows)
                if (l->nctLeftVol->Level() <= 0 || l->nctRightVol->Level() <= 0)
                    return false;
            return true;
        };
        // At most 300 steps of 100 ms, or 30 simulated seconds. Events are handled after each step
        // so that the work due at the new time is done before the clock moves on; the check after
        // the loop tells success from running out of steps.
        for (int step = 0; step < 300 && !metersUp(); ++step) {
            Clock::advance(100);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        ASSERT_TRUE(metersUp());
        for (frmLogControl* l : windows)
            EXPECT_GE(l->lstLogData->count(), 1);
        // At the window's font and 25 % larger the log windows grow with it and lie in bands one
        // window high, in an area as tall as the bands: nothing cut, no gap, nothing to scroll.
        atItsFontAndLarger(w, [&](const QFont& larger, double scale) {
            // The expected size is worked out from the font itself and not from a window, so both
            // log windows are held to the same outside measure.
            const QSize logWindow = frmLogControl::SizeAt(larger);
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(windows[i]->size(), logWindow) << scale;
                // The parent widget is the sub-window in the area, and it must match the log
                // window's size exactly, with no frame around it. With a height of 200, log 1
                // starts at y 0 and log 2 at y 200.
                EXPECT_EQ(windows[i]->parentWidget()->geometry(), QRect(QPoint(0, i * logWindow.height()), logWindow))
                    << scale << " log " << i + 1;
            }
            // The height allows no slack, two log windows exactly, while the width is one pixel
            // more than a log window.
            EXPECT_EQ(w.mdiArea()->viewport()->size(), QSize(logWindow.width() + 1, 2 * logWindow.height())) << scale;
            EXPECT_FALSE(w.mdiArea()->verticalScrollBar()->isVisible()) << scale;
        });
        w.setFont(QFont());
        testsupport::settleLayout(&w);
        testsupport::saveScreenshot(&w, "frmAVCapture", "two-recording");

        // This click lands on the panel's text; the lock test further down clicks the picture
        // beside it, so both ways of locking are covered.
        QTest::mouseClick(w.statusPanel(1), Qt::LeftButton);
        ASSERT_TRUE(w.Lock().isLocked());
        for (int n = 1; n <= 2; ++n)
            EXPECT_TRUE(w.Logs().GetLogRecorder(qint16(n))->Stream()->Running) << "log " << n;
        testsupport::saveScreenshot(&w, "frmAVCapture", "two-recording-locked");
        // The window is locked and both logs are recording, yet a system shutdown is accepted; an
        // operator's close is refused in either state, as other tests here check.
        EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
    }
    // Neither SetUp nor TearDown puts back the clock, the switches or the environment variable, so
    // without these lines the tests that follow would run with them.
    Clock::setSystem();
    ShellState::setSwitches(CaptureCommandLine());
    qunsetenv("ARVO_NO_ALSA_CARDS");
}

TEST_F(MainWindowTest, WindowCommandsTileInRowsOrInColumns)
{
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.resize(900, 700);
    w.show();
    QMdiArea* mdi = w.mdiArea();
    // Plain widgets can be resized, unlike the log window the load brings, so tiling is checked
    // with both kinds side by side.
    for (int i = 0; i < 2; ++i) {
        QMdiSubWindow* sub = mdi->addSubWindow(new QWidget);
        sub->resize(200, 150);
        sub->show();
    }
    // The same order as Arrange uses, creation order, and hidden windows are left out as they are
    // there; any other order would compare positions with the wrong neighbour.
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* sub : mdi->subWindowList(QMdiArea::CreationOrder))
        if (sub->isVisible())
            windows << sub;
    ASSERT_GE(windows.size(), 2);
    const struct {
        const char* entry;
        bool rows;
    } cases[] = {{"mnuWindowTileHoriz", true}, {"mnuWindowTileVert", false}, {"mnuWindowTileHoriz", true}};
    // Rows come a second time to check the change back from columns, whose sizes differ; the
    // screenshot after the loop therefore shows rows.
    for (const auto& c : cases) {
        w.menuAction(c.entry)->trigger();
        // Read again after each command, because the expected spans refer to the area as it is
        // once the windows have been arranged.
        const QRect area = mdi->viewport()->rect();
        // Each window starts where the one before ends; a resizable one spans the area across.
        int along = 0;
        for (QMdiSubWindow* sub : windows) {
            const QRect g = sub->geometry();
            // Equal minimum and maximum sizes mark a window that cannot be resized, the same test
            // Arrange makes. Its position is still checked, its span across is not.
            const bool fixed = sub->minimumSize() == sub->maximumSize();
            if (c.rows) {
                EXPECT_EQ(g.left(), 0) << c.entry;
                EXPECT_EQ(g.top(), along) << c.entry;
                if (!fixed) {
                    EXPECT_EQ(g.width(), area.width()) << c.entry;
                }
                // QRect::bottom() is top + height - 1: a window at 0 with height 150 has its
                // bottom at 149, so the next one must start at 150.
                along = g.bottom() + 1;
            } else {
                EXPECT_EQ(g.top(), 0) << c.entry;
                EXPECT_EQ(g.left(), along) << c.entry;
                if (!fixed) {
                    EXPECT_EQ(g.height(), area.height()) << c.entry;
                }
                along = g.right() + 1;
            }
        }
    }
    testsupport::saveScreenshot(&w, "frmAVCapture", "tiled-in-rows");
    w.close();
}

TEST_F(MainWindowTest, LockRefusesCloseAndFreezesMenus)
{
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    // The first status panel shows the lock state's picture beside its text; a click on the
    // picture locks, as the menu command does.
    QLabel* picture = w.StatusBarPanels().LockPicture();
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->isVisible());
    EXPECT_EQ(w.StatusBarPanels().LockImageKey(), "UNLOCKED");
    // The icon is rendered at the size of the picture on show, so the images are compared pixel by
    // pixel whatever size the status bar chose.
    EXPECT_EQ(picture->pixmap().toImage(), ThemeIcons::icon(ThemeIcons::kUnlock).pixmap(picture->pixmap().size()).toImage());
    EXPECT_LT(picture->geometry().right(), w.statusPanel(1)->geometry().left()) << "the picture stands before the text";
    QTest::mouseClick(picture, Qt::LeftButton);
    ASSERT_TRUE(w.Lock().isLocked());
    EXPECT_EQ(w.statusPanel(1)->text(), "System Locked");
    EXPECT_EQ(w.StatusBarPanels().LockImageKey(), "LOCKED");
    EXPECT_EQ(picture->pixmap().toImage(), ThemeIcons::icon(ThemeIcons::kLock).pixmap(picture->pixmap().size()).toImage());
    for (const char* name : {"mnuFileAddLog", "mnuFileRemoveLogs", "mnuExit", "mnuSettings", "mnuHelp", "mnuFileDirMan"})
        EXPECT_FALSE(w.menuAction(name)->isEnabled()) << name;
    // These two entries stay usable while locked; without the second the menu would offer no way
    // to unlock.
    EXPECT_TRUE(w.menuAction("mnuFileViewErrorLog")->isEnabled());
    EXPECT_TRUE(w.menuAction("mnuFileSysLock")->isEnabled());
    EXPECT_EQ(w.menuAction("mnuFileSysLock")->text(), "Unlock &System");
    EXPECT_TRUE(w.Logs().GetLogRecorder(1)->LogLocked());
    testsupport::saveScreenshot(&w, "frmAVCapture", "locked");

    // close() returns false because the window refuses the close event, and the recorded prompt
    // shows that the lock was the reason, not the question about recording logs.
    EXPECT_FALSE(w.close());
    EXPECT_FALSE(w.isUnloaded());
    EXPECT_EQ(boxes, QStringList{"The system is locked!  You must unlock it before you can exit"});

    // No password: unlocks at once; every entry comes back, "Delete Logs" included.
    w.mnuFileSysLock_Click();
    EXPECT_FALSE(w.Lock().isLocked());
    EXPECT_EQ(w.StatusBarPanels().LockImageKey(), "UNLOCKED");
    EXPECT_TRUE(w.menuAction("mnuFileRemoveLogs")->isEnabled());
    EXPECT_FALSE(w.Logs().GetLogRecorder(1)->LogLocked());

    // Locked again, the end of the session closes anyway.
    w.mnuFileSysLock_Click();
    // The mode decides here: the same locked window that refused close() above goes when the
    // system is ending.
    EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
    EXPECT_TRUE(w.isUnloaded());
}

// A segment closing through the conversion tool handles events while it waits: a shutdown that
// arrives then must not unload the window under the waiting close, only after it.
TEST_F(MainWindowTest, ShutdownDuringAConversionWaitUnloadsAfterIt)
{
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    // Both flags start at the value that fails the checks below, so a timer callback that was not
    // run cannot pass as a refused shutdown.
    bool accepted = true;
    bool unloadedDuringWait = true;
    // A timer of 0 ms is queued and fires when events are next handled. That happens inside
    // RunAndWait, so the request arrives in the middle of the wait.
    QTimer::singleShot(0, &w, [&] {
        accepted = w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown);
        unloadedDuringWait = w.isUnloaded();
    });
    EXPECT_EQ(GeneralUtilities::RunAndWait(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.3")},
                                           GeneralUtilities::RunLimit{60000, 20}),
              0);
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(unloadedDuringWait);
    // The wait is over but no further events have been handled, so the window is still loaded at
    // this point.
    EXPECT_FALSE(w.isUnloaded());
    // No second request is made: the one that was turned down is remembered and carried out once
    // the event loop runs again.
    EXPECT_TRUE(testsupport::pollUntil([&] { return w.isUnloaded(); }));
}

TEST_F(MainWindowTest, UnlockAsksForThePassword)
{
    ASSERT_TRUE(LockPassword::Store(QStringLiteral("OPEN")));
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    // Locking asks for nothing even though a password is stored; the prompt belongs to unlocking.
    w.mnuFileSysLock_Click();
    ASSERT_TRUE(w.Lock().isLocked());
    // The unlock command does not return until the password window has been answered. The answer
    // is therefore queued first and runs in the event loop of the open window, where it finds the
    // window as a child of the main window.
    auto answerPrompt = [&](const QString& text, bool ok) {
        QTimer::singleShot(0, [&, text, ok] {
            auto* dlg = w.findChild<frmPassword*>();
            ASSERT_NE(dlg, nullptr);
            dlg->txtInput->setText(text);
            testsupport::saveScreenshot(dlg, "frmPassword", "typed");
            QTest::mouseClick(ok ? dlg->cmdOK : dlg->cmdCancel, Qt::LeftButton);
        });
        w.mnuFileSysLock_Click();
    };
    // Cancel leaves the system locked without a message, which is why the list checked after the
    // wrong password holds one entry, not two.
    answerPrompt("x", false);
    EXPECT_TRUE(w.Lock().isLocked());
    answerPrompt("wrong", true);
    EXPECT_TRUE(w.Lock().isLocked());
    EXPECT_EQ(boxes, QStringList{"Invalid password!"});
    // The lower-case entry unlocks although the password was stored as OPEN.
    answerPrompt("open", true);
    EXPECT_FALSE(w.Lock().isLocked());
    // ChangePasswordWindow.KeyFilter runs without this fixture's reset and leaves the old password
    // empty, so a password left in the store would make it fail.
    LockPassword::Store(QString());
}

TEST_F(MainWindowTest, ErrorWindowComesUpAtTheCornerAndKeepsItsList)
{
    GeneralUtilities::SetDebugLevel(0);
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    // Moved off the origin, so that an error window left at 0, 0 could not pass the corner check
    // below.
    w.move(40, 50);
    frmErrMsg* e = w.ErrorWindow();
    EXPECT_FALSE(e->isVisible());
    EXPECT_FALSE(e->cmdSetClientError->isVisible());
    w.ShowError(QStringLiteral("Something failed"));
    EXPECT_TRUE(e->isVisible());
    EXPECT_EQ(e->frameGeometry().topLeft(), w.frameGeometry().topLeft());
    // Only the end is compared, which leaves room for whatever text the list puts before the
    // message.
    EXPECT_TRUE(e->txtMsg->toPlainText().endsWith("Something failed\n\n"));
    EXPECT_TRUE(e->cmdClearError->isEnabled());
    testsupport::saveScreenshot(e, "frmErrMsg", "one-error");
    // Its close box only hides it; the list stays.
    e->close();
    EXPECT_FALSE(e->isVisible());
    // The list belongs to the program and not to the window, so closing the window leaves it
    // untouched; only the Clear button below empties it.
    EXPECT_FALSE(w.Errors().text().isEmpty());
    w.mnuFileViewErrorLog_Click();
    EXPECT_TRUE(e->isVisible());
    // Escape closes it as its Close button does.
    QTest::keyClick(e->txtMsg, Qt::Key_Escape);
    EXPECT_FALSE(e->isVisible());
    w.mnuFileViewErrorLog_Click();
    EXPECT_TRUE(e->isVisible());
    QTest::mouseClick(e->cmdClearError, Qt::LeftButton);
    EXPECT_TRUE(w.Errors().text().isEmpty());
    EXPECT_FALSE(e->cmdClearError->isEnabled());
    // Integer division: the minimum width has to be at least 266.
    EXPECT_GE(e->minimumWidth(), 4000 / 15);
    // The list was cleared above, so a new error is needed for the unload to store a client error
    // of 1; the first test, which has no error, finds 0.
    w.ShowError("again");
    w.RequestClose(frmAVCapture::UnloadMode::Operator);
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kCaptureKey, "ClientError", 0), 1);
}

TEST_F(MainWindowTest, ClosingWithARecordingLogAsksOnce)
{
    CaptureProgram program;
    frmAVCapture& w = program.window();
    ASSERT_TRUE(w.Load());
    w.show();
    CLogRecorder* r = w.Logs().GetLogRecorder(1);
    // Nothing is really recorded: setting the flag is enough to make the close ask its question.
    r->Stream()->Running = true;   // as while it records
    EXPECT_FALSE(w.close());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], "This action will stop all active loggers!\r\nAre you sure that you want to quit?");
    EXPECT_FALSE(w.isUnloaded());
    // A declined close must leave no trace: the program does not count as shutting down, and the
    // automatic lock is still active.
    EXPECT_FALSE(ShellState::ShuttingDown());
    EXPECT_TRUE(w.Lock().autoLockActive());
    r->Stream()->Running = false;
    customAnswer = "Stop All Loggers and Quit";
    r->Stream()->Running = true;
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(w.isUnloaded());
    // Two attempts, two boxes: the question comes once per close and is not repeated during the
    // unload.
    EXPECT_EQ(boxes.size(), 2);
}

// The hardware manager's window comes with the main window: hidden in the notification area,
// silent (a serial logic card whose port cannot open shows no box), reloaded by the options
// dialog, and gone after the unload.
TEST_F(MainWindowTest, HardwareManagerWindowLoadsHiddenSilentAndGoesWithTheUnload)
{
    const QString portsKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\SerialPorts");
    const QString cards = kCaptureKey + QStringLiteral("\\HardwareCards\\");
    // COM4 is mapped to a path that does not exist, so opening the port of card 1 is bound to
    // fail, and the silence of the window is put to a real test.
    RegistryAccess::WriteString(HKEY_LOCAL_MACHINE, portsKey, "COM4", QDir::tempPath() + "/no-such-arvo-port");
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, cards + "1", "CardType", 3, 0);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, cards + "1", "ComPortNo", 4, 0);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, cards + "2", "CardType", 2, 0);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, cards + "2", "CardBaseAddress", 0x300, 0);
    // A QPointer turns null when its object is deleted, so the test can ask whether the window is
    // gone without touching freed memory.
    QPointer<FrmHardwareManager> window;
    {
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load());
        w.show();
        window = w.HardwareWindow();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->parentWidget(), &w) << "owned by the main window";
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(window->SilentErrors());
        EXPECT_TRUE(window->SettingsLoaded());
        // The manager lives inside this window, so after the unload both Hardware() and
        // HardwareWindow() must give null.
        EXPECT_EQ(w.Hardware(), &window->Manager());
        EXPECT_TRUE(w.Hardware()->PollArmed());
        QStringList units;
        for (int i = 0; i < window->comboCardNo()->count(); ++i)
            units << window->comboCardNo()->itemText(i);
        // The stored card types 3 and 2 appear as Serial Card and Dual 8255; unit 3 has no stored
        // settings and is listed as disabled.
        EXPECT_EQ(units, QStringList({"1 : Serial Card", "2 : Dual 8255", "3 : Disabled"}));
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

        // The options dialog stored new card settings: the window lists them.
        HardwareAPI::Unit(2).CardType = 0;
        // The test changes the unit table directly in place of the dialog, then calls the same
        // host method; the list must follow the table.
        CaptureOptionsHost(w).ReloadHardwareManager();
        EXPECT_EQ(window->comboCardNo()->itemText(1), "2 : Disabled");
        EXPECT_TRUE(window->SettingsLoaded());
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

        window->Restore();
        EXPECT_TRUE(window->isVisible());
        window->close();   // the title bar's close only hides it
        EXPECT_TRUE(window);
        EXPECT_FALSE(window->isVisible());

        EXPECT_TRUE(w.close());
        EXPECT_FALSE(window) << "unloaded with the main window";
        EXPECT_EQ(w.HardwareWindow(), nullptr);
        EXPECT_EQ(w.Hardware(), nullptr);
    }
    // The reset in SetUp names neither this key nor the table of units, so both are put back here
    // for the tests that follow.
    platform::RegistryStore::instance().deleteKey(portsKey);
    HardwareAPI::ResetTable();
}

// Runs outside the fixture, with no handler for message boxes and no reset, so it depends on there
// being no stored lock password: the old password field stays empty.
TEST(ChangePasswordWindow, KeyFilter)
{
    EXPECT_EQ(frmChangePassword::filterKey(QLatin1Char('a')), QLatin1Char('A'));
    EXPECT_EQ(frmChangePassword::filterKey(QLatin1Char('7')), QLatin1Char('7'));
    // A null character means that the key is dropped.
    EXPECT_TRUE(frmChangePassword::filterKey(QLatin1Char(' ')).isNull());
    EXPECT_TRUE(frmChangePassword::filterKey(QLatin1Char('*')).isNull());
    frmChangePassword dlg(nullptr);
    dlg.show();
    // Traced through the filter: a and b become A and B, the space is dropped, c becomes C, 1
    // stays and the exclamation mark is dropped, which leaves ABC1.
    QTest::keyClicks(dlg.txtNewPassword, "ab c1!");
    EXPECT_EQ(dlg.txtNewPassword->text(), "ABC1");
    QTest::keyClicks(dlg.txtReNewPassword, "abc1");
    testsupport::saveScreenshot(&dlg, "frmChangePassword", "typed");
    QTest::mouseClick(dlg.OKB, Qt::LeftButton);
    // The window hands its result back in Tag, in the filtered upper-case form.
    EXPECT_EQ(dlg.Tag, "ABC1");
}

// The old password is checked against the stored hash; only a match lets the new one through.
TEST_F(MainWindowTest, ChangePasswordChecksTheOldPasswordAgainstTheStoredHash)
{
    ASSERT_TRUE(LockPassword::Store(QStringLiteral("OLD1")));
    // box is the message expected, or null when the change is accepted. A refused attempt leaves
    // "*" in tag, which keeps it apart from an accepted empty password.
    const struct { const char* old; const char* next; const char* confirm; const char* box; const char* tag; } cases[] = {
        {"", "NEW", "NEW", "Old Password entered incorrectly", "*"},
        {"OLD2", "NEW", "NEW", "Old Password entered incorrectly", "*"},
        {"old1", "NEW", "NEWX", "The new and confirmed passwords do not match. Please type them again", "*"},
        {"old1", "new", "new", nullptr, "NEW"},
        {"OLD1", "", "", nullptr, ""},   // an empty new password switches the protection off
    };
    // The window stores nothing itself: the fourth case is accepted with NEW, and the fifth still
    // has to give OLD1 as the old password. Storing what Tag holds is left to the caller.
    for (const auto& c : cases) {
        // Emptied for each case, because the comparison below is with the whole list.
        boxes.clear();
        frmChangePassword dlg(nullptr);
        dlg.show();
        QTest::keyClicks(dlg.txtOldPassword, QString::fromLatin1(c.old));
        QTest::keyClicks(dlg.txtNewPassword, QString::fromLatin1(c.next));
        QTest::keyClicks(dlg.txtReNewPassword, QString::fromLatin1(c.confirm));
        QTest::mouseClick(dlg.OKB, Qt::LeftButton);
        EXPECT_EQ(boxes, c.box ? QStringList{QString::fromLatin1(c.box)} : QStringList()) << c.old << "|" << c.next;
        EXPECT_EQ(dlg.Tag, QString::fromLatin1(c.tag)) << c.old << "|" << c.next;
        // A refused window stays open for another try, an accepted one closes.
        EXPECT_EQ(dlg.isVisible(), c.box != nullptr) << c.old << "|" << c.next;
    }
    // The stored value stays a hash the window never shows.
    const QString stored = platform::RegistryStore::instance()
                               .value(SettingsKeys::kProductKey, QString::fromLatin1(LockPassword::kValueName))
                               ->toString();
    EXPECT_TRUE(LockPassword::IsHash(stored));
    EXPECT_FALSE(stored.contains(QLatin1String("OLD1")));
    LockPassword::Store(QString());
}

}  // namespace
