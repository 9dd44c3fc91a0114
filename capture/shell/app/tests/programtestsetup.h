// What the tests that build the capture program in process share: the program's state as at a first
// start with one log and no low disk space check, its boxes answered (no to questions, the stop of
// every log at a close), and a log with one WAV output seeded in a folder.
#pragma once

#include "capture/engine/hardware/hardwareapi.h"
#include "platform/clock/clock.h"
#include "capture/shell/windows/tests/freshcaptureprogram.h"
#include "demo/demolog.h"
#include "platform/wave/wavedevices.h"
#include "platform/widgetry/generalutilities.h"
#include "platform/widgetry/registryaccess.h"
#include "platform/widgetry/windows/msgbox.h"
#include "shared/general/settingskeys.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"

#include <QCoreApplication>
#include <QString>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

namespace programtest {

// Moves the simulated clock on by ms, the program's events run after every step.
inline void runClock(qint64 ms, qint64 stepMs = 500)
{
    for (qint64 t = 0; t < ms; t += stepMs) {
        platform::Clock::advance(std::min(stepMs, ms - t));
        QCoreApplication::processEvents();
    }
}

// A test whose clock is in UTC: the zone, the system clock and the boxes are put back after it.
class InUtc : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_zone = platform::Clock::timeZone();
        platform::Clock::setTimeZone(QTimeZone::utc());
    }
    void TearDown() override;

private:
    QTimeZone m_zone;
};

inline void prepare(const QString& devices = QStringLiteral("in:tone:440"))
{
    testsupport::resetCaptureProgram(devices);
    HardwareAPI::ResetTable();
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0, 1);
    RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("LogCount"), 1);
    MessageBoxes::SetMsgBoxHandler([](const QString&, int style, const QString&) {
        return (style & 7) == vbYesNo ? int(vbNo) : int(vbOK);
    });
    GeneralUtilities::SetMessageBoxHandler([](const QString&, const QStringList&, const QString&, int) {
        return QStringLiteral("Stop All Loggers and Quit");
    });
}

inline void finish()
{
    MessageBoxes::SetMsgBoxHandler({});
    GeneralUtilities::SetMessageBoxHandler({});
    platform::WaveDevices::useDefaultDeclarations();
}

// Log 1 in folder: one WAV output of 44.1 kHz stereo, on the first sound card, started with the
// program. False when its settings could not be written.
inline bool seedWavLog(const QString& folder, const QString& name)
{
    CLog log;
    log.LoadDefaults(LogSettings::All);
    log.setName(name);
    log.setlogNum(1);
    DemoLog::setOutputs(log, {DemoLog::wavFormat(44100, 2)});
    return DemoLog::saveAutostartLog(log, folder, 44100, 2);
}

inline void InUtc::TearDown()
{
    platform::Clock::setSystem();
    platform::Clock::setTimeZone(m_zone);
    finish();
}

}  // namespace programtest
