// The capture program end to end on a simulated clock: two logs start by themselves on a
// sample-counter input, record across segment boundaries, and stop when the program is ended as
// the system ends it; every file is complete and no frame is lost or doubled, each log's settings
// file holds its first and last recorded segment, "SHUTDOWN" reaches the log processor's endpoint,
// and the calibration values and the client error are written.
#include "capture/shell/app/captureprogram.h"
#include "capture/engine/clogrecorder.h"
#include "shared/general/settingskeys.h"
#include "capture/shell/core/errorlist.h"
#include "capture/shell/core/shellstate.h"
#include "capture/shell/windows/frmavcapture.h"
#include "demo/demolog.h"
#include "shared/logmodel/cstream.h"
#include "platform/clock/clock.h"
#include "platform/profile/inifile.h"
#include "platform/registry/registrystore.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "platform/winmsg/messagewindow.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"
#include "testsupport/polling.h"
#include "testsupport/rampfiles.h"
#include "testsupport/testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace SettingsKeys;
using platform::Clock;

constexpr int kRate = 44100;
constexpr int kChannels = 2;

// firstLogText: the stored first recorded segment as the log is seeded with it ("18991230 000000"
// as a new log's settings hold it, or empty as the demo leaves it).
void seedLog(int n, const QString& folder, const QString& firstLogText)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    CLog log;
    log.LoadDefaults(LogSettings::All);
    log.setName(QStringLiteral("Ramp %1").arg(n));
    log.setlogNum(qint16(n));
    log.setNumLogSegmentsPerHour(120);
    DemoLog::setOutputs(log, {DemoLog::wavFormat(kRate, kChannels)});
    ASSERT_TRUE(DemoLog::saveAutostartLog(log, folder, kRate, kChannels));
    ASSERT_TRUE(platform::IniFile::writeString(CLog::SettingsFilePath(folder), QStringLiteral("AvailableLogs"),
                                               QStringLiteral("FirstLog"), firstLogText));
}

