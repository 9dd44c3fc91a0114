// The monitor panel offscreen: the operator's road through it, with real recorders as the logs.
#include "capture/shell/audio/windows/monitorpanel.h"

#include "Common/Components/Streaming/gwaveplay.h"
#include "capture/shell/audio/tests/shellhost.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/windows/msgbox.h"
#include "testsupport/screenshots.h"
#include "testsupport/testsandbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using namespace shelltest;
using platform::Clock;

// Drives the panel as an operator would and checks both the controls and the monitor behind them.
// Device declarations, clock, settings and message boxes are replaced first, because the host
// reads the settings as it is built. Two recorders then serve as logs, and host.run moves
// simulated time on so that audio flows and scanning advances. The replaced parts are shared by
// the whole process, so they are put back once host and panel are gone.
const QString kKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture");

TEST(MonitorPanelTest, TheOperatorSwitchesChoosesAndScans)
{
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    const QString folder = testsupport::makeTempFolder(QStringLiteral("panel"));
    platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp;in:tone:440;out:sink"));
    Clock::setSimulated(QDateTime(QDate(2025, 4, 1), QTime(10, 0, 10), QTimeZone::utc()));
    platform::RegistryStore::instance().setValue(kKey, QStringLiteral("MonitorDevNum"), 1);
    platform::RegistryStore::instance().setValue(kKey, QStringLiteral("MonitorFlash"), 0);
    QStringList boxes;
    // Answers each box at once, so none waits for a click, and keeps it as "style:prompt" for the
    // checks.
    MessageBoxes::SetMsgBoxHandler([&boxes](const QString& prompt, int style, const QString&) {
        boxes << QStringLiteral("%1:%2").arg(style).arg(prompt);
        return int(vbOK);
    });
    {
        // The inner block ends the host, whose destructor stops the recorders, while the simulated
        // clock and devices still stand.
        ShellHost host;
        AudioEngine::Settings s;
        s.WaveInNames = {QStringLiteral("Ramp card"), QStringLiteral("Tone card")};
        s.SampleRate = 8000;
        s.Channels = 1;
        // Must come before addLog, which takes each log's sample rate from the engine's record
        // format.
        ASSERT_TRUE(host.engine.InitialiseWaveFormats(s));
        host.addLog(1, folder + QStringLiteral("/a"), QStringLiteral("Breakfast"), 1);
        host.addLog(2, folder + QStringLiteral("/b"), QStringLiteral("Drive Time"), 1);
        host.monitor.InitialiseMonitor();
        // Declared after the host so that it is destroyed first: it holds a reference to the
        // host's monitor.
        MonitorPanel panel(host.monitor);
        panel.resize(420, 160);
        panel.show();
        ASSERT_TRUE(panel.chkMonitoring()->isEnabled());
        EXPECT_FALSE(panel.cboStream()->isEnabled());
        EXPECT_FALSE(panel.sldMonVol()->isEnabled());
        EXPECT_EQ(panel.spnTimeToListen()->value(), 5);

        // No log records: the box says so and the check box stays clear.
        panel.chkMonitoring()->click();
        // 64 is vbInformation, the style the panel gives to every message from the monitor.
        EXPECT_EQ(boxes, QStringList{QStringLiteral("64:There are no active loggers to monitor")});
        // The click itself ticked the box; it is clear again because the panel follows the
        // monitor's state, not the click.
        EXPECT_FALSE(panel.chkMonitoring()->isChecked());
        testsupport::saveScreenshot(&panel, QStringLiteral("MonitorPanel"), QStringLiteral("off"));

        for (auto& log : host.logs)
            ASSERT_TRUE(log.recorder->StartLogging());
        // The host does not tell the monitor that recorders have started, so the list is brought
        // up to date by hand.
        host.monitor.UpdateMonitorList();
        ASSERT_EQ(panel.cboStream()->count(), 2);
        EXPECT_EQ(panel.cboStream()->itemText(1), QStringLiteral("Drive Time"));
        host.run(2);
        panel.chkMonitoring()->click();
        EXPECT_TRUE(host.monitor.Monitoring());
        EXPECT_TRUE(panel.chkMonitoring()->isChecked());
        EXPECT_EQ(panel.picCurrMonitor()->name(), QStringLiteral("Breakfast"));
        EXPECT_TRUE(panel.sldMonVol()->isEnabled());
        // One chosen log: the list is enabled, the seconds box is not.
        panel.optMonitorSelectLog()->click();
        EXPECT_TRUE(panel.cboStream()->isEnabled());
        EXPECT_FALSE(panel.spnTimeToListen()->isEnabled());
        panel.cboStream()->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, the one signal of the list the panel listens
        // to, so the choice is emitted by hand. Index 1 is log 2.
        emit panel.cboStream()->activated(1);
        EXPECT_EQ(host.monitor.iMonitorLog(), 2);
        EXPECT_EQ(panel.picCurrMonitor()->name(), QStringLiteral("Drive Time"));
        testsupport::saveScreenshot(&panel, QStringLiteral("MonitorPanel"), QStringLiteral("one-log"));
        // Scanning every 2 seconds moves between the two logs.
        panel.optMonitorAutoScan()->click();
        EXPECT_TRUE(panel.spnTimeToListen()->isEnabled());
        EXPECT_FALSE(panel.cboStream()->isEnabled());
        // Setting the value is enough here, as valueChanged fires for it: the text "2" reaches the
        // monitor and becomes 2000 ms.
        panel.spnTimeToListen()->setValue(2);
        EXPECT_EQ(host.monitor.ScanIntervalMs(), 2000);
        // Two steps of one second fill the interval, so scanning goes from log 2 round to log 1;
        // the next two bring it back to log 2.
        host.run(2);
        EXPECT_EQ(host.monitor.iMonitorLog(), 1);
        // The list follows the scan even while it is disabled.
        EXPECT_EQ(panel.cboStream()->currentIndex(), 0);
        host.run(2);
        EXPECT_EQ(host.monitor.iMonitorLog(), 2);
        panel.sldMonVol()->setValue(0);
        EXPECT_EQ(host.monitor.Player().PlayVolume(), 0.0f);
        testsupport::saveScreenshot(&panel, QStringLiteral("MonitorPanel"), QStringLiteral("scanning"));
        // Off again: the panel greys out and the name is cleared.
        panel.chkMonitoring()->click();
        EXPECT_FALSE(host.monitor.Monitoring());
        EXPECT_FALSE(panel.optMonitorAutoScan()->isEnabled());
        EXPECT_EQ(panel.picCurrMonitor()->name(), QString());
    }
    // The handler holds a reference to the local boxes, so it must be gone before this function
    // returns.
    MessageBoxes::SetMsgBoxHandler({});
    Clock::setSystem();
    platform::WaveDevices::useDefaultDeclarations();
    platform::RegistryStore::instance().deleteKey(kKey);
}

}  // namespace
