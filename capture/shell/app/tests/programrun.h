// What the tests that run the capture program as its own process share: a store with one log
// started with the program, the program started with its debug log, and the log's action logs read
// (actionlogs.h).
#pragma once

#include "capture/shell/app/tests/actionlogs.h"
#include "demo/demolog.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/settingskeys.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>
#include <memory>
#include <vector>

namespace programrun {

// A log of the store the program starts with: in folder, named name, recording the formats given at
// segmentsPerHour segments an hour, with a DLS service of that name and password when given.
struct SeedLog {
    QString folder;
    QString name;
    int segmentsPerHour = 60;
    std::vector<std::shared_ptr<IAudioFormat>> formats;
    QString dlsService;
    QString dlsPassword;
};

// Log n of the store, started with the program, from the first sound card at rate Hz and channels.
inline bool seedNumberedLog(int n, const SeedLog& seed, int rate, int channels)
{
    CLog log;
    log.LoadDefaults(LogSettings::All);
    log.setName(seed.name);
    log.setlogNum(qint16(n));
    log.setNumLogSegmentsPerHour(seed.segmentsPerHour);
    DemoLog::setOutputs(log, seed.formats);
    if (!seed.dlsService.isEmpty()) {
        log.setZIREnabled(true);
        log.ZIRServiceName = seed.dlsService;
        log.setZIRServicePassword(seed.dlsPassword);
    }
    return DemoLog::saveAutostartLog(log, seed.folder, rate, channels);
}

// The program's store: count logs, its input of rate Hz and channels, no low disk space check.
inline bool seedProgram(int count, int rate, int channels)
{
    using SettingsKeys::kCaptureKey;
    using SettingsKeys::kInputQualityKey;
    return RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LogCount"), count)
        && RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0)
        && RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kInputQualityKey, QStringLiteral("SampleRate"), rate)
        && RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kInputQualityKey, QStringLiteral("Channels"), channels);
}

// Logs 1, 2, ... of the store, each started with the program, from the first sound card at rate Hz
// and channels; the program's input of the same quality and no low disk space check. False when the
// settings were not written.
inline bool seedLogs(const std::vector<SeedLog>& logs, int rate, int channels)
{
    for (size_t n = 0; n < logs.size(); ++n)
        if (!seedNumberedLog(int(n + 1), logs[n], rate, channels))
            return false;
    return seedProgram(int(logs.size()), rate, channels);
}

// Log n in folder, named name, started with the program and recording the formats given, at
// segmentsPerHour segments an hour, from the first sound card at rate Hz and channels; the program's
// input of the same quality, n logs in all, and no low disk space check. False when the settings
// were not written.
inline bool seedLog(int n, const QString& folder, const QString& name, int segmentsPerHour,
                    const std::vector<std::shared_ptr<IAudioFormat>>& formats, int rate, int channels)
{
    return seedNumberedLog(n, {folder, name, segmentsPerHour, formats, {}, {}}, rate, channels)
        && seedProgram(n, rate, channels);
}

// Log 1 alone, as seedLog.
inline bool seedOneLog(const QString& folder, const QString& name, int segmentsPerHour,
                       const std::vector<std::shared_ptr<IAudioFormat>>& formats, int rate, int channels)
{
    return seedLog(1, folder, name, segmentsPerHour, formats, rate, channels);
}

// An end in order (SIGTERM) waits for every conversion, as the operator's exit does, for tests
// that read the converted files after it (by default the running one has a few seconds and the
// rest waits for the next start). False when the store could not be written.
inline bool waitForEveryConversionAtTheEnd()
{
    return RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, SettingsKeys::kCaptureKey, QStringLiteral("ShutdownConversionSeconds"),
                                     -1);
}

// The program at path, started in env with its debug log; its output goes nowhere, its errors to
// the test's.
inline std::unique_ptr<QProcess> start(const QString& program, const QProcessEnvironment& env)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->setStandardOutputFile(QProcess::nullDevice());
    p->start(program, {QStringLiteral("/DEBUG")});
    return p;
}

// Ends the program in order (SIGTERM) and expects it to finish with status 0.
inline void stopInOrder(QProcess& p)
{
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(300000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

}  // namespace programrun