TEST(CaptureEndToEnd, AutostartLogsRecordARampAndStopWithoutLoss)
{
    qputenv("ARVO_NO_ALSA_CARDS", "1");
    platform::RegistryStore::instance().deleteKey(kCaptureKey);
    platform::WaveDevices::setDeclarations(QStringLiteral("in:ramp;out:sink"));
    ErrorList::resetInstance();
    ShellState::setShuttingDown(false);
    QStringList boxes;
    MessageBoxes::SetMsgBoxHandler([&](const QString& p, int, const QString&) {
        boxes << p;
        return 1;
    });
    const QString base = testsupport::makeTempFolder(QStringLiteral("e2e"));
    seedLog(1, base + QStringLiteral("/Ramp1"), QStringLiteral("18991230 000000"));
    seedLog(2, base + QStringLiteral("/Ramp2"), QString());
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LogCount"), 2);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0, 1);   // the build machine's free space decides nothing
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("ClientError"), 1);

    const QTimeZone utc = QTimeZone::utc();
    Clock::setTimeZone(utc);
    Clock::setSimulated(QDateTime(QDate(2026, 3, 2), QTime(9, 59, 58, 500), utc));

    platform::MessageWindow logProcessor(QStringLiteral("Log Processor"));
    QStringList received;
    QObject::connect(&logProcessor, &platform::MessageWindow::textReceived, [&](const QString& t) { received << t; });

    {
        ShellState::setSwitches(CaptureCommandLine::parse(QStringLiteral("/DISABLETIMERS")));
        CaptureProgram program;
        frmAVCapture& w = program.window();
        ASSERT_TRUE(w.Load()) << w.Errors().text().toStdString();
        w.show();
        ASSERT_EQ(w.Logs().GetLogCount(), 2);
        for (int n = 1; n <= 2; ++n)
            ASSERT_TRUE(w.Logs().GetLogRecorder(qint16(n))->Stream()->Running) << "log " << n;
        // 130 s of audio in steps of 100 ms.
        for (int i = 0; i < 1300; ++i) {
            Clock::advance(100);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        EXPECT_TRUE(w.RequestClose(frmAVCapture::UnloadMode::SystemShutdown));
        EXPECT_TRUE(w.isUnloaded());
        EXPECT_TRUE(w.Errors().text().isEmpty()) << w.Errors().text().toStdString();
    }
    ASSERT_TRUE(testsupport::pollUntil([&] { return received.contains(QStringLiteral("SHUTDOWN")); }));
    EXPECT_EQ(received.count(QStringLiteral("SHUTDOWN")), 1);

    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        const QString folder = base + QStringLiteral("/Ramp%1").arg(n);
        const testsupport::RampSamples s =
            testsupport::readRampSamples(testsupport::wavFilesIn(folder), kRate, kChannels);
        ASSERT_TRUE(s.error.isEmpty()) << s.error.toStdString();
        // Recording starts with the first buffer after the load at 09:59:58.5, in the segment that
        // holds it: its file begins with silence up to where that buffer lands, then the ramp, to
        // the stop at 10:02:08.5.
        ASSERT_GE(s.files.size(), 6) << s.files.join(' ').toStdString();
        EXPECT_TRUE(s.files.first().endsWith(QStringLiteral("20260302/0900/095930a.wav"))) << s.files.first().toStdString();
        const auto sound = std::find_if(s.values.begin(), s.values.end(), [](qint16 v) { return v != 0; });
        const qint64 silent = (sound - s.values.begin()) / kChannels;   // the ramp's first frame is 0, 1
        EXPECT_GE(silent, qint64(28.5 * kRate));
        EXPECT_LE(silent, qint64(31 * kRate));
        const std::vector<qint16> ramp(s.values.begin() + silent * kChannels, s.values.end());
        const qint64 frames = qint64(ramp.size()) / kChannels;
        // The counter started with the device at the load, 130 s before the stop: the last sample
        // written is the last the device produced (nothing captured is lost at the stop), and
        // from the first chunk on every sample follows the one before.
        const qint64 produced = qint64(130) * kRate * kChannels;
        EXPECT_EQ(int(quint16(s.values.back())), int((produced - 1) % 65536));
        EXPECT_GE(frames, qint64(128) * kRate);
        EXPECT_LE(frames, qint64(130) * kRate);
        EXPECT_EQ(frames % (kRate / 4), 0) << "whole chunks";
        EXPECT_EQ(testsupport::rampBreaks(ramp), 0);
        // No unfinished file is left.
        QDirIterator parts(folder, {QStringLiteral("*.part")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        EXPECT_FALSE(parts.hasNext());
        // The recorded range a player offers: from the first segment (the one the start fell in) to
        // the last one closed.
        const QString settings = CLog::SettingsFilePath(folder);
        const auto stored = [&](const char* key) {
            return platform::IniFile::readString(settings, QStringLiteral("AvailableLogs"), QLatin1String(key), QString())
                .toStdString();
        };
        EXPECT_EQ(stored("FirstLog"), "20260302 095930");
        EXPECT_EQ(stored("LastLog"), "20260302 100200");
    }
    EXPECT_EQ(RegistryAccess::ReadString(HKEY_LOCAL_MACHINE, kCalibrationKey, QStringLiteral("BufferRatio"), {}), "0.25");
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kCalibrationKey, QStringLiteral("GVNumBuffers"), 0), 8);
    // The stored client error came back at load and is written back at the end.
    EXPECT_EQ(RegistryAccess::ReadLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("ClientError"), 0), 1);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    Clock::setSystem();
    MessageBoxes::SetMsgBoxHandler({});
    ShellState::setSwitches(CaptureCommandLine());
    platform::WaveDevices::useDefaultDeclarations();
}

}  // namespace
