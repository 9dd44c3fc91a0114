// The hardware manager window offscreen: loaded hidden, the unit list, check boxes by unit,
// switching lines by click, the test pulse, closing into the notification area.
#include "capture/engine/hardware/windows/frmhardwaremanager.h"

#include "capture/engine/clogrecorder.h"
#include "capture/engine/hardware/hardwareapi.h"
#include "shared/logmodel/clog.h"
#include "capture/engine/hardware/hardwarecards.h"
#include "platform/clock/clock.h"
#include "platform/widgetry/windows/msgbox.h"
#include "testsupport/polling.h"
#include "testsupport/screenshots.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Drives the window as an operator would and checks the result in its widgets or in HardwareAPI's
// table. The fixture fills that table, which the window and the tests share, before a window is
// loaded. A test then calls Load, shows the window with Restore where visibility or input matters,
// and acts through the unit list, the check boxes and the legend. Time is simulated: the poll's
// states and the end of a pulse are reached by advancing the clock, not by waiting.
class HardwareWindowTest : public ::testing::Test {
protected:
    // The unit table and the clock are reached through static calls, so each test starts by
    // replacing whatever an earlier one left. Unit 3 is not set up after the reset, which is why
    // it lists as disabled.
    void SetUp() override
    {
        HardwareAPI::ResetTable();
        platform::Clock::setTimeZone(QTimeZone::utc());
        platform::Clock::setSimulated(QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc()));
        // Unit 1: a dual 8255 of 48 lines; unit 2: a single 8255 of 24; unit 3 disabled.
        for (int n : {1, 2}) {
            HardwareUnit& unit = HardwareAPI::Unit(n);
            unit.CardType = n == 1 ? 2 : 1;
            unit.CardBaseAddress = 0x300;
            // Comes before the loop, which takes its bound from the unit's TotalLines.
            HardwareAPI::RefreshUnitPortCounts(unit, true);
            for (int line = 1; line <= unit.TotalLines; ++line)
                unit.Lines[size_t(line)].PortType = line <= 8 ? 0 : 1;
        }
        HardwareAPI::Unit(2).Lines[1].Description = QStringLiteral("  Studio 1 mic live  ");
        HardwareAPI::Unit(2).Lines[2].Description = QStringLiteral("   ");
        HardwareAPI::Unit(2).Lines[3].PortActiveLow = -1;   // an active-low input reads active
    }
    // Without this the units and the fixed time would carry over into later tests of the same
    // process.
    void TearDown() override
    {
        HardwareAPI::ResetTable();
        platform::Clock::setSystem();
    }
    static QPalette::ColorRole textRole() { return QPalette::WindowText; }
};

TEST_F(HardwareWindowTest, LoadedHiddenWithItsUnitsListed)
{
    FrmHardwareManager window;
    window.setSilentErrors(true);
    window.Load();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Hardware Manager"));
    // The disabled unit has an entry too, so a list index is always the unit number less one.
    ASSERT_EQ(window.comboCardNo()->count(), 3);
    EXPECT_EQ(window.comboCardNo()->itemText(0), QStringLiteral("1 : Dual 8255"));
    EXPECT_EQ(window.comboCardNo()->itemText(1), QStringLiteral("2 : Single 8255"));
    EXPECT_EQ(window.comboCardNo()->itemText(2), QStringLiteral("3 : Disabled"));
    EXPECT_EQ(window.comboCardNo()->currentIndex(), 0);
    EXPECT_TRUE(window.Manager().PollArmed());
    EXPECT_EQ(window.mPopupSys()->title(), QStringLiteral("&SysTray"));
    EXPECT_EQ(window.mPopRestore()->text(), QStringLiteral("&Restore"));
    EXPECT_EQ(window.lblInput()->text(), QStringLiteral("Red=Input"));
    EXPECT_EQ(window.lblOutput()->text(), QStringLiteral("Green=Output"));
    // Offscreen there is no tray: the window goes without its icon.
    if (window.TrayIcon()) {
        EXPECT_EQ(window.TrayIcon()->toolTip(), QStringLiteral("Brindle Hardware Manager"));
    } else {
        EXPECT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    }

    // Qt reports a child of a hidden window as not visible, so the boxes can be checked only once
    // the window is shown.
    window.Restore();
    EXPECT_TRUE(window.isVisible());
    for (int i = 1; i <= 48; ++i)
        EXPECT_TRUE(window.chkHardware(i)->isVisible()) << i;
    testsupport::saveScreenshot(&window, QStringLiteral("frmHardwareManager"), QStringLiteral("dual8255"));
}

