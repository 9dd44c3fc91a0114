// The live monitor: what reaches the monitor device and in which format, the list of running logs,
// scanning, the name display and the settings it reads.
#include "capture/shell/audio/tests/shellhost.h"

#include "Common/Components/Streaming/gwaveplay.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "testsupport/testsandbox.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using namespace shelltest;
using platform::Clock;

// SetUp and TearDown both delete this key whole, so a setting stored by one test cannot reach the
// next. Within a test it survives from host to host, which the scan period and flashing tests rely
// on.
const QString kKey = QStringLiteral("SOFTWARE\\Brindle\\Arvo v4\\Capture");

// Each test runs a whole shell host on declared devices and simulated time. The monitor's output
// device writes to a file, so a test can compare what was played with what the logs received, byte
// for byte.
class LiveMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ARVO_NO_ALSA_CARDS", "1");
        m_folder = testsupport::makeTempFolder(QStringLiteral("monitor"));
        m_sink = m_folder + QStringLiteral("/sink.raw");
        // Only one output is declared, so 1 is the only monitor device number that exists. The
        // inputs count separately: the ramp is sound card 1 and the tone sound card 2.
        platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp;in:tone:440,880@40;out:sink:") + m_sink);
        Clock::setSimulated(QDateTime(QDate(2025, 4, 1), QTime(10, 0, 10), QTimeZone::utc()));
        auto& reg = platform::RegistryStore::instance();
        // Cleared before the device number is written, so that every other setting starts from its
        // default.
        reg.deleteKey(kKey);
        reg.setValue(kKey, QStringLiteral("MonitorDevNum"), 1);
    }
    void TearDown() override
    {
        // The host goes first, while the simulated clock and the declared devices it was built on
        // are still in place.
        m_host.reset();
        Clock::setSystem();
        platform::WaveDevices::useDefaultDeclarations();
        platform::RegistryStore::instance().deleteKey(kKey);
    }
    // Two running logs: 1 on the ramp card (mono, left channel), 2 on the tone card.
    ShellHost& host(qint32 rate = 22050, qint16 channels = 1, bool start = true)
    {
        // The new host is built before the assignment destroys the old one, and references from an
        // earlier call dangle from then on. A test that wants the old host gone first resets
        // m_host itself.
        m_host = std::make_unique<ShellHost>();
        AudioEngine::Settings s;
        s.WaveInNames = {QStringLiteral("Ramp card"), QStringLiteral("Tone card")};
        s.SampleRate = rate;
        s.Channels = channels;
        // EXPECT rather than ASSERT, here and below: ASSERT returns without a value, which a
        // function returning a reference cannot do.
        EXPECT_TRUE(m_host->engine.InitialiseWaveFormats(s));
        m_host->addLog(1, m_folder + QStringLiteral("/one"), QStringLiteral("Breakfast"), 1, 0);
        m_host->addLog(2, m_folder + QStringLiteral("/two"), QStringLiteral("Drive"));
        // Connected before the logs start and the monitor is initialised, so a message raised
        // during either is collected too.
        QObject::connect(&m_host->monitor, &LiveMonitor::message, [this](const QString& t) { m_messages << t; });
        if (start) {
            for (auto& log : m_host->logs)
                EXPECT_TRUE(log.recorder->StartLogging());
            // Rebuilt after both logs have started, because the list holds running logs only.
            m_host->monitor.UpdateMonitorList();
        }
        m_host->monitor.InitialiseMonitor();
        return *m_host;
    }
    // A file that cannot be opened reads as empty, so a test has to check the size before it draws
    // conclusions from the contents.
    QByteArray sink() const
    {
        QFile f(m_sink);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString m_folder;
    QString m_sink;
    // Collects across all hosts of one test and is not cleared in between.
    QStringList m_messages;
    // Declared last, so it is destroyed before m_messages, which its message handler writes to.
    std::unique_ptr<ShellHost> m_host;
};

TEST_F(LiveMonitorTest, TheSinkGetsExactlyTheMonitoredLogsChunksAtTheRecordFormat)
{
    ShellHost& h = host(22050, 2);
    LiveMonitor& m = h.monitor;
    ASSERT_TRUE(m.CheckEnabled());
    ASSERT_EQ(m.Items().size(), 2);
    EXPECT_EQ(m.Items()[0].Name, QStringLiteral("Breakfast"));
    EXPECT_EQ(m.Items()[1].LogNum, 2);
    // With scanning off, no scan step can move the choice away from log 1 during the 18 seconds
    // below.
    m.selectAutoScan(false);
    m.selectItem(0);
    h.run(3);   // log 1 has a last chunk before the monitor starts
    m.setMonitoringChecked(true);
    ASSERT_TRUE(m.Monitoring());
    EXPECT_EQ(m.iMonitorLog(), 1);
    EXPECT_EQ(m.Player().SampleRate(), 22050);
    EXPECT_EQ(m.Player().NumberChannels(), 2);
    // The size check below asks for more than 12 of these 18 seconds: 12 * 22050 frames * 4 bytes
    // = 1058400 bytes.
    h.run(18);
    // Read before the stop. Log 1 keeps recording for four more seconds, and the unchanged size
    // then shows that its later chunks no longer reach the device.
    const QByteArray played = sink();
    m.setMonitoringChecked(false);
    EXPECT_FALSE(m.Monitoring());
    h.run(4);
    EXPECT_EQ(sink().size(), played.size());
    // The monitor played log 1's audio as it came (the ramp, before log 1's mono-left rewrite),
    // never log 2's tone, and at the record format's pace.
    ASSERT_GT(played.size(), 12 * 22050 * 4);
    qint64 at = -1;
    EXPECT_TRUE(isRamp(played, &at)) << "break at sample " << at;
    // The played bytes must form one unbroken run within log 1's audio. They may start at any
    // offset, since monitoring began after the log did.
    EXPECT_GE(h.logs[0].received.indexOf(played), 0);
}

