// What the tests that run the capture program as its own process share: a store with one log
// started with the program, the program started with its debug log, and the log's action logs read.
#pragma once

#include "demo/demolog.h"
#include "platform/widgetry/registryaccess.h"
#include "shared/general/settingskeys.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/logsettingsgroups.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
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

// Logs 1, 2, ... of the store, each started with the program, from the first sound card at rate Hz
// and channels; the program's input of the same quality and no low disk space check. False when the
// settings were not written.
inline bool seedLogs(const std::vector<SeedLog>& logs, int rate, int channels)
{
    for (size_t n = 0; n < logs.size(); ++n) {
        const SeedLog& seed = logs[n];
        CLog log;
        log.LoadDefaults(LogSettings::All);
        log.setName(seed.name);
        log.setlogNum(qint16(n + 1));
        log.setNumLogSegmentsPerHour(seed.segmentsPerHour);
        DemoLog::setOutputs(log, seed.formats);
        if (!seed.dlsService.isEmpty()) {
            log.setZIREnabled(true);
            log.ZIRServiceName = seed.dlsService;
            log.setZIRServicePassword(seed.dlsPassword);
        }
        if (!DemoLog::saveAutostartLog(log, seed.folder, rate, channels))
            return false;
    }
    using SettingsKeys::kCaptureKey;
    using SettingsKeys::kInputQualityKey;
    return RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("LogCount"), qint32(logs.size()))
        && RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kCaptureKey, QStringLiteral("CheckForLowDiskSpace"), 0)
        && RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kInputQualityKey, QStringLiteral("SampleRate"), rate)
        && RegistryAccess::WriteLong(HKEY_LOCAL_MACHINE, kInputQualityKey, QStringLiteral("Channels"), channels);
}

// Log 1 in folder, named name, started with the program and recording the formats given, at
// segmentsPerHour segments an hour, from the first sound card at rate Hz and channels; the program's
// input of the same quality and no low disk space check. False when the settings were not written.
inline bool seedOneLog(const QString& folder, const QString& name, int segmentsPerHour,
                       const std::vector<std::shared_ptr<IAudioFormat>>& formats, int rate, int channels)
{
    return seedLogs({{folder, name, segmentsPerHour, formats, {}, {}}}, rate, channels);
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

// Every file below a folder, hidden ones too, in name order.
inline QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Every action log below a log's folder, one after another.
inline QString actionLogs(const QString& logFolder)
{
    QString all;
    QDirIterator it(logFolder, {QStringLiteral("*.LOG")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            all += QString::fromLatin1(f.readAll());
    }
    return all;
}

// How often the action logs below a log's folder say a text.
inline int timesLogged(const QString& logFolder, const char* text)
{
    return int(actionLogs(logFolder).count(QLatin1String(text)));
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