TEST_F(HardwareWindowTest, CheckBoxesFollowTheChosenUnit)
{
    FrmHardwareManager window;
    window.Load();
    window.Restore();
    window.comboCardNo()->setCurrentIndex(1);   // 24 lines
    for (int i = 1; i <= 48; ++i)
        EXPECT_EQ(window.chkHardware(i)->isVisible(), i <= 24) << i;
    EXPECT_EQ(window.chkHardware(1)->text(), QStringLiteral("Studio 1 mic live"));
    EXPECT_EQ(window.chkHardware(2)->text(), QStringLiteral("No description"));
    EXPECT_EQ(window.chkHardware(1)->palette().color(QPalette::WindowText), QColor(0xC0, 0, 0));
    EXPECT_EQ(window.chkHardware(9)->palette().color(QPalette::WindowText), QColor(0, 0x80, 0));
    // The poll's states show as check marks.
    platform::Clock::advance(100);
    EXPECT_TRUE(window.chkHardware(3)->isChecked());
    EXPECT_FALSE(window.chkHardware(4)->isChecked());
    testsupport::saveScreenshot(&window, QStringLiteral("frmHardwareManager"), QStringLiteral("single8255"));

    window.comboCardNo()->setCurrentIndex(2);   // disabled: nothing shown
    for (int i = 1; i <= 48; ++i)
        EXPECT_FALSE(window.chkHardware(i)->isVisible()) << i;

    // Descriptions written for silence alarms appear at once.
    window.comboCardNo()->setCurrentIndex(0);
    CLogRecorder recorder;
    recorder.Log()->setlogNum(3);
    recorder.Log()->setSAHWLine(true);
    recorder.Log()->setSDMode(2);
    HardwareCards::AssignSilenceAlarmLines(&recorder);
    // Nothing refreshes the window between the assignment and this reading. All 48 captions are
    // searched, so the test does not depend on which lines were picked.
    QStringList captions;
    for (int i = 1; i <= 48; ++i)
        captions << window.chkHardware(i)->text();
    EXPECT_TRUE(captions.contains(QStringLiteral("SA Log 3: Left"))) << captions.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(captions.contains(QStringLiteral("SA Log 3: Right")));
}

TEST_F(HardwareWindowTest, ClickingSwitchesTheLineOfTheChosenUnit)
{
    FrmHardwareManager window;
    window.Load();
    window.Restore();
    window.comboCardNo()->setCurrentIndex(1);
    QCheckBox* box = window.chkHardware(5);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(105).State);
    EXPECT_FALSE(HardwareAPI::ReadHardwareLine(5).State);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_FALSE(HardwareAPI::ReadHardwareLine(105).State);

    // Clicking the output legend sends a test pulse on unit 1, line 17.
    QTest::mouseClick(window.lblOutput(), Qt::LeftButton);
    // Unit 2 is still the chosen one here, so the pulse does not follow the list.
    EXPECT_TRUE(HardwareAPI::ReadHardwareLine(17).State);
    EXPECT_GT(HardwareAPI::ReadHardwareLine(17).PulseEnd.Day, 0);
    // 1100 ms of simulated time carries the clock past the pulse's end, and the line drops without
    // another click.
    platform::Clock::advance(1100);
    EXPECT_FALSE(HardwareAPI::ReadHardwareLine(17).State) << "the pulse ended";
}

TEST_F(HardwareWindowTest, ClosingHidesItAndThePollGoesOn)
{
    FrmHardwareManager window;
    window.Load();
    window.Restore();
    ASSERT_TRUE(window.isVisible());
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.Manager().PollArmed());
    window.Restore();
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    window.mPopRestore()->trigger();
    EXPECT_TRUE(window.isVisible());
    window.showMinimized();
    // Waits on the condition because the window need not be hidden yet when showMinimized returns.
    testsupport::pollUntil([&] { return !window.isVisible(); });
    EXPECT_FALSE(window.isVisible()) << "a minimised window goes to the notification area";
    window.Unload();
    EXPECT_FALSE(window.Manager().PollArmed());
    // Shown again so that there is an open window to close; after Unload the close is accepted
    // instead of only hiding it.
    window.Restore();
    EXPECT_TRUE(window.close());
}

TEST_F(HardwareWindowTest, DriverWarningsReachABoxOnlyWhenNotSilent)
{
    QStringList boxes;
    MessageBoxes::SetMsgBoxHandler([&](const QString& prompt, int style, const QString&) {
        boxes << prompt;
        // 0x70 masks the icon bits of a message box style, leaving out the buttons, so the check
        // holds whichever buttons are asked for.
        EXPECT_EQ(style & 0x70, int(vbExclamation));
        return int(vbOK);
    });
    HardwareAPI::Unit(3).CardType = 4;
    HardwareAPI::Unit(3).CardBaseAddress = 42;   // no such device
    // The silent pass runs first, so the prompt of the second pass is still in the list for the
    // checks after the loop.
    for (bool silent : {true, false}) {
        boxes.clear();
        FrmHardwareManager window;
        window.setSilentErrors(silent);
        window.Load();
        EXPECT_EQ(boxes.size(), silent ? 0 : 1);
    }
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("There was a problem connecting to the Advantech Card")));
    // The handler refers to the local list and must not outlive it.
    MessageBoxes::SetMsgBoxHandler({});
}

}  // namespace