TEST_F(LiveMonitorTest, TheMonitorPlaysTheRecordFormatWhateverItIs)
{
    struct Case {
        qint32 rate;
        qint16 channels;
    };
    for (const Case c : {Case{8000, 1}, Case{48000, 2}, Case{44100, 1}}) {
        ShellHost& h = host(c.rate, c.channels);
        // A chunk is eight quarter-second blocks, or two seconds, so three seconds give log 1 a
        // complete chunk before monitoring starts.
        h.run(3);
        h.monitor.setMonitoringChecked(true);
        ASSERT_TRUE(h.monitor.Monitoring());
        EXPECT_EQ(h.monitor.Player().SampleRate(), c.rate);
        EXPECT_EQ(h.monitor.Player().NumberChannels(), c.channels);
        // Twice the record ring in milliseconds: 8 quarter seconds.
        EXPECT_EQ(h.monitor.Player().WaveBufferLengthms(), 4000);
        h.monitor.setMonitoringChecked(false);
        m_host.reset();
    }
}

TEST_F(LiveMonitorTest, ScanningAlternatesBetweenTheRunningLogs)
{
    ShellHost& h = host();
    LiveMonitor& m = h.monitor;
    m.setScanText(QStringLiteral("5"));
    m.selectAutoScan(true);
    m.setMonitoringChecked(true);
    ASSERT_TRUE(m.Monitoring());
    EXPECT_TRUE(m.ScanTimerActive());
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        // One run is exactly one scan period, so each pass makes one move: from log 1 to 2, then
        // back.
        h.run(5);
        seen.push_back(m.iMonitorLog());
        EXPECT_EQ(m.Items()[m.SelectedIndex()].LogNum, m.iMonitorLog());
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 1, 2, 1}));
    // With one running log the selection stays on it.
    h.logs[1].recorder->StopLogging();
    // The fourth move ended on log 1, so the entry that disappears here is not the monitored one.
    m.UpdateMonitorList();
    ASSERT_EQ(m.Items().size(), 1);
    // Eleven seconds cover two scan periods, each of which must lead back to the only entry.
    h.run(11);
    EXPECT_EQ(m.iMonitorLog(), 1);
    EXPECT_TRUE(m.Monitoring());
    // Selecting one log stops the scan timer.
    m.selectAutoScan(false);
    EXPECT_FALSE(m.ScanTimerActive());
    EXPECT_TRUE(m.Monitoring());
}

TEST_F(LiveMonitorTest, AStoppedLogLeavesTheListAndTheMonitorFollows)
{
    ShellHost& h = host();
    LiveMonitor& m = h.monitor;
    m.selectItem(1);
    m.setMonitoringChecked(true);
    EXPECT_EQ(m.iMonitorLog(), 2);
    h.logs[1].recorder->StopLogging();
    // The monitored log itself has gone, so the selection must fall to log 1 without interrupting
    // monitoring. When the last log goes, the check box clears itself silently; only the
    // operator's own click brings the message.
    m.UpdateMonitorList();
    EXPECT_EQ(m.iMonitorLog(), 1);
    EXPECT_TRUE(m.Monitoring());
    h.logs[0].recorder->StopLogging();
    m.UpdateMonitorList();
    EXPECT_TRUE(m.Items().isEmpty());
    EXPECT_FALSE(m.MonitoringChecked());
    EXPECT_FALSE(m.Monitoring());
    EXPECT_TRUE(m_messages.isEmpty());
    // Switching on with no running log is refused with a message.
    m.setMonitoringChecked(true);
    EXPECT_FALSE(m.MonitoringChecked());
    EXPECT_FALSE(m.Monitoring());
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("There are no active loggers to monitor")});
    EXPECT_EQ(m.Player().Status(), statusTerminated);
}

TEST_F(LiveMonitorTest, AMonitorDeviceThatIsNotThereDisablesMonitoring)
{
    // 0 and 2 lie on either side of the only valid number, 70000 does not fit in 16 bits, and the
    // text is no number at all.
    const QVariant values[] = {0, 2, 99, -1, 70000, QStringLiteral("abc")};
    for (const QVariant& v : values) {
        // Stored before host(), which initialises the monitor from the settings.
        platform::RegistryStore::instance().setValue(kKey, QStringLiteral("MonitorDevNum"), v);
        ShellHost& h = host();
        EXPECT_FALSE(h.monitor.CheckEnabled()) << v.toString().toStdString();
        // Called although the box is disabled: the monitor itself must refuse, not just the panel.
        h.monitor.setMonitoringChecked(true);
        EXPECT_FALSE(h.monitor.Monitoring()) << v.toString().toStdString();
        EXPECT_EQ(h.monitor.Player().Status(), statusTerminated);
        m_host.reset();
    }
    platform::RegistryStore::instance().deleteValue(kKey, QStringLiteral("MonitorDevNum"));
    EXPECT_FALSE(host().monitor.CheckEnabled());
}

TEST_F(LiveMonitorTest, TheScanPeriodStaysWithinItsLimits)
{
    ShellHost& h = host();
    LiveMonitor& m = h.monitor;
    EXPECT_EQ(m.ScanIntervalMs(), 5000);   // MonitorScanPeriod's default
    struct Case {
        const char* typed;
        const char* shown;
        int intervalMs;
    };
    // Typed values are clamped and the text is corrected to match, but a valid entry stays as
    // typed: " 7" keeps its space and counts as 7 seconds.
    const Case cases[] = {
        {"12", "12", 12000}, {"0", "1", 1000}, {"", "1", 1000}, {"99999", "3600", 3600000}, {" 7", " 7", 7000},
    };
    for (const Case& c : cases) {
        m.setScanText(QString::fromLatin1(c.typed));
        EXPECT_EQ(m.ScanText(), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_EQ(m.ScanIntervalMs(), c.intervalMs) << c.typed;
    }
    // The stored period as the program's settings read it: one outside the limits, or no
    // number, gives the default.
    const struct {
        QVariant stored;
        int intervalMs;
    } stored[] = {{30, 30000}, {3600, 3600000}, {0, 5000}, {99999, 5000}, {-2, 5000}, {QStringLiteral("12"), 5000}};
    // Unlike typed text, a stored value is not clamped: 99999 gives the default 5 seconds here,
    // not 3600. Each pass builds a new host to read the value, so h and m are no longer valid
    // after the first.
    for (const auto& c : stored) {
        platform::RegistryStore::instance().setValue(kKey, QStringLiteral("MonitorScanPeriod"), c.stored);
        EXPECT_EQ(host().monitor.ScanIntervalMs(), c.intervalMs) << c.stored.toString().toStdString();
    }
}

TEST_F(LiveMonitorTest, TheNameFlashesOnlyWhenAskedTo)
{
    ShellHost& h = host();
    LiveMonitor& m = h.monitor;
    m.selectItem(0);
    m.setMonitoringChecked(true);
    EXPECT_EQ(m.ShownName(), QStringLiteral("Breakfast"));
    ASSERT_TRUE(m.FlashTimerActive());
    QStringList shown;
    for (int i = 0; i < 4; ++i) {
        // The name is still shown at 500 ms, blank at 1000, back at 1500 and blank at 2000.
        Clock::advance(500);
        shown << m.ShownName();
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Breakfast"), QString(), QStringLiteral("Breakfast"), QString()}));
    // The last reading left the name blank, so switching flashing off must also bring it back.
    m.setMonitorFlashName(false);
    EXPECT_FALSE(h.settings.MonitorFlash());
    EXPECT_EQ(platform::RegistryStore::instance().value(kKey, QStringLiteral("MonitorFlash"))->toInt(), 0);
    EXPECT_FALSE(m.FlashTimerActive());
    Clock::advance(1500);
    EXPECT_EQ(m.ShownName(), QStringLiteral("Breakfast"));
    m.setMonitoringChecked(false);
    EXPECT_EQ(m.ShownName(), QString());
    // The lock greys the panel and keeps the sound; unlocking switches on afresh.
    m.setMonitoringChecked(true);
    m.setCheckEnabled(false);
    EXPECT_TRUE(m.Monitoring());
    EXPECT_FALSE(m.PanelActive());
    m.setCheckEnabled(true);
    EXPECT_TRUE(m.PanelActive());
    EXPECT_TRUE(m.Monitoring());
    // The knob: 0 silences the player, out-of-range values are held to 0..100.
    m.setVolume(-5);
    EXPECT_EQ(m.Player().PlayVolume(), 0.0f);
    m.setVolume(140);
    EXPECT_EQ(m.Volume(), 100);

    // The next start reads the choice back: the name stays put.
    ShellHost& next = host();
    // h and m are gone by now, but the registry key was not cleared, so the new host finds the
    // stored MonitorFlash of 0.
    next.monitor.selectItem(0);
    next.monitor.setMonitoringChecked(true);
    EXPECT_FALSE(next.monitor.MonitorFlashName());
    EXPECT_FALSE(next.monitor.FlashTimerActive());
    Clock::advance(1500);
    EXPECT_EQ(next.monitor.ShownName(), QStringLiteral("Breakfast"));
}

}  // namespace
